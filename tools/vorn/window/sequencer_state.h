// The sequencer's state as the window shows it, read from the firmware's own track table and
// step counter through the firmware contract, and the sound each key's track plays: the preset
// kit's, the user's file, nothing, or a recording.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "board/front_face.h"
#include "board/firmware_contract.h"
#include "tools/vorn/session.h"

namespace vorn::window {

struct TrackState {
    uint32_t saddr = 0;
    bool on = false, playing = false, loop = false;
    std::array<bool, contract::kSteps> steps{}; // steps set in the pattern

    // The tick mixes a track only while both are set.
    bool sounding() const { return on && playing; }
    // A loop track waiting for a set step.
    bool armed() const { return on && !playing; }
    bool operator==(const TrackState &) const = default;
};

// What is heard: the codec's volume (DATA0's code and mute bit, as the firmware set them) and
// whether the tick runs (the left pushbutton's pause and the menus stop it).
struct PlayState {
    uint8_t volume_code = 0; // 0: no attenuation, see Uda1341::volume_gain
    bool muted = false;
    bool tick_running = false;
    bool operator==(const PlayState &) const = default;
};

// The pane's line about it: "volume -12 dB  playing", "volume muted  paused".
std::string play_text(const PlayState &play);

struct SequencerState {
    std::array<TrackState, contract::kTracks> tracks{};
    unsigned step = 0; // the step the tick is in, 0..31
    PlayState play;
    bool operator==(const SequencerState &) const = default;
};

// Reads the table with plain memory reads and the codec's and interrupt controller's state as
// they are: nothing the firmware could notice. Call it only
// between the engine's runs. nullopt for an image that is not Vorn's.
std::optional<SequencerState> read_sequencer(FrontFace &board);

// Per track, the name of the sound that the session put in its slot: the preset kit's, or the
// base name of the user's --sample file; "empty" for the tracks without a slot.
using SoundNames = std::array<std::string, contract::kTracks>;
SoundNames loaded_sounds(const SessionOptions &options);

// What a key plays now: its loaded sound, or "recorded" once its track points elsewhere.
struct KeySound {
    std::string name;
    bool loop = false;
    bool operator==(const KeySound &) const = default;
};
KeySound key_sound(const SoundNames &loaded, unsigned track, const TrackState &state);

} // namespace vorn::window
