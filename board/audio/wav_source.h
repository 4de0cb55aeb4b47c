// A sound file read as the codec's input: any format libsndfile reads, made stereo (mono
// duplicated, beyond two channels the first two), resampled to the wanted frame rate with
// libsamplerate and converted to 16-bit samples with clipping. The whole file is converted
// when opened, so next() costs nothing during a run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "board/core/user_file.h"

namespace vorn {

// A RIFF WAV's sizes are 32 bits; no sound a run takes (a sample, the codec's input) is longer.
inline constexpr FileLimit kSoundFile{"a sound file", uint64_t(1) << 32};

// The file at `frame_rate`, interleaved left, right: the whole of it, or its first
// `max_frames` frames (the rest is not read). Throws AudioFileError naming the file if it is
// missing, not a regular file, larger than kSoundFile, unreadable, malformed or holds no
// frames.
std::vector<int16_t> load_frames(const std::string &path, unsigned frame_rate,
                                 uint64_t max_frames = 0);

class WavSource {
  public:
    // Throws AudioFileError as load_frames does.
    WavSource(const std::string &path, unsigned frame_rate, bool loop = false);

    // The next frame (left, right); after the last, silence, or the first again with loop.
    std::pair<int16_t, int16_t> next();
    // Length after conversion.
    uint64_t frames() const { return samples_.size() / 2; }

  private:
    std::vector<int16_t> samples_;
    size_t position_ = 0; // in samples
    bool loop_;
};

} // namespace vorn
