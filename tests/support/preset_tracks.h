// The track table as the firmware must hold it at start: the thirteen preset samples, three
// empty tracks, and the preset patterns, written out from the sequencer's documentation.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "support/firmware_fixture.h"

namespace vorn::testing {

struct PresetTrack {
    uint32_t saddr;  // 0 for an empty track
    uint32_t length; // bytes
    uint8_t loop;
    std::initializer_list<unsigned> steps; // steps set in the pattern
};

inline const std::array<PresetTrack, kTracks> kPresetTracks = {{
    /*  0 */ {0x0c400000, 59280, 1, {16, 19}},
    /*  1 */ {0x0c420000, 61308, 1, {8, 11, 24, 27}},
    /*  2 */ {0x0c440000, 62672, 1, {0, 3}},
    /*  3 */ {0, 0, 0, {}},
    /*  4 */ {0x0c460000, 68216, 1, {0, 22}},
    /*  5 */ {0x0c480000, 68032, 1, {3, 19}},
    /*  6 */ {0x0c4a0000, 65896, 1, {6, 12, 16}},
    /*  7 */ {0, 0, 0, {}},
    /*  8 */ {0x0c4c0000, 70448, 0, {}},
    /*  9 */ {0x0c4e0000, 4920, 1, {2, 6, 10, 14, 18, 22, 26, 30}},
    /* 10 */ {0x0c500000, 34892, 1, {2, 6, 10, 14, 18, 22, 26, 30}},
    /* 11 */ {0, 0, 0, {}},
    /* 12 */ {0x0c520000, 18248, 1, {0, 4, 8, 12, 16, 20, 24, 28}},
    /* 13 */ {0x0c540000, 10144, 1, {1, 9, 17, 25}},
    /* 14 */ {0x0c560000, 17460, 1, {4, 12, 20, 28}},
    /* 15 */ {0x0c580000, 342276, 0, {0, 8, 16, 24}},
}};

// The record a preset row describes: silent, never started.
inline TrackRecord preset_record(const PresetTrack &preset) {
    TrackRecord t;
    t.saddr = preset.saddr;
    t.eaddr = preset.saddr == 0 ? 0 : preset.saddr + preset.length;
    t.loop = preset.loop;
    for (unsigned s : preset.steps)
        t.slot[s] = 1;
    return t;
}

inline std::array<TrackRecord, kTracks> preset_table() {
    std::array<TrackRecord, kTracks> table;
    for (unsigned k = 0; k < kTracks; ++k)
        table[k] = preset_record(kPresetTracks[k]);
    return table;
}

} // namespace vorn::testing
