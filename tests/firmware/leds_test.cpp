// The LEDs: the mirror `state` and the port B pins agree after every operation, only pins
// 9 and 10 change, and the board's LEDs light where the pins are low.
#include <gtest/gtest.h>

#include "support/bsp_fixture.h"

namespace vorn::testing {
namespace {

constexpr uint32_t kLeftLed = 1, kRightLed = 2, kBothLeds = 3;
constexpr uint32_t kLedPins = 0x600;
constexpr uint32_t kOtherOutputs = 0xB0; // port B pins 4, 5 and 7

class LedDriverTest : public BspTest {
  protected:
    void SetUp() override {
        // Port B as the start-up sets it (pins 4, 5, 7, 9, 10 outputs); the other outputs
        // carry a pattern the LED operations must leave alone.
        write(reg::PCONB, 0x14F);
        write(reg::PDATB, 0x1A5);
        call("leds_init");
    }
    uint32_t status(uint32_t led) { return call("led_status", {led}); }
    // Each lit LED is a low pin, and the mirror says so too.
    void expect_consistent(bool left, bool right, const char *after) {
        const uint32_t pdatb = read(reg::PDATB);
        EXPECT_EQ(pdatb & kOtherOutputs, 0x1A5u & kOtherOutputs) << after;
        EXPECT_EQ((pdatb >> 9) & 1, left ? 0u : 1u) << after;
        EXPECT_EQ((pdatb >> 10) & 1, right ? 0u : 1u) << after;
        EXPECT_EQ(status(kLeftLed), left ? 1u : 0u) << after;
        EXPECT_EQ(status(kRightLed), right ? 1u : 0u) << after;
        EXPECT_EQ(status(kBothLeds), (left ? 1u : 0u) | (right ? 2u : 0u)) << after;
        EXPECT_EQ(board.leds().left(), left) << after;
        EXPECT_EQ(board.leds().right(), right) << after;
    }
};

TEST_F(LedDriverTest, InitMakesThePinsOutputsWithBothLedsDark) {
    EXPECT_EQ(read(reg::PCONB) & kLedPins, 0u);
    expect_consistent(false, false, "leds_init");
}

TEST_F(LedDriverTest, EveryOperationKeepsStateAndPinsInStep) {
    struct Step {
        const char *op;
        uint32_t led;
        bool left, right;
    };
    const Step steps[] = {
        {"led_on", kLeftLed, true, false},       {"led_on", kRightLed, true, true},
        {"led_off", kLeftLed, false, true},      {"led_off", kLeftLed, false, true},
        {"led_toggle", kBothLeds, true, false},  {"led_toggle", kBothLeds, false, true},
        {"led_toggle", kRightLed, false, false}, {"led_on", kBothLeds, true, true},
        {"led_off", kBothLeds, false, false},
    };
    for (const Step &s : steps) {
        call(s.op, {s.led});
        expect_consistent(s.left, s.right, s.op);
    }
}

} // namespace
} // namespace vorn::testing
