// The sequencer's tick as the host computes it from the track table: the step clock, the
// loop tracks started on the first tick of a step whose pattern has it, one frame's first
// channel of every sounding track, a quarter of the sum clamped to 16 bits. Written from the
// tick's behaviour, for checking the firmware's against it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace vorn::soak {

constexpr unsigned kTracks = 16, kSteps = 32, kTicksPerStep = 2000;
constexpr uint32_t kFrameBytes = 4;

struct Track {
    uint32_t saddr = 0, eaddr = 0, caddr = 0;
    uint8_t on = 0, playing = 0, loop = 0;
    std::array<uint8_t, kSteps> slot{};
    bool operator==(const Track &) const = default;
};

// The 48-byte record: three pointers, on, playing, loop, the 32 steps.
constexpr uint32_t kTrackRecordSize = 48;
inline Track decode_track(const uint8_t *raw) {
    Track t;
    std::memcpy(&t.saddr, raw + 0, 4);
    std::memcpy(&t.eaddr, raw + 4, 4);
    std::memcpy(&t.caddr, raw + 8, 4);
    t.on = raw[12];
    t.playing = raw[13];
    t.loop = raw[14];
    std::memcpy(t.slot.data(), raw + 15, kSteps);
    return t;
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
    return int16_t(std::clamp<int64_t>(sum >> 2, INT16_MIN, INT16_MAX));
}

} // namespace vorn::soak
