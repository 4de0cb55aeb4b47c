// The thirteen preset sounds, tuned to the preset patterns: at 8 steps a second a step is a
// sixteenth note at 120 beats a minute, in A minor. Each function renders `frames` frames at
// the tick's rate and leaves the sound decayed to silence before the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/assets/synth.h"

namespace vorn::assets {

constexpr double kStepSeconds = 0.125;

Signal kick(size_t frames);
Signal snare(size_t frames);
Signal clap(size_t frames);
Signal closed_hat(size_t frames);
Signal open_hat(size_t frames);
Signal low_tom(size_t frames);
Signal high_tom(size_t frames);
Signal congas(size_t frames); // a four-hit figure
Signal cowbell(size_t frames);
Signal crash(size_t frames);
Signal bass(size_t frames);       // a four-note riff
Signal chord_stab(size_t frames); // with its own echoes
Signal phrase(size_t frames);     // the melodic one-shot

// The sound of a preset track at its level, exactly as long as the track's slot. Throws
// std::out_of_range for an empty track.
Signal preset_sound(unsigned track);
// The same as raw frames, the bytes of trackNN.raw.
std::vector<uint8_t> preset_sample(unsigned track);

} // namespace vorn::assets
