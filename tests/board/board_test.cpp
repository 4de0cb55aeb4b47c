// What the Board itself joins: the pushbuttons' contacts to port G's pins.
#include <gtest/gtest.h>

#include <cstdint>

#include "board/board.h"

namespace vorn {
namespace {

constexpr uint32_t kPCONG = 0x01D20040, kPDATG = 0x01D20044, kPUPG = 0x01D20048;

// A button is a contact to ground: held, its pin reads low; released, the pin is left to the
// chip's pull-up, so it reads high only with the pull-up on.
TEST(BoardWiringTest, APushbuttonGroundsItsPinAndIsOtherwiseLeftToThePullUp) {
    Board board({VORN_ELF, false, false, false});
    board.memory().write32(kPCONG, 0); // every pin of port G an input
    using Button = Pushbuttons::Button;
    struct Case {
        const char *what;
        bool pull_up, held;
        bool level;
    };
    const Case cases[] = {
        {"released, pull-up on", true, false, true},
        {"released, pull-up off", false, false, false},
        {"held, pull-up on", true, true, false},
        {"held, pull-up off", false, true, false},
    };
    for (Button b : {Button::Left, Button::Right}) {
        const uint32_t bit = 1u << Pushbuttons::pin(b);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            board.memory().write32(kPUPG, c.pull_up ? 0x00 : 0xFF); // PUPG: 0 is on
            if (c.held)
                board.buttons().press(b);
            EXPECT_EQ((board.memory().read32(kPDATG) & bit) != 0, c.level)
                << "pin " << Pushbuttons::pin(b);
            board.buttons().release(b);
        }
    }
}

} // namespace
} // namespace vorn
