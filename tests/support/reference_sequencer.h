// The host's model of the sequencer's tick over the samples a test placed: tests run it beside
// the firmware and compare what both send.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "support/firmware_fixture.h"

namespace vorn::testing {

using soak::mix_output;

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

// The tick as the host computes it (tools/vorn/soak/reference_tick.h), from the state the
// firmware starts with, reading the samples a test placed; `flag` the position it publishes.
struct ReferenceSequencer : soak::SequencerState {
    unsigned flag = 0;

    ReferenceSequencer() {
        ticks_left = kTicksPerStep - 1;
        step = kSteps - 1;
    }
    int16_t tick(const SampleBank &bank) {
        const int16_t out =
            soak::reference_tick(*this, [&](uint32_t address) { return bank.ch0(address); });
        flag = kSteps - step;
        return out;
    }
};

} // namespace vorn::testing
