// Sounds made up on the spot for the codec's input, besides a tone: white noise, and a sine
// sweeping up over and over. Deterministic, so that runs repeat.
#pragma once

#include <cstdint>
#include <utility>

namespace vorn {

class NoiseSource {
  public:
    // `amplitude` a fraction of full scale (0..1); throws std::invalid_argument outside it.
    explicit NoiseSource(double amplitude, uint64_t seed = 1);
    std::pair<int16_t, int16_t> next();

  private:
    double amplitude_;
    uint64_t state_;
};

class SweepSource {
  public:
    // From `low_hz` up to `high_hz` (at most half the frame rate) in `period_s`, then again.
    // Throws std::invalid_argument for frequencies out of order or range, or a bad amplitude.
    SweepSource(double low_hz, double high_hz, double period_s, double amplitude,
                unsigned frame_rate);
    std::pair<int16_t, int16_t> next();

  private:
    double low_, high_, period_frames_, amplitude_, rate_;
    double phase_ = 0; // cycles, kept in [0, 1)
    uint64_t frame_ = 0;
};

} // namespace vorn
