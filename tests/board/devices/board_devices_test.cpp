// The board's LEDs and 8-segment display alone: the LEDs from port B's pins, the display latch
// through its bus window, and the change histories both keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "board/chip/io_ports.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "board/devices/leds.h"
#include "board/devices/segment_display.h"

namespace vorn {
namespace {

class LedsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // As the board joins them.
        Line &left = io.pin_line(IoPorts::Port::B, Leds::kLeftPin);
        Line &right = io.pin_line(IoPorts::Port::B, Leds::kRightPin);
        for (Line *line : {&left, &right})
            line->listen(
                [this, &left, &right](bool) { leds.set_pins(left.level(), right.level()); });
        leds.changes.listen([this](const LedChange &c) { seen.emplace_back(c.left, c.right); });
    }
    Scheduler sched;
    GuestLog log;
    IoPorts io{sched, log};
    Leds leds{sched};
    std::vector<std::pair<bool, bool>> seen;
};

TEST_F(LedsTest, EachLedIsLitWhileItsPinIsAnOutputDrivingLow) {
    struct Case {
        uint32_t pconb, pdatb;
        bool left, right;
    };
    // Left on B9, right on B10; PCONB 1 = function, 0 = output.
    const Case cases[] = {
        {0x7FF, 0x000, false, false}, // reset: both pins are nGCS4/5
        {0x1FF, 0x000, true, true},   // both outputs at 0
        {0x1FF, 0x200, false, true},  // B9 high
        {0x1FF, 0x400, true, false},  // B10 high
        {0x1FF, 0x600, false, false}, // both high
        {0x3FF, 0x000, false, true},  // B9 back to its function, latch 0: dark
        {0x5FF, 0x000, true, false},  // B10 to its function
    };
    for (const auto &c : cases) {
        io.write(IoPorts::PDATB, c.pdatb, 4);
        io.write(IoPorts::PCONB, c.pconb, 4);
        EXPECT_EQ(leds.left(), c.left) << std::hex << c.pconb << " " << c.pdatb;
        EXPECT_EQ(leds.right(), c.right) << std::hex << c.pconb << " " << c.pdatb;
    }
    // Another pin of port B changes nothing.
    io.write(IoPorts::PCONB, 0x5FE, 4);
    io.write(IoPorts::PDATB, 0x001, 4);
    EXPECT_TRUE(leds.left());
    EXPECT_FALSE(leds.right());
}

TEST_F(LedsTest, HistoryKeepsOnlyChangesWithTheirCycles) {
    io.write(IoPorts::PDATB, 0x600, 4);
    io.write(IoPorts::PCONB, 0x1FF, 4); // outputs, both high: still dark, no change
    sched.advance_to(1000);
    io.write(IoPorts::PDATB, 0x400, 4); // left lit
    sched.advance_to(2500);
    io.write(IoPorts::PDATB, 0x400, 4); // same again
    io.write(IoPorts::PDATB, 0x000, 4); // right lit too
    sched.advance_to(4000);
    io.write(IoPorts::PCONB, 0x7FF, 4); // both to their functions: dark
    ASSERT_EQ(leds.history().size(), 3u);
    const LedChange expected[] = {{1000, true, false}, {2500, true, true}, {4000, false, false}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(leds.history()[i].cycle, expected[i].cycle) << i;
        EXPECT_EQ(leds.history()[i].left, expected[i].left) << i;
        EXPECT_EQ(leds.history()[i].right, expected[i].right) << i;
    }
    EXPECT_EQ(seen,
              (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}, {false, false}}));
    leds.reset();
    EXPECT_TRUE(leds.history().empty());
}

class SegmentDisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        segs.latched.listen([this](uint8_t v) { seen.push_back(v); });
    }
    Scheduler sched;
    GuestLog log;
    SegmentDisplay segs{sched, log};
    std::vector<uint8_t> seen;
};

TEST_F(SegmentDisplayTest, AnyWriteInTheWindowLatchesItsLowByte) {
    EXPECT_EQ(segs.latch(), 0xFF); // dark
    struct Case {
        uint64_t cycle;
        uint32_t offset, value;
        unsigned size;
        uint8_t latched;
    };
    const Case cases[] = {
        {100, 0x000, 0x03, 1, 0x03},       // a byte at the latch's address
        {200, 0x002, 0x1234, 2, 0x34},     // a halfword elsewhere in the window
        {300, 0x3FC, 0xFFFFFF9E, 4, 0x9E}, // a word at the end of it
        {400, 0x001, 0x9E, 1, 0x9E},       // same segments: no change
        {500, 0x000, 0xFF, 1, 0xFF},       // blanked
    };
    for (const auto &c : cases) {
        sched.advance_to(c.cycle);
        segs.write(c.offset, c.value, c.size);
        EXPECT_EQ(segs.latch(), c.latched) << c.cycle;
    }
    ASSERT_EQ(segs.history().size(), 4u);
    const SegmentChange expected[] = {{100, 0x03}, {200, 0x34}, {300, 0x9E}, {500, 0xFF}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(segs.history()[i].cycle, expected[i].cycle) << i;
        EXPECT_EQ(segs.history()[i].segments, expected[i].segments) << i;
    }
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x03, 0x34, 0x9E, 0xFF}));
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(SegmentDisplayTest, ReadsGiveAllOnesAndAreLoggedOnce) {
    segs.write(0, 0x40, 1);
    EXPECT_EQ(segs.read(0, 1), 0xFFu);
    EXPECT_EQ(segs.read(4, 4), 0xFFu);
    EXPECT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(segs.latch(), 0x40) << "a read does not disturb the latch";
    segs.reset();
    EXPECT_EQ(segs.latch(), 0xFF);
    EXPECT_TRUE(segs.history().empty());
}

} // namespace
} // namespace vorn
