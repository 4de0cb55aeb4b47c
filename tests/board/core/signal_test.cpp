// The signals that join chip and devices: every listener hears every value, and a line's
// listeners hear only its changes.
#include <gtest/gtest.h>

#include <vector>

#include "board/core/signal.h"

namespace vorn {
namespace {

TEST(SignalTest, EveryListenerHearsEveryValueInOrder) {
    Signal<uint8_t> bytes{"uart0.tx"};
    EXPECT_FALSE(bytes.heard());
    bytes.send(1); // nobody listening: nothing happens
    std::vector<uint8_t> first, second;
    bytes.listen([&](uint8_t b) { first.push_back(b); });
    bytes.listen([&](uint8_t b) { second.push_back(b); });
    for (uint8_t b : {0x41, 0x41, 0x0A})
        bytes.send(b);
    EXPECT_TRUE(bytes.heard());
    EXPECT_EQ(first, (std::vector<uint8_t>{0x41, 0x41, 0x0A}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(bytes.name(), "uart0.tx");
}

TEST(SignalTest, ALineReportsOnlyItsChanges) {
    struct Case {
        bool initial;
        std::vector<bool> sets, heard;
    };
    const Case cases[] = {
        {true, {true, false, false, true, true}, {false, true}},
        {false, {false, false}, {}},
        {false, {true, false, true}, {true, false, true}},
    };
    for (const Case &c : cases) {
        Line line{"eint.eint1", c.initial};
        std::vector<bool> heard;
        line.listen([&](bool level) { heard.push_back(level); });
        for (bool level : c.sets)
            line.set(level);
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(line.level(), c.sets.empty() ? c.initial : c.sets.back());
    }
}

} // namespace
} // namespace vorn
