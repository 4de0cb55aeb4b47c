// A sine on both channels, as the codec's input when no file is given.
#pragma once

#include <cstdint>
#include <utility>

namespace vorn {

class ToneSource {
  public:
    // `amplitude` is a fraction of full scale (0..1, 1 reaching 32767); `frequency` in Hz up to
    // half the frame rate. Throws std::invalid_argument outside those.
    ToneSource(double frequency, double amplitude, unsigned frame_rate);

    // The next frame (left, right), starting at phase 0.
    std::pair<int16_t, int16_t> next();

  private:
    double step_;      // cycles per frame
    double amplitude_; // in sample units
    double phase_ = 0; // cycles, kept in [0, 1)
};

} // namespace vorn
