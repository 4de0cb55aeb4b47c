/*
 * Owns a libsndfile handle from construction to destruction and appends one stereo frame per call.
 */
#include "tools/vorn/wav_writer.h"

#include <stdexcept>

namespace vorn {

WavWriter::WavWriter(const std::string &path, int frame_rate) {
    SF_INFO info{};
    info.samplerate = frame_rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, a null argument fetches the error of the failed open.
    if (!file_)
        throw std::runtime_error(path + ": cannot write: " + sf_strerror(nullptr));
}

WavWriter::~WavWriter() {
    if (file_)
        sf_close(file_);
}

void WavWriter::write(const AudioFrame &frame) {
    const short samples[2] = {frame.left, frame.right};
    sf_writef_short(file_, samples, 1);
    ++frames_;
}

} // namespace vorn
