// The performance screen, the menus and the editor against the keys and pushbuttons as a person
// works them: contacts that chatter, keys held across pushbutton turns and prompts, presses at
// the edges of the pauses, and the playhead strip as it must look at rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/sequencer_fixture.h"

namespace vorn::testing {
namespace {

class PerformanceInputTest : public SequencerTest {
  protected:
    // Runs for `seconds` in slices of 0.25 ms (shorter than any loop turn that acts) and
    // counts how often `value` changed from one slice to the next.
    unsigned count_changes(double seconds, const std::function<uint32_t()> &value) {
        unsigned changes = 0;
        uint32_t last = value();
        for (double t = 0; t < seconds; t += 0.00025) {
            board.run_for(0.00025);
            const uint32_t now = value();
            changes += now != last;
            last = now;
        }
        return changes;
    }
    // The starts of a one-shot track: each sets its read position back to the first frame.
    unsigned count_restarts(unsigned k, double seconds) {
        const uint32_t saddr = track(k).saddr;
        unsigned restarts = 0;
        uint32_t last = track(k).caddr;
        for (double t = 0; t < seconds; t += 0.00025) {
            board.run_for(0.00025);
            const uint32_t now = track(k).caddr;
            restarts += now < last || (last < saddr && now >= saddr);
            last = now;
        }
        return restarts;
    }
    // A tap whose contact chatters for the given times after it closes and after it opens.
    void chattering_tap(unsigned key, double press_ms, double release_ms, double hold = 0.12) {
        const double at = board.seconds() + 0.02;
        board.input().press_key(key, at, press_ms);
        board.input().release_key(key, at + hold, release_ms);
    }
    void open_editor(unsigned k) {
        tap(Button::Right);
        tap(0);
        tap(k);
        board.run_for(0.2);
    }
    uint16_t ticks() { return board.memory().read16(bring_up::firmware(board).ticks); }
    // Whether the step clock moves over a short while.
    bool ticking() {
        const uint16_t before = ticks();
        board.run_for(0.01);
        return ticks() != before;
    }
    unsigned volume() { return 63u - board.codec().state().volume; }
    void boot_with_button_down(Button b);
};

// --- Chatter ------------------------------------------------------------------------------

struct ChatterCase {
    const char *name;
    bool editor;       // in the sequence editor (track 14, cell 5) or on the performance screen
    unsigned key;      // 12 a loop track, 8 a one-shot track
    double press_ms;   // chatter after the contact closes
    double release_ms; // and after it opens
};

constexpr ChatterCase kChatterCases[] = {
    {"loop_track_press", false, 12, 20, 0}, {"loop_track_release", false, 12, 0, 20},
    {"loop_track_both", false, 12, 20, 20}, {"loop_track_short", false, 12, 8, 8},
    {"one_shot_press", false, 8, 20, 0},    {"one_shot_release", false, 8, 0, 20},
    {"one_shot_both", false, 8, 20, 20},    {"editor_press", true, 5, 20, 0},
    {"editor_release", true, 5, 0, 20},     {"editor_both", true, 5, 20, 20},
    {"editor_long", true, 5, 40, 40}, // longer than a turn of the editor
};

void PrintTo(const ChatterCase &c, std::ostream *os) {
    *os << c.name;
}

class ChatterTest : public PerformanceInputTest,
                    public ::testing::WithParamInterface<ChatterCase> {};

TEST_P(ChatterTest, EveryTapActsExactlyOnce) {
    const ChatterCase &c = GetParam();
    to_performance_screen();
    if (c.editor)
        open_editor(14);
    const uint32_t step = track_address(board, 14) + kTrackSlot + 2 * c.key;
    for (int n = 0; n < 8; ++n) {
        chattering_tap(c.key, c.press_ms, c.release_ms);
        unsigned actions;
        if (c.editor)
            actions = count_changes(0.5, [&] { return board.memory().read8(step); });
        else if (c.key == 8)
            actions = count_restarts(8, 0.5);
        else
            actions = count_changes(0.5, [&] { return track(12).on; });
        ASSERT_EQ(actions, 1u) << "tap " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Taps, ChatterTest, ::testing::ValuesIn(kChatterCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Taps of one key in quick succession, as a player drums it: each is a press of its own, also
// when the contact chatters for 15 ms on closing and on opening.
struct RollCase {
    const char *name;
    bool editor;  // in the sequence editor (track 14, cell 5) or on the performance screen
    unsigned key; // 12 a loop track, 8 a one-shot track
    unsigned taps;
    double hold_ms;    // each tap's contact closed
    double gap_ms;     // from a release to the next press
    double chatter_ms; // on press and on release
};

constexpr RollCase kRollCases[] = {
    {"loop_track_at_8_a_second", false, 12, 8, 60, 65, 15},
    {"one_shot_at_8_a_second", false, 8, 8, 60, 65, 15},
    {"editor_cell_at_8_a_second", true, 5, 8, 60, 65, 15},
    {"loop_track_two_taps_90_ms_apart", false, 12, 2, 80, 90, 0},
};

void PrintTo(const RollCase &c, std::ostream *os) {
    *os << c.name;
}

class RollTest : public PerformanceInputTest, public ::testing::WithParamInterface<RollCase> {};

TEST_P(RollTest, EveryTapOfARollActs) {
    const RollCase &c = GetParam();
    to_performance_screen();
    if (c.editor)
        open_editor(14);
    const double start = board.seconds() + 0.02, period = (c.hold_ms + c.gap_ms) / 1000;
    for (unsigned n = 0; n < c.taps; ++n) {
        board.input().press_key(c.key, start + n * period, c.chatter_ms);
        board.input().release_key(c.key, start + n * period + c.hold_ms / 1000, c.chatter_ms);
    }
    const double seconds = c.taps * period + 0.4;
    const uint32_t step = track_address(board, 14) + kTrackSlot + 2 * c.key;
    unsigned actions;
    if (c.editor)
        actions = count_changes(seconds, [&] { return board.memory().read8(step); });
    else if (c.key == 8)
        actions = count_restarts(8, seconds);
    else
        actions = count_changes(seconds, [&] { return track(12).on; });
    EXPECT_EQ(actions, c.taps);
}

INSTANTIATE_TEST_SUITE_P(Rolls, RollTest, ::testing::ValuesIn(kRollCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Rolling from one key to the next: key 12 held, key 2 pressed and let go with chatter. The
// scan shows the lowest key down, so it flips between 2 and 12 meanwhile; each acts once.
TEST_F(PerformanceInputTest, ChatterOfALowerKeyOverAHeldOneActsOnceEach) {
    to_performance_screen();
    const double at = board.seconds() + 0.02;
    board.input().press_key(12, at, 20.0);
    board.input().press_key(2, at + 0.2, 20.0);
    board.input().release_key(2, at + 0.4, 20.0);
    board.input().release_key(12, at + 0.6, 20.0);
    // Track 12 switched on first, then track 2: two changes of the pair.
    EXPECT_EQ(count_changes(1.0, [&] { return track(12).on | track(2).on << 1; }), 2u);
    EXPECT_EQ(track(12).on, 1u);
    EXPECT_EQ(track(2).on, 1u);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({2, 12})));
}

// --- Presses across pushbutton turns and prompts -----------------------------------------

TEST_F(PerformanceInputTest, AKeyPressedAgainDuringThePauseActsOnce) {
    to_performance_screen();
    board.input().press_key(12, board.seconds() + 0.02);
    board.run_for(0.3);
    ASSERT_EQ(track(12).on, 1u);
    const double paused = board.seconds() + 0.02;
    board.input().tap_button(Button::Left, paused, 0.15);
    // Within the one-second pause that follows: key C let go and pressed again.
    board.input().release_key(12, paused + 0.3);
    board.input().press_key(12, paused + 0.6);
    board.run_for(1.5);
    EXPECT_FALSE(ticking()) << "paused";
    EXPECT_EQ(track(12).on, 0u) << "the second press switched the track off";
    board.input().release_key(12, board.seconds());
    board.run_for(0.5);
    EXPECT_EQ(track(12).on, 0u);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({})));
}

// A prompt's answer is a press made after the prompt appears. The menu's choice is tapped,
// and the next key, pressed 50 ms after that tap is let go and held for a second, is down when
// the prompt appears: it must not answer it, and the prompt waits on for a fresh press.
struct PromptCase {
    const char *name;
    unsigned menu_key;
    const char *answered_in; // reached only once the prompt has its answer
};

constexpr PromptCase kPromptCases[] = {
    {"volume", 2, "uda1341ts_setvol"},
    {"editor_track", 0, "menuEditSeq"},
};

void PrintTo(const PromptCase &c, std::ostream *os) {
    *os << c.name;
}

class PromptTest : public PerformanceInputTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptTest, IgnoresAKeyAlreadyDownWhenItAppears) {
    const PromptCase &c = GetParam();
    to_performance_screen();
    tap(Button::Right);
    const double at = board.seconds() + 0.02;
    board.input().tap_key(c.menu_key, at, 0.15);
    board.input().press_key(12, at + 0.2);
    board.input().release_key(12, at + 1.2);
    const uint32_t answered = board.symbol(c.answered_in);
    board.cpu().set_breakpoint(answered, true);
    EXPECT_NE(board.run_for(1.5), RunResult::Breakpoint) << "key C answered the prompt";
    board.cpu().set_breakpoint(answered, false);
    tap(2); // the answer: volume 8, or track 2, whose only even step set is step 0
    if (c.menu_key == 2) {
        EXPECT_EQ(volume(), 8u);
    } else {
        EXPECT_EQ(above_strip(screen()), above_strip(grid({0}, '1'))) << "the editor of track 2";
        tap(Button::Right);
    }
    wait_pause(1.0);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({})));
}

INSTANTIATE_TEST_SUITE_P(Prompts, PromptTest, ::testing::ValuesIn(kPromptCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The key that chose the track, pressed again just before the editor opens and held: the editor
// takes it as down already and acts only on its next press.
TEST_F(PerformanceInputTest, TheEditorIgnoresAKeyHeldAsItOpens) {
    to_performance_screen();
    tap(Button::Right);
    tap(0);
    const uint32_t cell5 = track_address(board, 5) + kTrackSlot + 10;
    const uint8_t before = board.memory().read8(cell5);
    const double at = board.seconds() + 0.02;
    board.input().tap_key(5, at, 0.15);
    board.input().press_key(5, at + 0.2); // 50 ms after the release: within the prompt's pause
    board.input().release_key(5, at + 0.8);
    board.run_for(1.2);
    ASSERT_EQ(above_strip(screen()), above_strip(grid({}, '1'))) << "the editor of track 5";
    EXPECT_EQ(board.memory().read8(cell5), before) << "the held key switched its cell";
    tap(5);
    EXPECT_EQ(board.memory().read8(cell5), before ? 0u : 1u);
    tap(Button::Right);
    wait_pause(1.0);
}

// --- The playhead at rest ---------------------------------------------------------------------

TEST_F(PerformanceInputTest, ThePlayheadStripAtRestIsExactlyTheBarOfItsPosition) {
    to_performance_screen();
    tap(12);
    // Paused right at position 32, after 31 has been drawn: x 0..10 of rows 230..239 black.
    ASSERT_TRUE(board.run_until([&] { return flag() == 31; }, 5.0));
    ASSERT_TRUE(board.run_until([&] { return flag() == 32; }, 1.0));
    tap(Button::Left);
    board.run_for(1.0);
    ASSERT_EQ(flag(), 32u);
    std::set<unsigned> overflow;
    for (unsigned x = 0; x <= 10; ++x)
        overflow.insert(x);
    const Screen at_32 = performance_screen({12}, 32, overflow);
    for (int shot = 0; shot < 40; ++shot) {
        board.run_for(0.05);
        ASSERT_EQ(screen_difference(screen(), at_32), "") << "shot " << shot;
    }
    // Resumed and paused again: the new bar alone in rows 230..238, row 239 keeps the overflow.
    tap(Button::Left);
    wait_pause(1.0);
    ASSERT_TRUE(board.run_until([&] { return flag() == 5; }, 5.0));
    tap(Button::Left);
    board.run_for(1.0);
    const Screen later = performance_screen({12}, flag(), overflow);
    for (int shot = 0; shot < 40; ++shot) {
        board.run_for(0.05);
        ASSERT_EQ(screen_difference(screen(), later), "")
            << "shot " << shot << " at position " << unsigned(flag());
    }
}

TEST_F(PerformanceInputTest, WhileRunningTheBarIsWholeBetweenChanges) {
    to_performance_screen();
    for (int change = 0; change < 8; ++change) {
        const unsigned from = flag();
        ASSERT_TRUE(board.run_until([&] { return flag() != from; }, 1.0));
        const unsigned p = flag();
        board.run_for(0.03); // the loop's next idle turn draws it
        std::set<unsigned> row239;
        for (int shot = 0; shot < 8 && flag() == p; ++shot) {
            board.run_for(0.01);
            if (flag() != p)
                break;
            const Screen s = screen();
            for (unsigned x = 0; x < kWidth; ++x)
                if (s[239 * kWidth + x] == kBlack)
                    row239.insert(x); // whatever position 31 or 32 left before this test
            ASSERT_EQ(screen_difference(s, performance_screen({}, p, row239)), "")
                << "position " << p;
        }
    }
}

// --- The edges of the menu, the volume and the editor -------------------------------------

TEST_F(PerformanceInputTest, MenuKeys3ToFLeaveTheMenuAtOnce) {
    to_performance_screen();
    tap(12);
    for (unsigned k = 3; k < 16; ++k) {
        tap(Button::Right);
        ASSERT_EQ(screen(), bitmap_screen(assets.screens[1])) << "menu for key " << k;
        tap(k);
        EXPECT_EQ(above_strip(screen()), above_strip(grid({12})))
            << "key " << k << ": the performance screen, no prompt";
        wait_pause(1.0);
        EXPECT_EQ(volume(), 63u) << "key " << k;
        for (unsigned t = 0; t < 16; ++t)
            EXPECT_EQ(track(t).on, t == 12 ? 1u : 0u) << "key " << k << ", track " << t;
        EXPECT_TRUE(ticking()) << "key " << k;
    }
    tap(12); // the loop takes keys again
    EXPECT_EQ(track(12).on, 0u);
}

TEST_F(PerformanceInputTest, TheVolumeKeysGiveFourTimesTheirNumber) {
    to_performance_screen();
    for (unsigned key : {0u, 1u, 15u, 0u}) {
        tap(Button::Right);
        tap(2);
        tap(key);
        wait_pause(1.0);
        EXPECT_EQ(volume(), 4 * key) << "key " << key;
        EXPECT_EQ(board.memory().read8(bring_up::firmware(board).volume), 4 * key) << "key " << key;
    }
}

TEST_F(PerformanceInputTest, TheEditorEnteredWithTheRightButtonDownDrawsNoCell) {
    to_performance_screen();
    tap(Button::Right);
    tap(0);
    const uint32_t show = board.symbol("showSec");
    board.cpu().set_breakpoint(show, true);
    const TrackRecord before = track(14);
    board.input().press_button(Button::Right, board.seconds() + 0.02);
    board.input().tap_key(14, board.seconds() + 0.1, 0.15);
    EXPECT_NE(board.run_for(3.3), RunResult::Breakpoint) << "a cell was drawn";
    // The press has acted, by leaving the editor: still held after the menu's pause, it does
    // not open the menu again.
    board.cpu().set_breakpoint(show, false);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({})));
    board.input().release_button(Button::Right, board.seconds());
    board.run_for(0.5);
    EXPECT_EQ(track(14).slot, before.slot);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({})));
    tap(Button::Right);
    EXPECT_EQ(screen(), bitmap_screen(assets.screens[1])) << "a new press opens the menu";
    tap(9);
    wait_pause(1.0);
}

TEST_F(PerformanceInputTest, Track13ShowsBlankCellsInTheEditorYetSoundsOnItsOddSteps) {
    to_performance_screen();
    open_editor(13);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({}, '1')));
    tap(Button::Right);
    wait_pause(1.0);
    tap(13);
    expect_sound_follows_reference(4.5); // a whole pass: steps 1, 9, 17 and 25
    EXPECT_GT(sounded, 4 * 1000u);
}

// --- Pushbuttons at the edges of the loop's turns -------------------------------------------

// Held before the instructions screen is left, so that it is down when the loop first looks.
void PerformanceInputTest::boot_with_button_down(Button b) {
    bring_up::boot(board);
    tap(0);
    board.input().press_button(b, board.seconds() + 0.02);
    tap(0);
    for (unsigned k = 0; k < 16; ++k)
        EXPECT_EQ(track(k).on, 0u) << "the first turn acted on track " << k;
}

TEST_F(PerformanceInputTest, TheRightButtonDownInTheFirstTurnOpensTheMenu) {
    boot_with_button_down(Button::Right);
    board.run_for(0.5);
    EXPECT_EQ(screen(), bitmap_screen(assets.screens[1])) << "the menu";
    board.input().release_button(Button::Right, board.seconds());
    tap(9);
    wait_pause(1.0);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({})));
    tap(12);
    EXPECT_EQ(track(12).on, 1u);
}

// Paused with nothing pressed, the performance loop still wakes within half of timer 4's
// period to read the uptime clock: twelve seconds (three of its wraps) later it has counted
// all of them.
TEST_F(PerformanceInputTest, ALongPauseKeepsTheUptimeClockCounting) {
    to_performance_screen();
    tap(Button::Left);
    wait_pause(1.0);
    ASSERT_FALSE(ticking()) << "paused";
    const uint32_t ms = board.symbol("_ZN12_GLOBAL__N_12msE"); // uptime.cpp's count
    const double start = board.seconds();
    const uint32_t counted_before = board.memory().read32(ms);
    board.run_for(12.0);
    const double elapsed_ms = (board.seconds() - start) * 1000;
    const double counted_ms = board.memory().read32(ms) - counted_before;
    EXPECT_NEAR(counted_ms, elapsed_ms, 2100) << "read at least every two seconds, no wrap lost";
}

TEST_F(PerformanceInputTest, TheLeftButtonDownInTheFirstTurnPauses) {
    boot_with_button_down(Button::Left);
    EXPECT_FALSE(ticking()) << "paused";
    board.input().release_button(Button::Left, board.seconds());
    board.run_for(1.0);
    EXPECT_FALSE(ticking());
    tap(Button::Left);
    board.run_for(1.0);
    EXPECT_TRUE(ticking());
}

// A pushbutton acts once per press: when it goes down, not again while it is held, nor when
// its contact chatters.
struct ButtonPressCase {
    const char *name;
    Button button;
    double hold;       // seconds
    double chatter_ms; // on press and on release
};

constexpr ButtonPressCase kButtonPressCases[] = {
    {"left_held_past_the_pause", Button::Left, 2.5, 0},
    {"left_chattering", Button::Left, 0.12, 15},
    {"right_held_past_the_menu", Button::Right, 5.0, 0},
};

void PrintTo(const ButtonPressCase &c, std::ostream *os) {
    *os << c.name;
}

class ButtonPressTest : public PerformanceInputTest,
                        public ::testing::WithParamInterface<ButtonPressCase> {};

TEST_P(ButtonPressTest, AHeldOrChatteringButtonActsOnce) {
    const ButtonPressCase &c = GetParam();
    to_performance_screen();
    const double at = board.seconds() + 0.02;
    board.input().press_button(c.button, at, c.chatter_ms);
    board.input().release_button(c.button, at + c.hold, c.chatter_ms);
    if (c.button == Button::Left) {
        // Paused at the press, and so it stays.
        EXPECT_EQ(count_changes(c.hold + 1.5, [&] { return board.timers().running(0); }), 1u);
        EXPECT_FALSE(ticking());
        tap(Button::Left);
        wait_pause(1.0);
        EXPECT_TRUE(ticking()) << "the next press resumes";
        return;
    }
    board.run_for(0.5);
    EXPECT_EQ(screen(), bitmap_screen(assets.screens[1])) << "the menu";
    tap(9);                // leaves it
    board.run_for(c.hold); // the menu's pause is over, the button still held, then let go
    EXPECT_EQ(above_strip(screen()), above_strip(grid({}))) << "the menu opened again";
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonPressTest, ::testing::ValuesIn(kButtonPressCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A recording stops the tick for the capture and leaves it as it found it: paused by the
// left pushbutton, it stays paused, and the next press resumes.
TEST_F(PerformanceInputTest, ARecordingWhilePausedLeavesItPaused) {
    to_performance_screen();
    board.codec().set_input([] { return std::pair<int16_t, int16_t>{100, 100}; });
    tap(Button::Left);
    board.run_for(1.0);
    ASSERT_FALSE(ticking());
    const uint16_t stood_at = ticks();
    tap(Button::Right);
    tap(1);
    tap(3);
    board.run_for(5.2); // the capture, with the tick stopped
    wait_pause(1.0);
    EXPECT_EQ(track(3).eaddr - track(3).saddr, 320000u);
    EXPECT_FALSE(ticking()) << "still paused after the recording";
    EXPECT_EQ(ticks(), stood_at);
    tap(Button::Left);
    wait_pause(1.0);
    EXPECT_TRUE(ticking()) << "the next press resumes";
    tap(Button::Left);
    board.run_for(1.0);
    EXPECT_FALSE(ticking());
}

} // namespace
} // namespace vorn::testing
