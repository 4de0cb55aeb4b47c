// The input schedule over a real keypad and pushbuttons, with the scheduler as the only
// time: actions at the cycles their seconds come to at 8 and 64 MHz, taps, bounce patterns
// and how they settle, actions in the past, pending actions and bad keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "board/devices/input_schedule.h"
#include "board/devices/keypad.h"
#include "board/devices/pushbuttons.h"

namespace vorn {
namespace {

using Button = Pushbuttons::Button;

struct Change {
    uint64_t cycle;
    unsigned pin; // port G: 1 the any-key line, 6 and 7 the buttons
    bool level;
    bool operator==(const Change &) const = default;
};

void PrintTo(const Change &c, std::ostream *os) {
    *os << "{" << c.cycle << ", G" << c.pin << ", " << c.level << "}";
}

// One keypad, one pair of buttons and a schedule over them, recording every pin change.
struct Rig {
    explicit Rig(uint32_t mclk_hz = Clock::kCrystalHz) {
        clock.set_mclk(mclk_hz, 0);
        keypad.any_key.listen([this](bool l) { changes.push_back({sched.now(), 1, l}); });
        // The pins' levels, a held button pulling its pin low.
        buttons.left.listen([this](bool held) {
            changes.push_back({sched.now(), Pushbuttons::kLeftPin, !held});
        });
        buttons.right.listen([this](bool held) {
            changes.push_back({sched.now(), Pushbuttons::kRightPin, !held});
        });
    }
    // Runs every event due up to the cycle, as the board's loop does between CPU runs.
    void run_until(uint64_t cycle) {
        while (sched.next_event() <= cycle) {
            sched.advance_to(sched.next_event());
            sched.run_due();
        }
        sched.advance_to(cycle);
    }

    Scheduler sched;
    Clock clock;
    GuestLog log;
    Keypad keypad{sched, log};
    Pushbuttons buttons;
    InputSchedule input{sched, clock, keypad, buttons};
    std::vector<Change> changes;
};

TEST(InputScheduleTest, ActionsHappenAtTheCyclesOfTheirTimes) {
    struct Case {
        uint32_t mclk_hz;
        std::vector<Change> expected;
    };
    // Seconds times MCLK: 0.001 s, 0.003 s, 0.125 s, 0.25 s, 0.5 s.
    const Case cases[] = {
        {8'000'000,
         {{8'000, 6, false},
          {24'000, 6, true},
          {1'000'000, 7, false},
          {2'000'000, 1, false},
          {4'000'000, 1, true}}},
        {64'000'000,
         {{64'000, 6, false},
          {192'000, 6, true},
          {8'000'000, 7, false},
          {16'000'000, 1, false},
          {32'000'000, 1, true}}},
    };
    for (const auto &c : cases) {
        Rig rig(c.mclk_hz);
        rig.input.press_key(5, 0.25);
        rig.input.release_key(5, 0.5);
        rig.input.press_button(Button::Right, 0.125);
        rig.input.tap_button(Button::Left, 0.001, 0.002);
        // Nothing before its time.
        rig.run_until(c.expected[0].cycle - 1);
        EXPECT_TRUE(rig.changes.empty());
        rig.run_until(10 * c.mclk_hz);
        EXPECT_EQ(rig.changes, c.expected) << c.mclk_hz;
        EXPECT_FALSE(rig.keypad.down(5));
        EXPECT_TRUE(rig.buttons.down(Button::Right));
    }
}

TEST(InputScheduleTest, TapHoldsTheKeyForItsDuration) {
    Rig rig; // 8 MHz: press at 0.010 s = 80'000, release 0.030 s later at 320'000
    rig.input.tap_key(0xA, 0.010, 0.030);
    rig.run_until(79'999);
    EXPECT_FALSE(rig.keypad.down(0xA));
    rig.run_until(80'000);
    // Key A is row 2's third key: bit 1 of the row byte read at 0x06000016.
    EXPECT_EQ(rig.keypad.read(0x16, 1), 0xFDu);
    rig.run_until(319'999);
    EXPECT_TRUE(rig.keypad.down(0xA));
    rig.run_until(320'000);
    EXPECT_EQ(rig.keypad.read(0x16, 1), 0xFFu);
    EXPECT_EQ(rig.changes, (std::vector<Change>{{80'000, 1, false}, {320'000, 1, true}}));
}

TEST(InputScheduleTest, BouncingContactTogglesInItsWindowAndSettles) {
    struct Case {
        bool key, press;
        double bounce_ms;
        uint64_t start;       // the first contact, at 8 MHz
        unsigned min_toggles; // gaps are at most 1 ms: floor(bounce_ms) fit, made even
        unsigned pin;
    };
    const Case cases[] = {
        {true, true, 5.0, 800'000, 4, 1},     // key 3 pressed at 0.1 s
        {true, false, 5.0, 1'600'000, 4, 1},  // key 3 released at 0.2 s
        {false, true, 3.0, 800'000, 2, 7},    // right button pressed at 0.1 s
        {false, false, 8.0, 1'600'000, 8, 7}, // right button released at 0.2 s
    };
    for (const auto &c : cases) {
        Rig rig;
        const double at = c.press ? 0.1 : 0.2;
        if (!c.press) {
            // Held from the start, cleanly.
            if (c.key)
                rig.input.press_key(3, 0.0);
            else
                rig.input.press_button(Button::Right, 0.0);
            rig.changes.clear();
        }
        if (c.key)
            c.press ? rig.input.press_key(3, at, c.bounce_ms)
                    : rig.input.release_key(3, at, c.bounce_ms);
        else
            c.press ? rig.input.press_button(Button::Right, at, c.bounce_ms)
                    : rig.input.release_button(Button::Right, at, c.bounce_ms);

        const uint64_t window = uint64_t(c.bounce_ms * 8'000); // cycles per ms at 8 MHz
        rig.run_until(c.start + window / 2);
        EXPECT_EQ(rig.input.pending(), 1u); // still chattering
        rig.run_until(100'000'000);
        EXPECT_EQ(rig.input.pending(), 0u);

        const auto &ch = rig.changes;
        ASSERT_FALSE(ch.empty());
        // Pressed reads low. The first contact lands on time, then it toggles back and forth.
        const bool settled = !c.press;
        EXPECT_EQ(ch.front().cycle, c.start);
        EXPECT_EQ(ch.front().level, settled);
        EXPECT_EQ(ch.back().level, settled);
        EXPECT_EQ(ch.size() % 2, 1u);
        EXPECT_GE(ch.size() - 1, c.min_toggles);
        for (size_t i = 0; i < ch.size(); ++i) {
            EXPECT_EQ(ch[i].pin, c.pin);
            EXPECT_LE(ch[i].cycle, c.start + window) << i;
            if (i > 0) {
                EXPECT_NE(ch[i].level, ch[i - 1].level) << i;
                EXPECT_GE(ch[i].cycle - ch[i - 1].cycle, 4'000u) << i; // 0.5 ms
                EXPECT_LE(ch[i].cycle - ch[i - 1].cycle, 8'000u) << i; // 1 ms
            }
        }
        EXPECT_EQ(c.key ? rig.keypad.down(3) : rig.buttons.down(Button::Right), c.press);
    }
}

// The cycles of the changes of one bouncing press of key 1 at 0.01 s.
std::vector<uint64_t> bounce_pattern(uint64_t seed, bool schedule_wide) {
    Rig rig;
    rig.input.set_seed(seed);
    if (schedule_wide) {
        rig.input.set_bounce_ms(4.0);
        rig.input.press_key(1, 0.01);
    } else {
        rig.input.press_key(1, 0.01, 4.0);
    }
    rig.run_until(8'000'000);
    std::vector<uint64_t> cycles;
    for (const auto &c : rig.changes)
        cycles.push_back(c.cycle);
    return cycles;
}

TEST(InputScheduleTest, BouncePatternIsReproducibleFromItsSeed) {
    const auto a = bounce_pattern(42, false);
    EXPECT_GE(a.size(), 5u); // first contact and at least four toggles in 4 ms
    EXPECT_EQ(bounce_pattern(42, false), a);
    EXPECT_EQ(bounce_pattern(42, true), a); // the schedule-wide setting bounces alike
}

TEST(InputScheduleTest, ScheduleWithoutBounceGivesCleanEdgesAndActionsOverrideIt) {
    Rig rig;
    rig.input.set_bounce_ms(6.0);
    rig.input.press_key(2, 0.01, 0.0); // this action asks for none
    rig.run_until(8'000'000);
    EXPECT_EQ(rig.changes, (std::vector<Change>{{80'000, 1, false}}));
}

TEST(InputScheduleTest, LaterActionEndsTheChatterOfAnEarlierOne) {
    Rig rig;
    // Pressed at 0.01 s (80'000) bouncing for 5 ms, released 1 ms later (88'000), while the
    // press still chatters; the release bounces 5 ms itself, up to 128'000.
    rig.input.tap_key(2, 0.01, 0.001, 5.0);
    rig.run_until(8'000'000);
    ASSERT_FALSE(rig.changes.empty());
    EXPECT_EQ(rig.changes.front(), (Change{80'000, 1, false}));
    EXPECT_TRUE(rig.changes.back().level);
    EXPECT_LE(rig.changes.back().cycle, 128'000u);
    // After the release's first contact, the changes come from its pattern alone: at least
    // 0.5 ms apart.
    size_t release_at = 0;
    while (release_at < rig.changes.size() && rig.changes[release_at].cycle < 88'000)
        ++release_at;
    ASSERT_LT(release_at, rig.changes.size());
    for (size_t i = release_at + 1; i < rig.changes.size(); ++i)
        EXPECT_GE(rig.changes[i].cycle - rig.changes[i - 1].cycle, 4'000u) << i;
    EXPECT_FALSE(rig.keypad.down(2));
    EXPECT_EQ(rig.input.pending(), 0u);
}

TEST(InputScheduleTest, TimesInThePastHappenAtOnce) {
    Rig rig;
    rig.run_until(1'000'000); // 0.125 s at 8 MHz
    rig.input.press_key(7, 0.01);
    EXPECT_TRUE(rig.keypad.down(7));
    rig.input.press_button(Button::Left, -1.0);
    EXPECT_TRUE(rig.buttons.down(Button::Left));
    rig.input.tap_button(Button::Right, 0.05, 0.2); // pressed now, released at 0.25 s
    EXPECT_TRUE(rig.buttons.down(Button::Right));
    EXPECT_EQ(rig.input.pending(), 1u);
    rig.run_until(8'000'000);
    const std::vector<Change> expected = {
        {1'000'000, 1, false}, {1'000'000, 6, false}, {1'000'000, 7, false}, {2'000'000, 7, true}};
    EXPECT_EQ(rig.changes, expected);

    // A past action that bounces chatters from now on.
    rig.changes.clear();
    rig.input.release_key(7, 0.0, 2.0);
    EXPECT_FALSE(rig.keypad.down(7));
    rig.run_until(16'000'000);
    ASSERT_FALSE(rig.changes.empty());
    EXPECT_EQ(rig.changes.front(), (Change{8'000'000, 1, true}));
    EXPECT_GE(rig.changes.size(), 3u); // at least two toggles in 2 ms
    EXPECT_LE(rig.changes.back().cycle, 8'016'000u);
    EXPECT_TRUE(rig.changes.back().level);
}

TEST(InputScheduleTest, PendingCountsActionsAndClearDropsThem) {
    Rig rig;
    rig.input.tap_key(1, 0.1, 0.1);
    rig.input.press_button(Button::Right, 0.3);
    EXPECT_EQ(rig.input.pending(), 3u);
    rig.run_until(800'000); // the press of key 1
    EXPECT_EQ(rig.input.pending(), 2u);
    rig.input.clear();
    EXPECT_EQ(rig.input.pending(), 0u);
    EXPECT_EQ(rig.sched.next_event(), kNever);
    rig.run_until(8'000'000);
    EXPECT_TRUE(rig.keypad.down(1)); // its release was dropped
    EXPECT_FALSE(rig.buttons.down(Button::Right));
    EXPECT_EQ(rig.changes, (std::vector<Change>{{800'000, 1, false}}));
}

TEST(InputScheduleTest, KeysOutsideTheKeypadAreRefused) {
    Rig rig;
    EXPECT_THROW(rig.input.press_key(16, 0.1), std::out_of_range);
    EXPECT_THROW(rig.input.release_key(99, 0.1), std::out_of_range);
    EXPECT_THROW(rig.input.tap_key(16, 0.1, 0.1), std::out_of_range);
    try {
        rig.input.press_key(16, 0.0);
        ADD_FAILURE() << "key 16 accepted";
    } catch (const std::out_of_range &e) {
        EXPECT_NE(std::string(e.what()).find("key 16"), std::string::npos) << e.what();
    }
    EXPECT_THROW(rig.input.tap_key(1, 0.1, -0.1), std::invalid_argument);
    EXPECT_THROW(rig.input.press_key(1, 0.1, -1.0), std::invalid_argument);
    EXPECT_EQ(rig.input.pending(), 0u);
    EXPECT_EQ(rig.sched.next_event(), kNever);
    EXPECT_TRUE(rig.changes.empty());
}

TEST(InputScheduleTest, ActionsFollowChangesOfMclk) {
    struct Case {
        uint32_t from_hz, to_hz;
        uint64_t switch_cycle; // at 0.5 s
        bool retime;
        uint64_t expected; // the cycle of 1.0 s: switch_cycle + 0.5 s at the new rate
    };
    const Case cases[] = {
        {8'000'000, 64'000'000, 4'000'000, false, 36'000'000}, // found early, puts itself off
        {8'000'000, 64'000'000, 4'000'000, true, 36'000'000},
        {64'000'000, 8'000'000, 32'000'000, true, 36'000'000},
    };
    for (const auto &c : cases) {
        Rig rig(c.from_hz);
        rig.input.press_key(0, 1.0);
        rig.run_until(c.switch_cycle);
        rig.clock.set_mclk(c.to_hz, c.switch_cycle);
        if (c.retime)
            rig.input.retime();
        rig.run_until(c.expected - 1);
        EXPECT_FALSE(rig.keypad.down(0)) << c.from_hz << " " << c.retime;
        rig.run_until(c.expected);
        EXPECT_TRUE(rig.keypad.down(0)) << c.from_hz << " " << c.retime;
    }
}

} // namespace
} // namespace vorn
