// The sequencer's tick as the host computes it from the track table: the step clock, the
// loop tracks started on the first tick of a step whose pattern has it, one frame's first
// channel of every sounding track, a quarter of the sum clamped to 16 bits. Written from the
// tick's behaviour, for checking the firmware's against it (the soak, and the tests beside the
// firmware).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "board/firmware_contract.h"

namespace vorn::soak {

using contract::kSteps;
using contract::kTracks;
constexpr unsigned kTicksPerStep = 2000;
constexpr uint32_t kFrameBytes = 4;

// What the tick sends for a sum of samples: a quarter of it (rounded towards minus infinity),
// clamped to the 16-bit range.
inline int16_t mix_output(int64_t sum) {
    return int16_t(std::clamp<int64_t>(sum >> 2, INT16_MIN, INT16_MAX));
}

struct Track {
    uint32_t saddr = 0, eaddr = 0, caddr = 0;
    uint8_t on = 0, playing = 0, loop = 0;
    std::array<uint8_t, kSteps> slot{};
    bool operator==(const Track &) const = default;
};

// A record of the table as the firmware lays it out (the contract's offsets).
using contract::kTrackRecordSize;
inline Track decode_track(const uint8_t *raw) {
    using namespace contract;
    Track t;
    std::memcpy(&t.saddr, raw + kTrackSaddr, 4);
    std::memcpy(&t.eaddr, raw + kTrackEaddr, 4);
    std::memcpy(&t.caddr, raw + kTrackCaddr, 4);
    t.on = raw[kTrackOn];
    t.playing = raw[kTrackPlaying];
    t.loop = raw[kTrackLoop];
    std::memcpy(t.slot.data(), raw + kTrackSlot, kSteps);
    return t;
}

// The record's fields written back, the rest of its bytes left as they are.
inline void encode_track(const Track &t, uint8_t *raw) {
    using namespace contract;
    std::memcpy(raw + kTrackSaddr, &t.saddr, 4);
    std::memcpy(raw + kTrackEaddr, &t.eaddr, 4);
    std::memcpy(raw + kTrackCaddr, &t.caddr, 4);
    raw[kTrackOn] = t.on;
    raw[kTrackPlaying] = t.playing;
    raw[kTrackLoop] = t.loop;
    std::memcpy(raw + kTrackSlot, t.slot.data(), kSteps);
}

struct SequencerState {
    std::array<Track, kTracks> tracks;
    unsigned ticks_left = 0; // ticks of the current step still to come
    unsigned step = 0;       // counts down; the position shown is kSteps - step
    bool operator==(const SequencerState &) const = default;
};

// One tick: updates `s` and returns the sample sent to both channels. `sample_at(address)`
// gives the first channel of the frame at an address.
template <typename SampleAt> int16_t reference_tick(SequencerState &s, SampleAt &&sample_at) {
    if (s.ticks_left == 0) {
        s.ticks_left = kTicksPerStep - 1;
        s.step = s.step == 0 ? kSteps - 1 : s.step - 1;
    } else {
        --s.ticks_left;
    }
    const bool step_begins = s.ticks_left == kTicksPerStep - 1;
    int64_t sum = 0;
    for (Track &t : s.tracks) {
        if (step_begins && t.on && t.loop && t.slot[s.step]) {
            t.playing = 1;
            t.caddr = t.saddr;
        }
        if (!t.on || !t.playing)
            continue;
        if (t.caddr < t.eaddr) {
            sum += sample_at(t.caddr);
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

} // namespace vorn::soak
