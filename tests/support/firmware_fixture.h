// A fresh board running the firmware image, set up as the start-up code leaves it for the
// sequencer's tick: MCLK at 64 MHz, the IIS running in polling mode and isr_timer0 in the
// timer-0 vector slot. Tick calls are made one at a time from the monitor's idle loop, and
// every word the firmware writes to the IIS FIFO is kept. Helpers reach the track table,
// the step counters and the sample memory the way the host can: by symbol and by address.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/bring_up.h"
#include "support/checked_board.h"
#include "support/host_call.h"
#include "tools/vorn/soak/reference_tick.h"

namespace vorn::testing {

using namespace bring_up;
using namespace contract;

using soak::kFrameBytes;
using soak::kSteps;
using soak::kTicksPerStep;
using soak::kTracks;
constexpr uint32_t kTimer0Bit = 1u << kTimer0Source;
constexpr uint32_t kINTPND = chip::kIntc.base + InterruptController::INTPND,
                   kI_ISPR = chip::kIntc.base + InterruptController::I_ISPR;

// One record of `tracks`, field by field (the padding byte at the end left out).
using TrackRecord = soak::Track;

} // namespace vorn::testing

namespace vorn::soak {

// Found by the argument's namespace, as GoogleTest prints a record.
inline void PrintTo(const Track &t, std::ostream *os) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "{saddr 0x%08x eaddr 0x%08x caddr 0x%08x on %u playing %u loop %u slot ", t.saddr,
                  t.eaddr, t.caddr, t.on, t.playing, t.loop);
    *os << text;
    for (uint8_t s : t.slot)
        *os << (s ? '1' : '.');
    *os << '}';
}

} // namespace vorn::soak

namespace vorn::testing {

using namespace bring_up;
using namespace contract;

struct Frame {
    int16_t ch0, ch1;
};

// The word the firmware writes to IISFIF for a sample: the int16 sign-extended.
constexpr uint32_t fifo_word(int16_t sample) {
    return uint32_t(int32_t(sample));
}

class FirmwareTest : public ::testing::Test {
  protected:
    FirmwareTest() : board(checked_board(/*bench_scratch*/ true, /*capture_audio*/ true)) {
        prepare_tick(board);
        vorn_ = firmware(board);
        board.iis().fifo_writes.listen([this](uint32_t word) {
            const unsigned count = board.iis().tx_count();
            if (count >= SampleFifo::kDepth)
                ++writes_into_full_fifo;
            fifo_words.push_back(word);
            fifo_counts.push_back(count);
        });
    }

    void TearDown() override {
        EXPECT_FALSE(board.fault().has_value())
            << "board fault: " << (board.fault() ? board.fault()->message : "");
        EXPECT_EQ(writes_into_full_fifo, 0u) << "the firmware wrote into a full transmit FIFO";
    }

    // One call of isr_timer0, taken as the core takes timer 0's request. Returns the words
    // the call wrote to IISFIF. Throws when the handler does not return to the interrupted
    // code, or returns with its request still pending.
    std::vector<uint32_t> tick() {
        const size_t before = fifo_words.size();
        board.raise_interrupt(kTimer0Source);
        if (run_pending_interrupts(board) != RunResult::Returned)
            throw std::runtime_error(
                "isr_timer0 did not return" +
                (board.fault() ? ": " + board.fault()->message : std::string(" in time")));
        if ((board.memory().read32(kINTPND) | board.memory().read32(kI_ISPR)) & kTimer0Bit)
            throw std::runtime_error("isr_timer0 returned without acknowledging timer 0");
        return {fifo_words.begin() + std::ptrdiff_t(before), fifo_words.end()};
    }

    // The track table.
    uint32_t track_address(unsigned k) const { return vorn_.track(k); }
    TrackRecord track(unsigned k) {
        uint8_t raw[kTrackRecordSize];
        board.memory().read(track_address(k), raw, kTrackRecordSize);
        return soak::decode_track(raw);
    }
    void set_track(unsigned k, const TrackRecord &t) {
        const uint32_t at = track_address(k);
        board.memory().write32(at + kTrackSaddr, t.saddr);
        board.memory().write32(at + kTrackEaddr, t.eaddr);
        board.memory().write32(at + kTrackCaddr, t.caddr);
        board.memory().write8(at + kTrackOn, t.on);
        board.memory().write8(at + kTrackPlaying, t.playing);
        board.memory().write8(at + kTrackLoop, t.loop);
        board.memory().write(at + kTrackSlot, t.slot.data(), kSteps);
    }
    void set_on(unsigned k, uint8_t on) { board.memory().write8(track_address(k) + kTrackOn, on); }
    // What a track's key does to start it as a one-shot, in the main loop's order of writes:
    // caddr at the start, then on, then playing.
    void press_start(unsigned k, uint32_t saddr) {
        board.memory().write32(track_address(k) + kTrackCaddr, saddr);
        board.memory().write8(track_address(k) + kTrackOn, 1);
        board.memory().write8(track_address(k) + kTrackPlaying, 1);
    }

    // The step clock and the published position.
    uint8_t flag() { return board.memory().read8(vorn_.flag); }
    uint16_t ticks_left() { return board.memory().read16(vorn_.ticks); }
    uint8_t slot_number() { return board.memory().read8(vorn_.slot_number); }

    // Sample data: writes the frames at `at` and returns the address one past them.
    uint32_t write_frames(uint32_t at, const std::vector<Frame> &frames) {
        std::vector<uint8_t> bytes;
        bytes.reserve(frames.size() * kFrameBytes);
        for (const Frame &f : frames)
            for (int16_t sample : {f.ch0, f.ch1}) {
                bytes.push_back(uint8_t(uint16_t(sample)));
                bytes.push_back(uint8_t(uint16_t(sample) >> 8));
            }
        if (!bytes.empty())
            board.memory().write(at, bytes.data(), uint32_t(bytes.size()));
        return at + uint32_t(bytes.size());
    }
    // Frames in scratch memory, followed by a guard frame that no tick may read.
    std::pair<uint32_t, uint32_t> place_frames(const std::vector<Frame> &frames) {
        const uint32_t at = scratch.take(uint32_t(frames.size() + 1) * kFrameBytes);
        const uint32_t end = write_frames(at, frames);
        write_frames(end, {kGuardFrame});
        return {at, end};
    }
    static constexpr Frame kGuardFrame{0x5A5A, 0x5A5A};

    // Track k as a one-shot track already started over the given frames; returns its record.
    TrackRecord sound_one_shot(unsigned k, const std::vector<Frame> &frames) {
        const auto [saddr, eaddr] = place_frames(frames);
        TrackRecord t;
        t.saddr = saddr;
        t.eaddr = eaddr;
        t.caddr = saddr;
        t.on = t.playing = 1;
        set_track(k, t);
        return t;
    }

    Board board;
    ScratchMemory scratch{board};
    std::vector<uint32_t> fifo_words;  // every word written to IISFIF, in order
    std::vector<unsigned> fifo_counts; // the transmit count just before each of them
    unsigned writes_into_full_fifo = 0;

  private:
    contract::Addresses vorn_;
};

} // namespace vorn::testing
