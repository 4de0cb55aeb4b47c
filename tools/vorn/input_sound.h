// What the codec's input carries during a run: nothing, a tone, noise, a sweep, or a file.
#pragma once

#include <string>

namespace vorn {

struct InputSound {
    enum class Kind { Silence, Tone, Noise, Sweep, File } kind = Kind::Silence;
    double hz = 0;    // Tone: its frequency; Sweep: the top one
    std::string file; // File (looped)
};

} // namespace vorn
