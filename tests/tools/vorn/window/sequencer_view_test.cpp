// What the window reads of the firmware, on the board without a display: the sequencer's
// pane against the track table read byte by byte, the sound each key names, and the place
// the firmware waits in as a user walks through its screens and menus.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "support/sequencer_fixture.h"
#include "tools/vorn/window/board_view.h"
#include "tools/vorn/window/sequencer_pane.h"
#include "tools/vorn/window/sequencer_state.h"
#include "tools/vorn/window/waiting_place.h"

namespace vorn::testing {
namespace {

using window::KeySound;
using window::SequencerPane;
using window::WaitingPlace;

class WindowReadingTest : public SequencerTest {
  protected:
    // The board as the window sees it.
    FrontFace face{board};
    // The byte of a track's record, read straight from memory.
    uint8_t field(unsigned track, uint32_t offset) {
        return board.memory().read8(bring_up::track_address(board, track) + offset);
    }
    // Checks the pane drawn from what the window reads against the table as it is now.
    void expect_pane_shows_the_table() {
        bring_up::run_to_main_flow(board);
        const auto state = window::read_sequencer(face);
        ASSERT_TRUE(state.has_value());
        const window::Rect pane{5, 7, SequencerPane::kWidth, SequencerPane::kHeight};
        window::Canvas canvas(pane.x + pane.w + 5, pane.y + pane.h + 5);
        SequencerPane::draw(canvas, window::Font{}, pane, &*state);
        const unsigned step = board.memory().read8(bring_up::firmware(board).slot_number);
        for (unsigned k = 0; k < 16; ++k) {
            SCOPED_TRACE("track " + std::to_string(k));
            for (unsigned s = 0; s < 32; ++s) {
                const window::Rect c = SequencerPane::cell(pane, k, s);
                const uint32_t clear = s % 2 ? SequencerPane::kOddClear : SequencerPane::kClear;
                EXPECT_EQ(canvas.at(c.x + c.w / 2, c.y + c.h / 2),
                          field(k, kTrackSlot + s) ? SequencerPane::kSet : clear)
                    << "step " << s;
            }
            const window::Rect m = SequencerPane::mark(pane, k);
            const bool on = field(k, kTrackOn), playing = field(k, kTrackPlaying);
            const uint32_t centre = canvas.at(m.x + m.w / 2, m.y + m.h / 2);
            const uint32_t edge = canvas.at(m.x, m.y + m.h / 2);
            EXPECT_EQ(edge == SequencerPane::kMark, on) << "a mark while on";
            EXPECT_EQ(centre == SequencerPane::kMark, on && playing) << "filled while sounding";
        }
        // The lit column is the tick's step: above the first track, between the cells.
        for (unsigned s = 0; s < 32; ++s) {
            const int x = SequencerPane::column_x(pane, s);
            const window::Rect c = SequencerPane::cell(pane, 0, s);
            EXPECT_EQ(canvas.at(x, c.y) == SequencerPane::kNow, s == step) << "step " << s;
        }
    }
};

// At start the preset patterns, odd steps included, and nothing armed; then tracks switched
// by their keys: armed at once, sounding from their next set step; an edited step; a track
// switched off again.
TEST_F(WindowReadingTest, ThePaneShowsTheTrackTableAsTheFirmwareChangesIt) {
    to_performance_screen();
    expect_pane_shows_the_table();
    for (unsigned k = 0; k < 16; ++k)
        for (unsigned s = 0; s < 32; ++s)
            EXPECT_EQ(field(k, kTrackSlot + s) != 0,
                      std::count(kPresetTracks[k].steps.begin(), kPresetTracks[k].steps.end(), s) ==
                          1)
                << "the fixture's table, track " << k << " step " << s;

    for (unsigned key : {12u, 13u, 9u, 8u})
        tap(key);
    expect_pane_shows_the_table();
    board.run_for(1.3);
    EXPECT_EQ(field(12, kTrackPlaying), 1u) << "the kick has sounded by now";
    expect_pane_shows_the_table();
    tap(12); // the kick off again, perhaps while it sounds
    expect_pane_shows_the_table();
    EXPECT_EQ(field(12, kTrackOn), 0u);

    // Step 31 of the clap set in the editor's place: the host writes it as the editor would.
    board.memory().write8(bring_up::track_address(board, 13) + kTrackSlot + 31, 1);
    expect_pane_shows_the_table();
}

TEST_F(WindowReadingTest, KeysNameThePresetKitTheUsersFilesAndRecordings) {
    SessionOptions options;
    options.samples = {"0=/music/my drums/Deep Tom.wav", "c=kick2.flac"};
    const window::SoundNames loaded = window::loaded_sounds(options);
    to_performance_screen();
    const auto state = window::read_sequencer(face);
    ASSERT_TRUE(state.has_value());
    const struct {
        unsigned track;
        KeySound sound;
    } cases[] = {
        {0, {"Deep Tom", true}}, {1, {"bass", true}},   {3, {"empty", false}},
        {7, {"empty", false}},   {8, {"crash", false}}, {9, {"closed hat", true}},
        {11, {"empty", false}},  {12, {"kick2", true}}, {14, {"snare", true}},
        {15, {"phrase", false}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(window::key_sound(loaded, c.track, state->tracks[c.track]), c.sound)
            << "track " << c.track;

    // A recording into the empty track 7 and into the user's track 0.
    for (unsigned track : {7u, 0u}) {
        tap(Button::Right);
        tap(1);
        tap(track);
        board.run_for(5.5);
        wait_pause(1.0);
    }
    const auto after = window::read_sequencer(face);
    ASSERT_TRUE(after.has_value());
    for (unsigned track : {7u, 0u})
        EXPECT_EQ(window::key_sound(loaded, track, after->tracks[track]),
                  (KeySound{"recorded", true}))
            << "track " << track;
    EXPECT_EQ(window::key_sound(loaded, 12, after->tracks[12]), (KeySound{"kick2", true}));
}

// The window's looks between slices change nothing the firmware does: two boards played
// alike, one looked at after every 5 ms slice, run the same cycles to the same sound, screen
// and table.
TEST(WindowLookTest, LookingBetweenSlicesLeavesTheRunAsItWas) {
    const auto play = [](bool look) {
        auto board = std::make_unique<Board>(BoardOptions{VORN_ELF, false, true, false});
        load_assets(board->memory(), default_assets(VORN_ASSETS_DIR));
        bring_up::boot(*board);
        const double t0 = board->seconds();
        const std::pair<double, unsigned> taps[] = {
            {0.1, 0}, {0.6, 0}, {1.2, 12}, {1.5, 8}, {1.9, 14}};
        for (const auto &[at, key] : taps)
            board->input().tap_key(key, t0 + at, 0.12);
        size_t looks = 0;
        while (board->seconds() < t0 + 3.0) {
            board->run_for(0.005);
            if (look) {
                FrontFace face(*board);
                looks += window::read_sequencer(face).has_value();
                window::waiting_place(face);
                window::call_chain(face);
            }
        }
        if (look) {
            EXPECT_GT(looks, 500u);
        }
        return board;
    };
    const std::unique_ptr<Board> looked = play(true), alone = play(false);
    EXPECT_EQ(looked->now(), alone->now()) << "cycles";
    EXPECT_EQ(looked->cpu().pc(), alone->cpu().pc());
    EXPECT_TRUE(looked->panel().levels() == alone->panel().levels()) << "the screen";
    ASSERT_EQ(looked->audio_out().size(), alone->audio_out().size());
    EXPECT_GT(alone->audio_out().size(), 40000u) << "about 3 s of frames";
    size_t differing = 0;
    for (size_t i = 0; i < alone->audio_out().size(); ++i) {
        const AudioFrame &x = looked->audio_out()[i], &y = alone->audio_out()[i];
        differing += x.cycle != y.cycle || x.left != y.left || x.right != y.right;
    }
    EXPECT_EQ(differing, 0u) << "frames of sound";
    const uint32_t table = bring_up::firmware(*alone).tracks;
    std::vector<uint8_t> a(16 * kTrackRecordSize), b(a.size());
    looked->memory().read(table, a.data(), uint32_t(a.size()));
    alone->memory().read(table, b.data(), uint32_t(b.size()));
    EXPECT_EQ(a, b) << "the track table";
    EXPECT_EQ(a[12 * kTrackRecordSize + kTrackOn], 1u) << "the kick armed in both";
}

TEST(KeyNameTest, NamesFillTwoLinesBrokenAtSpaces) {
    using Lines = std::array<std::string, window::BoardView::kNameLines>;
    const struct {
        const char *name;
        Lines lines;
    } cases[] = {
        {"kick", {"kick", ""}},
        {"closed hat", {"closed", "hat"}},
        {"low tom", {"low tom", ""}},
        {"123456789", {"123456789", ""}},
        {"1234567890", {"123456789", "0"}},
        {"my long sample name", {"my long", "sample~"}},
        {"abcdefghijklmnopqrstuvwxyz", {"abcdefghi", "jklmnopq~"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(window::BoardView::name_lines(c.name), c.lines) << c.name;
}

// The play line as the musician sets the volume in the menu and pauses with the left
// pushbutton. Key k sets the firmware's volume 4k, sent as the codec's attenuation code
// 63 - 4k; the data sheet's table: codes 0 and 1 are 0 dB, then -1 dB a step to -50 dB at 51,
// -52, -54, -57, -60, -66 dB at 52..56, and 57..63 silence.
TEST_F(WindowReadingTest, ThePlayLineShowsTheCodecsVolumeAndThePause) {
    const auto play_line = [this] {
        bring_up::run_to_main_flow(board);
        const auto state = window::read_sequencer(face);
        return state ? window::play_text(state->play) : std::string("no state");
    };
    const auto set_volume = [this](unsigned key) {
        tap(Button::Right);
        tap(2);
        tap(key);
        wait_pause(1.0);
    };
    to_performance_screen();
    EXPECT_EQ(play_line(), "volume 0 dB  playing") << "the start-up's full volume";
    const struct {
        unsigned key;
        const char *line;
    } volumes[] = {{9, "volume -26 dB  playing"},
                   {2, "volume -60 dB  playing"},
                   {0, "volume muted  playing"},
                   {15, "volume -2 dB  playing"}};
    for (const auto &v : volumes) {
        set_volume(v.key);
        EXPECT_EQ(play_line(), v.line) << "volume key " << v.key;
    }
    tap(Button::Left);
    wait_pause(1.0);
    EXPECT_EQ(play_line(), "volume -2 dB  paused");
    tap(Button::Left);
    wait_pause(1.0);
    EXPECT_EQ(play_line(), "volume -2 dB  playing");
}

TEST(PlayTextTest, NamesTheCodecsAttenuationInDecibelsOrMuted) {
    const struct {
        window::PlayState play;
        const char *text;
    } cases[] = {
        {{0, false, true}, "volume 0 dB  playing"},
        {{1, false, true}, "volume 0 dB  playing"},
        {{2, false, true}, "volume -1 dB  playing"},
        {{51, false, false}, "volume -50 dB  paused"},
        {{52, false, true}, "volume -52 dB  playing"},
        {{54, false, true}, "volume -57 dB  playing"},
        {{56, false, true}, "volume -66 dB  playing"},
        {{57, false, true}, "volume muted  playing"},
        {{0, true, false}, "volume muted  paused"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(window::play_text(c.play), c.text) << "code " << int(c.play.volume_code);
}

// The firmware's screens and menus one after another, each place as the user's last action
// left it.
TEST_F(WindowReadingTest, TheHintFollowsWhereTheFirmwareWaits) {
    const struct {
        const char *action;
        std::function<void()> act;
        WaitingPlace place;
    } steps[] = {
        {"boot", [this] { bring_up::boot(board); }, WaitingPlace::OpeningScreen},
        {"key on the start screen", [this] { tap(5); }, WaitingPlace::OpeningScreen},
        {"key on the instructions", [this] { tap(5); }, WaitingPlace::Performance},
        {"right button", [this] { tap(Button::Right); }, WaitingPlace::Menu},
        {"menu key 2", [this] { tap(2); }, WaitingPlace::Volume},
        {"volume key 9", [this] { tap(9); }, WaitingPlace::MenuReturn},
        {"the menu's pause", [this] { wait_pause(1.0); }, WaitingPlace::Performance},
        {"right button again", [this] { tap(Button::Right); }, WaitingPlace::Menu},
        {"menu key 0", [this] { tap(0); }, WaitingPlace::EditTrack},
        {"track 4", [this] { tap(4); }, WaitingPlace::Editor},
        {"a cell", [this] { tap(6); }, WaitingPlace::Editor},
        {"right button leaves, the pause",
         [this] {
             tap(Button::Right);
             wait_pause(1.0);
         },
         WaitingPlace::Performance},
        {"left button pauses",
         [this] {
             tap(Button::Left);
             wait_pause(1.0);
         },
         WaitingPlace::Performance},
        {"right button, key 1",
         [this] {
             tap(Button::Right);
             tap(1);
         },
         WaitingPlace::RecordTrack},
        {"track B", [this] { tap(11); }, WaitingPlace::Recording},
        {"the recording's end, the pause",
         [this] {
             board.run_for(5.0);
             wait_pause(1.0);
         },
         WaitingPlace::Performance},
    };
    for (const auto &step : steps) {
        step.act();
        bring_up::run_to_main_flow(board);
        const auto place = window::waiting_place(face);
        ASSERT_TRUE(place.has_value()) << step.action;
        std::string chain;
        for (const std::string &f : window::call_chain(face))
            chain += f + " ";
        EXPECT_EQ(int(*place), int(step.place)) << "after " << step.action << "; calls: " << chain;
    }
    EXPECT_NE(window::hint_for(WaitingPlace::Menu)[0].find("0 edit, 1 record, 2 volume"),
              std::string::npos);
}

} // namespace
} // namespace vorn::testing
