// The slow groups on the board's own lines, with no firmware running: what a key, a button,
// an interrupt request, the segment latch and the LEDs' pins do shows in the trace at the
// cycle it happens, in the board's polarities (a key's contact and the any-key line low while
// pressed, the button's EINT pin grounded while held, an LED lit by a low pin).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/trace/board_trace.h"
#include "support/chip_registers.h"
#include "support/files.h"
#include "support/vcd_trace.h"

namespace vorn::testing {
namespace {

TEST(TraceGroupsTest, KeysButtonsRequestsAndTheLatchShowAtTheirCycle) {
    TestDirectory dir("vorn-trace-groups");
    const std::string path = (dir.path() / "t.vcd").string();
    Board board({VORN_ELF, false, false, false});
    struct Case {
        uint64_t cycle;
        std::function<void(Board &)> act;
        std::vector<std::pair<std::string, std::string>> shows; // variable, value then
    };
    using B = Pushbuttons::Button;
    const Case cases[] = {
        {1000,
         [](Board &b) { b.keypad().press(5); },
         {{"keypad.key5", "0"}, {"keypad.any_key", "0"}, {"eint.eint1", "0"}}},
        {2000, [](Board &b) { b.keypad().press(0xC); }, {{"keypad.keyC", "0"}}},
        {3000, [](Board &b) { b.keypad().release(5); }, {{"keypad.key5", "1"}}},
        {4000,
         [](Board &b) { b.keypad().release(0xC); },
         {{"keypad.keyC", "1"}, {"keypad.any_key", "1"}, {"eint.eint1", "1"}}},
        {5000,
         [](Board &b) { b.buttons().press(B::Left); },
         {{"buttons.left", "1"}, {"eint.eint6", "0"}}},
        {6000,
         [](Board &b) { b.buttons().press(B::Right); },
         {{"buttons.right", "1"}, {"eint.eint7", "0"}}},
        {7000, [](Board &b) { b.raise_interrupt(13); }, {{"irq.TIMER0", "1"}}},
        {8000,
         [](Board &b) { b.memory().write8(chip::kSegments.base, 0x3F); },
         {{"seg.latch", "63"}}},
    };
    {
        BoardTrace trace(board,
                         {path, {"keypad", "buttons", "eint", "irq", "seg", "leds"}, {}, false});
        for (const Case &c : cases) {
            board.scheduler().advance_to(c.cycle);
            c.act(board);
        }
        board.scheduler().advance_to(9000);
        trace.finish();
    }
    const VcdTrace t = parse_vcd(file_text(path));
    // At reset MCLK is the 8 MHz crystal: 125 ns a cycle.
    for (const Case &c : cases)
        for (const auto &[name, value] : c.shows) {
            SCOPED_TRACE(name + " at cycle " + std::to_string(c.cycle));
            const std::vector<VcdValue> &values = t.values(name);
            ASSERT_FALSE(values.empty());
            EXPECT_NE(std::find(values.begin(), values.end(), VcdValue{c.cycle * 125, value}),
                      values.end());
        }
    // Masked at reset: the request reaches INTPND, not the core.
    EXPECT_EQ(t.values("irq.irq_in"), (std::vector<VcdValue>{{0, "0"}}));
    EXPECT_EQ(t.values("keypad.key3"), (std::vector<VcdValue>{{0, "1"}})) << "a key not pressed";
}

} // namespace
} // namespace vorn::testing
