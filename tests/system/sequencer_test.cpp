// The whole firmware from power-up, played as a user would: what the screen shows (the panel
// against the bitmaps and a drawing of the grid made here), what the speaker plays (the codec's
// output against a reference sequencer fed with the preset samples), and the console.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/audio/wav_sink.h"
#include "board/audio/wav_source.h"
#include "support/alignment_probe.h"
#include "support/files.h"
#include "support/sequencer_fixture.h"

namespace vorn::testing {
namespace {

// The fixture's board checks alignment: an unaligned load stops it with the check's fault.
using SequencerAlignmentProbe = AlignmentProbed<SequencerTest>;
TEST_F(SequencerAlignmentProbe, AnUnalignedLoadIsABoardFault) {
    expect_alignment_fault(board);
}

TEST_F(SequencerTest, BootShowsTheBannerAndWaitsOnEachOpeningScreen) {
    bring_up::boot(board);
    EXPECT_TRUE(board.console().contains("\nVorn Firmware 0.01"));
    board.run_for(1.0);
    EXPECT_EQ(screen(), bitmap_screen(assets.screens[0])) << "the start screen";
    tap(5);
    board.run_for(1.0);
    EXPECT_EQ(screen(), bitmap_screen(assets.screens[2])) << "the instructions";
    tap(5);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({})));
    for (unsigned k = 0; k < 16; ++k)
        EXPECT_EQ(track(k).on, 0u) << "the opening keys switch nothing on";
}

// Waiting for a key with the tick running, the main loop spins on port G and the playhead:
// the board passes over such a wait, so the CPU runs little more than the tick's handler
// (about 1.7 million instructions a second with no track on). A wait it must run turn by turn
// (two reads of port G a turn did that) costs over five times as much.
TEST_F(SequencerTest, TheIdleWaitIsPassedOverNotRunTurnByTurn) {
    to_performance_screen();
    board.run_for(0.5);
    const uint64_t before = board.cpu().instructions();
    board.run_for(2.0);
    const uint64_t per_second = (board.cpu().instructions() - before) / 2;
    EXPECT_LT(per_second, 4'000'000u) << per_second << " instructions a second";
}

TEST_F(SequencerTest, ALoopKeyArmsItsTrackAndTheSameKeyDisarmsIt) {
    to_performance_screen();
    tap(12);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({12})));
    EXPECT_EQ(track(12).on, 1u);
    expect_sound_follows_reference(4.5); // a whole pass: every set step of track 12
    EXPECT_GT(sounded, 4000u);
    tap(12);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({})));
    EXPECT_EQ(track(12).on, 0u);
    expect_sound_follows_reference(1.0);
}

TEST_F(SequencerTest, AHeldKeyActsOnceAndAButtonPressedMeanwhileIsActedOn) {
    to_performance_screen();
    board.input().press_key(2, board.seconds() + 0.02);
    board.run_for(1.0); // held across many loop turns: switched on once
    EXPECT_EQ(track(2).on, 1u);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({2})));
    // The right button, with key 2 still held, opens the menu instead of repeating the key.
    tap(Button::Right);
    EXPECT_EQ(screen(), bitmap_screen(assets.screens[1])) << "the menu";
    EXPECT_EQ(track(2).on, 1u);
    // The held key was down before the menu appeared: letting it go answers nothing.
    board.input().release_key(2, board.seconds());
    board.run_for(1.0);
    EXPECT_EQ(screen(), bitmap_screen(assets.screens[1])) << "still the menu";
    tap(9); // leaves at once
    wait_pause(1.0);
    EXPECT_EQ(board.codec().state().volume, 0) << "the volume prompt never opened";
    EXPECT_EQ(above_strip(screen()), above_strip(grid({2})));
    EXPECT_EQ(track(2).on, 1u);
}

TEST_F(SequencerTest, AOneShotKeySoundsItsSampleOnce) {
    to_performance_screen();
    tap(8, 0.05);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({}))) << "one-shot tracks show no mark";
    expect_sound_follows_reference(2.0);
    EXPECT_EQ(track(8).on, 0u);
    EXPECT_EQ(track(8).playing, 0u);
}

TEST_F(SequencerTest, ThePlayheadFollowsTheStepsAndOverflowsAtPosition32) {
    to_performance_screen();
    // The bar is redrawn when an idle turn of the loop finds the position moved, not in step
    // with the panel's frames: sample until it is whole, then it shows this position or the
    // one before.
    auto whole_bar = [&] {
        int start = -2;
        for (int tries = 0; tries < 50 && start < 0; ++tries) {
            board.run_for(0.001);
            start = bar_start(screen());
        }
        return start;
    };
    for (int turn = 0; turn < 8; ++turn) {
        board.run_for(0.13);
        const int start = whole_bar();
        const unsigned p = flag(), before = p == 1 ? 32 : p - 1;
        EXPECT_TRUE(start == int(10 * p) || start == int(10 * before))
            << "bar at " << start << " for position " << p;
    }
    ASSERT_TRUE(board.run_until([&] { return flag() == 32; }, 5.0));
    // Position 32's bar, x 320..330, lands at x 0..10 of rows 230..239 once it is drawn.
    const auto wrapped = [&] {
        const Screen s = screen();
        for (unsigned y = 230; y < 240; ++y)
            for (unsigned x = 0; x <= 10; ++x)
                if (s[y * kWidth + x] != kBlack)
                    return false;
        return true;
    };
    ASSERT_TRUE(board.run_until(wrapped, 0.1, 2000)) << "no wrapped bar at position 32";
    ASSERT_TRUE(board.run_until([&] { return flag() == 2; }, 1.0));
    ASSERT_TRUE(board.run_until([&] { return bar_start(screen()) == 20; }, 0.1));
    EXPECT_EQ(screen()[239 * kWidth + 5], kBlack) << "row 239 keeps the overflow";
    EXPECT_EQ(screen()[235 * kWidth + 5], kWhite);
}

TEST_F(SequencerTest, TheLeftButtonPausesAndResumesTheStepClock) {
    to_performance_screen();
    tap(12);
    tap(Button::Left);
    const uint32_t ticks = board.memory().read16(bring_up::firmware(board).ticks),
                   step = board.memory().read8(bring_up::firmware(board).slot_number);
    board.run_for(2.0);
    EXPECT_EQ(board.memory().read16(bring_up::firmware(board).ticks), ticks);
    EXPECT_EQ(board.memory().read8(bring_up::firmware(board).slot_number), step);
    board.clear_audio_out();
    board.run_for(0.5);
    for (const AudioFrame &f : board.dac_out())
        ASSERT_EQ(f.left, 0) << "silence while paused";
    tap(Button::Left);
    board.run_for(1.0);
    EXPECT_NE(board.memory().read16(bring_up::firmware(board).ticks), ticks);
    expect_sound_follows_reference(2.0);
}

TEST_F(SequencerTest, TheMenusVolumeReachesTheCodec) {
    to_performance_screen();
    tap(Button::Right);
    EXPECT_EQ(screen(), bitmap_screen(assets.screens[1]));
    tap(2);
    tap(5); // 5 x 4 = 20: attenuation code 43
    EXPECT_EQ(board.codec().state().volume, 63 - 20);
    EXPECT_EQ(board.memory().read8(bring_up::firmware(board).volume), 20u);
    wait_pause(1.0);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({})));
}

TEST_F(SequencerTest, ARecordingFromTheInputIsHeardOnTheDefaultSteps) {
    to_performance_screen();
    // A WAV file at the codec's rate, so that its samples arrive unchanged: a ramp of 7 a
    // frame on channel 0, its negative on channel 1.
    const TestDirectory dir("vorn-recording-input");
    const std::string wav = (dir.path() / "input.wav").string();
    {
        WavSink sink(wav, 15625);
        int16_t v = 0;
        for (int i = 0; i < 15625 * 8; ++i) {
            v = int16_t(v + 7);
            sink.write(v, int16_t(-v));
        }
    }
    auto source = std::make_shared<WavSource>(wav, 15625);
    board.codec().set_input([source] { return source->next(); });
    tap(Button::Right);
    tap(1);
    tap(3); // the empty track 3
    board.run_for(0.2);
    EXPECT_EQ(screen(), bitmap_screen(assets.screens[3])) << "the recording screen";
    board.run_for(5.2); // 80000 frames, with the tick stopped
    wait_pause(1.0);
    const TrackRecord t = track(3);
    EXPECT_EQ(t.eaddr - t.saddr, 320000u);
    EXPECT_EQ(t.loop, 1u);
    EXPECT_EQ(t.on, 0u);
    for (unsigned s = 0; s < kSteps; ++s)
        EXPECT_EQ(t.slot[s], s % 8 == 0 ? 1 : 0) << s;
    std::vector<Frame> recorded(80000);
    board.memory().read(t.saddr, recorded.data(), 320000);
    // After the four frames that waited in the receive FIFO, every frame of the input in turn.
    for (size_t i = 5; i < recorded.size(); ++i) {
        ASSERT_EQ(int16_t(recorded[i].ch0 - recorded[i - 1].ch0), 7) << "frame " << i;
        ASSERT_EQ(recorded[i].ch1, int16_t(-recorded[i].ch0)) << "frame " << i;
    }
    bank.add(t.saddr, recorded);
    tap(3);
    expect_sound_follows_reference(4.5);
    EXPECT_GT(sounded, 15000u);
}

TEST_F(SequencerTest, TheEditorShowsAndTogglesAPatternThatIsThenHeard) {
    to_performance_screen();
    tap(Button::Right);
    tap(0);
    tap(14); // track 14: steps 4, 12, 20, 28 are cells 2, 6, 10, 14
    board.run_for(0.2);
    EXPECT_EQ(above_strip(screen()), above_strip(grid({2, 6, 10, 14}, '1')));
    tap(5); // cell 5: step 10 on
    tap(2); // cell 2: step 4 off
    EXPECT_EQ(above_strip(screen()), above_strip(grid({5, 6, 10, 14}, '1')));
    tap(Button::Right);
    wait_pause(1.0);
    const TrackRecord t = track(14);
    EXPECT_EQ(t.slot[10], 1u);
    EXPECT_EQ(t.slot[4], 0u);
    tap(14);
    expect_sound_follows_reference(4.5);
    EXPECT_GT(sounded, 2000u);
}

TEST_F(SequencerTest, AllSixteenTracksCanBeRecordedWithinTheFirmwaresMemory) {
    to_performance_screen();
    board.codec().set_input([] { return std::pair<int16_t, int16_t>{100, 100}; });
    std::set<uint32_t> buffers;
    for (unsigned k = 0; k < 16; ++k) {
        tap(Button::Right);
        tap(1);
        tap(k);
        board.run_for(5.2); // 80000 frames, with the tick stopped
        wait_pause(1.0);
        ASSERT_FALSE(board.fault().has_value()) << "track " << k << ": " << board.fault()->message;
        buffers.insert(track(k).saddr);
    }
    EXPECT_EQ(buffers.size(), 16u);
    // Each buffer 320000 bytes, none overlapping another.
    uint32_t end = 0;
    for (uint32_t b : buffers) {
        EXPECT_GE(b, end);
        end = b + 320000;
    }
    // A second recording of a track reuses its buffer.
    const uint32_t first = track(5).saddr;
    tap(Button::Right);
    tap(1);
    tap(5);
    board.run_for(5.2);
    wait_pause(1.0);
    EXPECT_EQ(track(5).saddr, first);
}

} // namespace
} // namespace vorn::testing
