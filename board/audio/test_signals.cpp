/*
 * Produces 16-bit test frames on demand from state each source carries between calls. NoiseSource
 * steps its generator twice a frame, so left and right are separate draws; SweepSource advances a
 * phase and a frame count and puts one sine on both channels.
 */
#include "board/audio/test_signals.h"

#include <cmath>
#include <stdexcept>

namespace vorn {

namespace {

void check_amplitude(double amplitude) {
    // Negated so that NaN, which fails both comparisons, is refused as well.
    if (!(amplitude >= 0 && amplitude <= 1))
        throw std::invalid_argument("amplitude must be 0..1");
}

int16_t sample(double v) {
    return int16_t(std::lround(v * 32767));
}

} // namespace

NoiseSource::NoiseSource(double amplitude, uint64_t seed)
    : amplitude_(amplitude), state_(seed ? seed : 1) {
    check_amplitude(amplitude);
}

std::pair<int16_t, int16_t> NoiseSource::next() {
    // A 64-bit linear congruential generator; its top bits are white enough for a test input.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // The top 24 bits make a fraction in [0, 1), stretched to [-1, 1): 2^23 gives 0.
    const double left = double(state_ >> 40) / double(1 << 24) * 2 - 1;
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    const double right = double(state_ >> 40) / double(1 << 24) * 2 - 1;
    return {sample(amplitude_ * left), sample(amplitude_ * right)};
}

SweepSource::SweepSource(double low_hz, double high_hz, double period_s, double amplitude,
                         unsigned frame_rate)
    : low_(low_hz), high_(high_hz), period_frames_(period_s * frame_rate), amplitude_(amplitude),
      rate_(frame_rate) {
    check_amplitude(amplitude);
    if (!(low_hz > 0 && low_hz < high_hz && high_hz <= frame_rate / 2.0))
        throw std::invalid_argument("a sweep goes up from above 0 Hz to at most half the rate");
    if (!(period_s > 0))
        throw std::invalid_argument("a sweep's period must be more than 0 s");
}

std::pair<int16_t, int16_t> SweepSource::next() {
    const double at = std::fmod(double(frame_), period_frames_) / period_frames_;
    const double hz = low_ + at * (high_ - low_);
    // The phase is accumulated, not computed from the time, so the wave does not jump as the
    // frequency moves or the sweep restarts.
    const int16_t s = sample(amplitude_ * std::sin(2 * M_PI * phase_));
    phase_ += hz / rate_;
    phase_ -= std::floor(phase_);
    ++frame_;
    return {s, s};
}

} // namespace vorn
