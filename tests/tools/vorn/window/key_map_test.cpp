// The PC keys as the keypad: each of the sixteen PC keys named by a hex digit presses the
// keypad key the firmware's scan reads as that digit, so the numbers on the screen are the
// PC keys to press.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "support/bsp_fixture.h"
#include "tools/vorn/window/key_map.h"

namespace vorn::testing {
namespace {

class KeyMapTest : public BspTest {
  protected:
    void SetUp() override {
        init_system();
        call("keypad_init", {}, 2.0);
    }
};

TEST_F(KeyMapTest, EachPcKeyNamedByADigitPressesTheKeypadKeyTheFirmwareReadsAsIt) {
    const SDL_Scancode keys[16] = {
        SDL_SCANCODE_0, SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3,
        SDL_SCANCODE_4, SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_7,
        SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_A, SDL_SCANCODE_B,
        SDL_SCANCODE_C, SDL_SCANCODE_D, SDL_SCANCODE_E, SDL_SCANCODE_F,
    };
    for (SDL_Scancode scancode : keys) {
        // The digit the key is named by, as SDL names it (no video needed).
        const std::string name = SDL_GetScancodeName(scancode);
        ASSERT_EQ(name.size(), 1u);
        const uint32_t digit = uint32_t(std::stoul(name, nullptr, 16));
        const auto control = window::control_for(scancode);
        ASSERT_TRUE(control && control->kind == BoardControl::Kind::Key) << name;
        board.keypad().press(control->key);
        board.run_for(0.001);
        EXPECT_EQ(call("keypad_scan"), digit) << "PC key " << name;
        board.keypad().release(control->key);
        EXPECT_EQ(window::scancode_for(*control), scancode) << "the key cell names PC key " << name;
        EXPECT_EQ(window::key_label(scancode), name);
    }
}

} // namespace
} // namespace vorn::testing
