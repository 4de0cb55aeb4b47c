// A host model of the sequencer's tick, written from its behaviour: the step clock, the
// starts by pattern, one frame of every sounding track and the quarter of the sum. Tests run
// it beside the firmware and compare what both send.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "support/firmware_fixture.h"

namespace vorn::testing {

// What the tick sends for a sum of samples: a quarter of it (rounded towards minus infinity),
// clamped to the 16-bit range.
inline int16_t mix_output(int64_t sum) {
    return int16_t(std::clamp<int64_t>(sum >> 2, INT16_MIN, INT16_MAX));
}

// The sample data a test put in memory, as the reference reads it.
class SampleBank {
  public:
    void add(uint32_t at, std::vector<Frame> frames) { regions_[at] = std::move(frames); }
    const std::vector<Frame> &frames_at(uint32_t at) const { return regions_.at(at); }

    int16_t ch0(uint32_t address) const {
        auto it = regions_.upper_bound(address);
        if (it != regions_.begin()) {
            --it;
            const uint32_t offset = address - it->first;
            if (offset % kFrameBytes == 0 && offset / kFrameBytes < it->second.size())
                return it->second[offset / kFrameBytes].ch0;
        }
        ADD_FAILURE() << "the reference read outside the placed samples, at " << std::hex
                      << address;
        return 0;
    }

  private:
    std::map<uint32_t, std::vector<Frame>> regions_;
};

// One call of the tick, step by step as it is described: the step clock, the position,
// then each track in order (skipped while off; started if its loop pattern has the step
// that has just begun; one frame's channel 0 added; ended at its last frame), and a quarter
// of the sum, clamped, for both channels.
struct ReferenceSequencer {
    std::array<TrackRecord, kTracks> tracks{};
    unsigned ticks_left = kTicksPerStep - 1;
    unsigned step = kSteps - 1;
    unsigned flag = 0;

    int16_t tick(const SampleBank &bank) {
        if (ticks_left == 0) {
            ticks_left = kTicksPerStep - 1;
            step = step == 0 ? kSteps - 1 : step - 1;
        } else {
            --ticks_left;
        }
        flag = kSteps - step;

        int64_t sum = 0;
        for (TrackRecord &t : tracks) {
            if (!t.on)
                continue;
            if (t.loop && t.slot[step] && ticks_left == kTicksPerStep - 1) {
                t.playing = 1;
                t.caddr = t.saddr;
            }
            if (!t.playing)
                continue;
            if (t.caddr < t.eaddr) {
                sum += bank.ch0(t.caddr);
                t.caddr += kFrameBytes;
            }
            if (t.caddr >= t.eaddr) {
                t.playing = 0;
                if (!t.loop)
                    t.on = 0;
            }
        }
        return mix_output(sum);
    }
};

} // namespace vorn::testing
