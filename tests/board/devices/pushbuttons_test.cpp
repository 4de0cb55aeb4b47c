// The pushbuttons alone, wired to port G as the board wires them: the levels of pins 6 and
// 7 in PDATG while each button is held or released, and the changes they signal.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "board/chip/io_ports.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "board/devices/pushbuttons.h"

namespace vorn {
namespace {

using Button = Pushbuttons::Button;

class PushbuttonsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // As on the board: both lines held high, the buttons' pins set to EINT6 and EINT7.
        io.drive(IoPorts::Port::G, 6, true);
        io.drive(IoPorts::Port::G, 7, true);
        io.write(IoPorts::PCONG, 0xF000, 4);
        for (Button b : {Button::Left, Button::Right}) {
            const unsigned pin = Pushbuttons::pin(b);
            buttons.line(b).listen([this, pin](bool held) {
                changes.emplace_back(pin, !held);
                io.drive(IoPorts::Port::G, pin, !held);
            });
        }
    }
    uint32_t button_bits() { return io.read(IoPorts::PDATG, 4) & 0xC0; }

    Scheduler sched;
    GuestLog log;
    IoPorts io{sched, log};
    Pushbuttons buttons;
    std::vector<std::pair<unsigned, bool>> changes;
};

TEST_F(PushbuttonsTest, EachButtonPullsItsPinLowWhileHeld) {
    enum Op { Press, Release };
    struct Case {
        Op op;
        Button button;
        uint32_t bits; // PDATG bits 7 and 6 afterwards
        bool left, right;
    };
    const Case cases[] = {
        {Press, Button::Left, 0x80, true, false},
        {Press, Button::Right, 0x00, true, true},
        {Release, Button::Left, 0x40, false, true},
        {Press, Button::Right, 0x40, false, true}, // already held
        {Release, Button::Right, 0xC0, false, false},
        {Release, Button::Right, 0xC0, false, false}, // already up
        {Press, Button::Right, 0x40, false, true},
    };
    EXPECT_EQ(button_bits(), 0xC0u);
    for (const auto &c : cases) {
        if (c.op == Press)
            buttons.press(c.button);
        else
            buttons.release(c.button);
        EXPECT_EQ(button_bits(), c.bits) << &c - cases;
        EXPECT_EQ(buttons.down(Button::Left), c.left) << &c - cases;
        EXPECT_EQ(buttons.down(Button::Right), c.right) << &c - cases;
    }
    // Only real changes are signalled.
    const std::vector<std::pair<unsigned, bool>> expected = {
        {6, false}, {7, false}, {6, true}, {7, true}, {7, false}};
    EXPECT_EQ(changes, expected);
}

} // namespace
} // namespace vorn
