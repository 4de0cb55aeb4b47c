// The codec's output frames written to a 16-bit PCM stereo WAV file as they arrive.
//
// Frames are buffered and written in blocks; libsndfile rewrites the header after each block,
// so a run that ends without close() (a crash, a kill) still leaves a valid file holding all
// but the last block. close() writes the rest and finalises the header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>

namespace vorn {

class WavSink {
  public:
    // Throws AudioFileError naming the file if it cannot be created.
    WavSink(const std::string &path, unsigned frame_rate);
    ~WavSink();
    WavSink(const WavSink &) = delete;
    WavSink &operator=(const WavSink &) = delete;

    // Throws AudioFileError if the file is closed or a block cannot be written.
    void write(int16_t left, int16_t right);
    uint64_t frames() const { return frames_; }
    // Writes what is buffered and closes the file; later calls do nothing.
    void close();

  private:
    void flush();

    std::string path_;
    SNDFILE *file_ = nullptr;
    std::vector<int16_t> buffer_; // interleaved, left first
    uint64_t frames_ = 0;
};

} // namespace vorn
