// The whole firmware from power-up, played as a user would: the board with the preset
// samples and screens loaded, what the screen must show (the bitmaps, and the performance
// screen drawn here from the font), and the sound against a reference sequencer.
#pragma once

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
#include "board/board.h"
#include "board/bring_up.h"
#include "support/checked_board.h"
#include "support/preset_tracks.h"
#include "support/reference_sequencer.h"

namespace vorn::testing {

constexpr unsigned kWidth = 320, kHeight = 240;
constexpr uint8_t kBlack = 15, kWhite = 0;
constexpr uint16_t kCellX[16] = {32, 112, 192, 272, 32, 112, 192, 272,
                                 32, 112, 192, 272, 32, 112, 192, 272};
constexpr uint16_t kCellY[16] = {16,  16,  16,  16,  76,  76,  76,  76,
                                 136, 136, 136, 136, 196, 196, 196, 196};
using Button = Pushbuttons::Button;

inline std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A screen as levels, row after row.
using Screen = std::vector<uint8_t>;

// What a 4-bit BMP shows: rows bottom-up, each index v shown as level 15 - v.
inline Screen bitmap_screen(const std::string &path) {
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

// "" when both screens are equal, else where they first differ and how.
inline std::string screen_difference(const Screen &got, const Screen &want) {
    for (size_t i = 0; i < want.size() && i < got.size(); ++i)
        if (got[i] != want[i])
            return "at (" + std::to_string(i % kWidth) + ", " + std::to_string(i / kWidth) +
                   "): level " + std::to_string(got[i]) + ", not " + std::to_string(want[i]);
    return got.size() == want.size() ? "" : "screens of different sizes";
}

class SequencerTest : public ::testing::Test {
  protected:
    SequencerTest() : board(checked_board(false, /*capture_audio*/ true)) {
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
    // The whole performance screen at rest: the grid, the bar of `position` in rows 229..238
    // drawn into the frame buffer as it lies, row after row, so that x beyond 319 lands at the
    // start of the next row, and the pixels of row 239 that earlier bars left there.
    Screen performance_screen(const std::set<unsigned> &marked, unsigned position,
                              const std::set<unsigned> &row239 = {}) {
        Screen s = grid(marked);
        for (unsigned y = 230; y < 239; ++y)
            for (unsigned x = 0; x < kWidth; ++x)
                s[y * kWidth + x] = kWhite;
        for (unsigned y = 229; y < 239; ++y)
            for (unsigned x = 10 * position; x <= 10 * position + 10; ++x)
                if (y * kWidth + x < s.size())
                    s[y * kWidth + x] = kBlack;
        for (unsigned x : row239)
            s[239 * kWidth + x] = kBlack;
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

// The bar in row 235: its first column, or -1 when there is none; every other pixel white.
inline int bar_start(const Screen &s) {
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

} // namespace vorn::testing
