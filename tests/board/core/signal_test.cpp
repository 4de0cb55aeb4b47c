// The signals that join chip and devices: every listener hears every value, a line's
// listeners hear only its changes and its pulses, a wire carries both on, and a pull has
// one answer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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

TEST(SignalTest, APulseIsHeardAsAHighTheLevelNeverHoldsAndNotOnALineHeldHigh) {
    struct Case {
        bool held;
        std::vector<std::pair<bool, bool>> heard; // what was heard, pulsed() on it
    };
    const Case cases[] = {{false, {{true, true}}}, {true, {}}};
    for (const Case &c : cases) {
        Line line{"timers.timer0", c.held};
        std::vector<std::pair<bool, bool>> heard;
        line.listen([&](bool level) { heard.emplace_back(level, line.pulsed(level)); });
        line.pulse();
        EXPECT_EQ(heard, c.heard) << "held " << c.held;
        EXPECT_EQ(line.level(), c.held);
    }
}

TEST(SignalTest, AWireCarriesLevelsAndPulsesOnFromTheStartOn) {
    Line out{"ports.eint1", true}, in{"intc.EINT1"};
    std::vector<std::string> heard;
    in.listen([&](bool level) { heard.push_back(in.pulsed(level) ? "pulse" : level ? "1" : "0"); });
    connect(out, in);
    EXPECT_TRUE(in.level()) << "the input takes the output's level at once";
    out.set(false);
    out.pulse();
    out.set(true);
    out.pulse(); // held high: nothing to see
    EXPECT_EQ(heard, (std::vector<std::string>{"1", "0", "pulse", "1"}));
}

// Two outputs on one input, as UART0's and UART1's errors on UERR01: high while either is,
// low only when both are, a pulse of one seen only while the other is low.
TEST(SignalTest, AWiredOrInputIsHighWhileAnyOutputIsAndSeesPulsesOnlyWhileNoneIs) {
    Line a{"uart0.error_interrupt"}, b{"uart1.error_interrupt", true}, in{"intc.UERR01"};
    std::vector<std::string> heard;
    in.listen([&](bool level) { heard.push_back(in.pulsed(level) ? "pulse" : level ? "1" : "0"); });
    Line *const outputs[] = {&a, &b};
    connect_any(outputs, in);
    EXPECT_TRUE(in.level()) << "b is high from the start";
    a.set(true);
    b.set(false); // a still holds it
    EXPECT_TRUE(in.level());
    b.pulse(); // held high by a: not seen
    a.set(false);
    a.pulse();
    b.pulse();
    EXPECT_EQ(heard, (std::vector<std::string>{"1", "0", "pulse", "pulse"}));
    EXPECT_FALSE(in.level());
}

TEST(SignalTest, AForgottenListenerHearsNothingMoreAndTheOthersStillDo) {
    Signal<int> entries{"cpu.interrupt_entries"};
    std::vector<int> kept, gone;
    entries.listen([&](int v) { kept.push_back(v); });
    const unsigned listener = entries.listen([&](int v) { gone.push_back(v); });
    entries.send(13);
    entries.forget(listener);
    entries.send(7);
    EXPECT_EQ(kept, (std::vector<int>{13, 7}));
    EXPECT_EQ(gone, (std::vector<int>{13}));
    EXPECT_TRUE(entries.heard());
}

TEST(SignalTest, APullAnswersIdleUntilConnectedThenItsOneConnection) {
    Pull<int> frame{"iis.sdi", -1};
    EXPECT_FALSE(frame.connected());
    EXPECT_EQ(frame(), -1);
    frame.connect([] { return 5; });
    EXPECT_EQ(frame(), 5);
    frame.connect([] { return 9; }); // in place of the first
    EXPECT_TRUE(frame.connected());
    EXPECT_EQ(frame(), 9);
}

} // namespace
} // namespace vorn
