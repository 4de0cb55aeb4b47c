/*
 * Generates a sine by stepping a phase, counted in cycles, by a fixed amount each frame. The
 * constructor checks its arguments and derives the step and the scale; next() uses the phase, then
 * advances it.
 */
#include "board/audio/tone_source.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vorn {

ToneSource::ToneSource(double frequency, double amplitude, unsigned frame_rate) {
    if (frame_rate == 0)
        throw std::invalid_argument("tone: a frame rate of 0");
    if (!(frequency >= 0 && frequency <= frame_rate / 2.0))
        throw std::invalid_argument("tone: frequency outside 0 to half the frame rate");
    if (!(amplitude >= 0 && amplitude <= 1))
        throw std::invalid_argument("tone: amplitude outside 0 to 1");
    step_ = frequency / frame_rate;
    amplitude_ = amplitude * 32767.0;
}

std::pair<int16_t, int16_t> ToneSource::next() {
    const auto sample = int16_t(std::lrint(amplitude_ * std::sin(2 * std::numbers::pi * phase_)));
    // Wrapping keeps the phase exact enough over hours of frames.
    phase_ += step_;
    // One subtraction is enough, as the step is at most 0.5.
    if (phase_ >= 1)
        phase_ -= 1;
    return {sample, sample};
}

} // namespace vorn
