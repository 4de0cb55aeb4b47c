// The codec's output frames written to a 16-bit stereo WAV file as they arrive.
#pragma once

#include <cstdint>
#include <string>

#include <sndfile.h>

#include "board/chip/iis.h"

namespace vorn {

class WavWriter {
  public:
    // Throws std::runtime_error naming the file if it cannot be created.
    WavWriter(const std::string &path, int frame_rate);
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    void write(const AudioFrame &frame);
    uint64_t frames() const { return frames_; }

  private:
    SNDFILE *file_ = nullptr;
    uint64_t frames_ = 0;
};

} // namespace vorn
