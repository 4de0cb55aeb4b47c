// The whole firmware from power-up, played as a user would: what the screen shows (the panel
// against the bitmaps and a drawing of the grid made here), what the speaker plays (the codec's
// output against a reference sequencer fed with the preset samples), and the console.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/assets/asset_loader.h"
#include "board/assets/preset_layout.h"
#include "board/audio/wav_sink.h"
#include "board/audio/wav_source.h"
#include "board/board.h"
#include "board/bring_up.h"
#include "support/preset_tracks.h"
#include "support/reference_sequencer.h"

namespace vorn::testing {
namespace {

constexpr unsigned kWidth = 320, kHeight = 240;
constexpr uint8_t kBlack = 15, kWhite = 0;
constexpr uint16_t kCellX[16] = {32, 112, 192, 272, 32, 112, 192, 272,
                                 32, 112, 192, 272, 32, 112, 192, 272};
constexpr uint16_t kCellY[16] = {16,  16,  16,  16,  76,  76,  76,  76,
                                 136, 136, 136, 136, 196, 196, 196, 196};
using Button = Pushbuttons::Button;

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A screen as levels, row after row.
using Screen = std::vector<uint8_t>;

// What a 4-bit BMP shows: rows bottom-up, each index v shown as level 15 - v.
Screen bitmap_screen(const std::string &path) {
    const std::vector<uint8_t> f = file_bytes(path);
    const uint32_t offset = f[10] | f[11] << 8 | f[12] << 16 | uint32_t(f[13]) << 24;
    Screen s(kWidth * kHeight);
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const uint8_t b = f[offset + 160 * (kHeight - 1 - y) + x / 2];
            s[y * kWidth + x] = uint8_t(15 - (x % 2 ? b & 0xF : b >> 4));
        }
    return s;
}

class SequencerTest : public ::testing::Test {
  protected:
    SequencerTest() : board({VORN_ELF, false, true, false}) {
        assets = default_assets(VORN_ASSETS_DIR);
        load_assets(board.memory(), assets);
        font.resize(4096);
        board.memory().read(bring_up::firmware(board).font, font.data(), 4096);
        for (unsigned k = 0; k < 16; ++k) {
            const PresetTrack &p = kPresetTracks[k];
            if (!p.saddr)
                continue;
            const std::vector<uint8_t> raw = file_bytes(assets.samples[k]);
            std::vector<Frame> frames(raw.size() / 4);
            for (size_t i = 0; i < frames.size(); ++i)
                frames[i] = {int16_t(raw[4 * i] | raw[4 * i + 1] << 8),
                             int16_t(raw[4 * i + 2] | raw[4 * i + 3] << 8)};
            bank.add(p.saddr, std::move(frames));
        }
    }
    void TearDown() override {
        EXPECT_FALSE(board.fault().has_value()) << board.fault()->message;
        EXPECT_FALSE(board.console().contains("ERROR FATAL")) << board.console().text();
    }

    // A key or button tap as a person makes it, and the time to react.
    void tap(unsigned key, double hold = 0.15) {
        board.input().tap_key(key, board.seconds() + 0.02, hold);
        board.run_for(hold + 0.3);
    }
    void tap(Button b, double hold = 0.15) {
        board.input().tap_button(b, board.seconds() + 0.02, hold);
        board.run_for(hold + 0.3);
    }
    // The firmware's pauses are busy waits calibrated with the tick stopped; while the tick
    // runs they last about twice as long (the tick waits on the codec inside its handler).
    void wait_pause(double nominal) { board.run_for(2.2 * nominal); }
    void to_performance_screen() {
        bring_up::boot(board);
        tap(0);
        tap(0);
    }

    Screen screen() { return board.panel().levels(); }
    // The performance screen as it must look above the playhead strip.
    Screen grid(const std::set<unsigned> &marked, char mark = 'X') {
        Screen s(kWidth * kHeight, kWhite);
        auto set = [&](unsigned x, unsigned y, uint8_t c) {
            if (x < kWidth && y < kHeight)
                s[y * kWidth + x] = c;
        };
        const unsigned cols[5] = {0, 79, 159, 239, 319}, rows[5] = {0, 49, 109, 169, 229};
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c) {
                for (unsigned x = cols[c]; x <= cols[c + 1]; ++x) {
                    set(x, rows[r], kBlack);
                    set(x, rows[r + 1], kBlack);
                }
                for (unsigned y = rows[r]; y <= rows[r + 1]; ++y) {
                    set(cols[c], y, kBlack);
                    set(cols[c + 1], y, kBlack);
                }
            }
        for (unsigned i : marked)
            for (unsigned r = 0; r < 32; ++r)
                for (unsigned k = 0; k < 16; ++k)
                    if (font[16 * uint8_t(mark) + r / 2] & (0x80 >> (k / 2)))
                        set(kCellX[i] + k, kCellY[i] + r, kBlack);
        return s;
    }
    // Rows 0..228, above the strip the playhead is drawn in.
    static Screen above_strip(const Screen &s) {
        return Screen(s.begin(), s.begin() + 229 * kWidth);
    }

    // The reference takes the firmware's table and step clock as they stand (between two
    // ticks), and the frames the codec then plays must follow it, past those already queued.
    void expect_sound_follows_reference(double seconds, double gain = 1.0) {
        bring_up::run_to_main_flow(board);
        ReferenceSequencer ref;
        for (unsigned k = 0; k < 16; ++k)
            ref.tracks[k] = track(k);
        ref.ticks_left = board.memory().read16(bring_up::firmware(board).ticks);
        ref.step = board.memory().read8(bring_up::firmware(board).slot_number);
        const unsigned queued = board.iis().tx_count() / 2;
        board.clear_audio_out();
        board.run_for(seconds);
        const auto &out = board.dac_out();
        ASSERT_GT(out.size(), queued + size_t(seconds * 15000));
        size_t sounding = 0;
        for (size_t i = queued; i < out.size(); ++i) {
            const int16_t expected = int16_t(std::lround(ref.tick(bank) * gain));
            ASSERT_EQ(out[i].left, expected) << "frame " << i << ", step " << ref.step;
            ASSERT_EQ(out[i].right, expected) << "frame " << i;
            sounding += expected != 0;
        }
        sounded = sounding;
    }
    TrackRecord track(unsigned k) {
        const uint32_t at = bring_up::track_address(board, k);
        TrackRecord t;
        t.saddr = board.memory().read32(at + contract::kTrackSaddr);
        t.eaddr = board.memory().read32(at + contract::kTrackEaddr);
        t.caddr = board.memory().read32(at + contract::kTrackCaddr);
        t.on = board.memory().read8(at + contract::kTrackOn);
        t.playing = board.memory().read8(at + contract::kTrackPlaying);
        t.loop = board.memory().read8(at + contract::kTrackLoop);
        board.memory().read(at + contract::kTrackSlot, t.slot.data(), kSteps);
        return t;
    }
    uint8_t flag() { return board.memory().read8(bring_up::firmware(board).flag); }

    Board board;
    AssetSet assets;
    std::vector<uint8_t> font;
    SampleBank bank;
    size_t sounded = 0;
};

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
    // The menu reads the held key as its choice 2, the volume; key 9 then sets 36.
    board.input().release_key(2, board.seconds());
    board.run_for(0.3);
    tap(9);
    EXPECT_EQ(board.codec().state().volume, 63 - 36);
    wait_pause(1.0);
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

// The bar in row 235: its first column, or -1 when there is none; every other pixel white.
int bar_start(const Screen &s) {
    int first = -1, count = 0;
    for (unsigned x = 0; x < kWidth; ++x) {
        const uint8_t v = s[235 * kWidth + x];
        if (v == kBlack) {
            if (first < 0)
                first = int(x);
            ++count;
        } else if (v != kWhite) {
            return -2;
        }
    }
    return count == 11 ? first : -2;
}

TEST_F(SequencerTest, ThePlayheadFollowsTheStepsAndOverflowsAtPosition32) {
    to_performance_screen();
    // The bar is redrawn every other idle turn of the loop, not in step with the panel's
    // frames: sample until it is whole, then it shows this position or the one before.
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
    const std::string wav = ::testing::TempDir() + "vorn_recording_input.wav";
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
