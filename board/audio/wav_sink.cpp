/*
 * Collects stereo frames in memory and hands them to libsndfile in blocks. write() appends a frame
 * and calls flush() when the block is full; close() writes the remainder and releases the handle,
 * and the destructor calls it too. A null file_ marks the sink as closed.
 */
#include "board/audio/wav_sink.h"

#include "board/audio/audio_error.h"

namespace vorn {

namespace {

constexpr size_t kBlockFrames = 4096; // about a quarter of a second at the codec's rate

} // namespace

WavSink::WavSink(const std::string &path, unsigned frame_rate) : path_(path) {
    if (frame_rate == 0)
        throw AudioFileError(path + ": cannot write: a frame rate of 0");
    SF_INFO info{};
    info.samplerate = int(frame_rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_)
        throw AudioFileError(path + ": cannot write: " + one_line_reason(sf_strerror(nullptr)));
    sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    buffer_.reserve(2 * kBlockFrames);
}

WavSink::~WavSink() {
    try {
        close();
    } catch (const AudioFileError &) {
        // Nowhere to report from a destructor; an explicit close() reports it.
    }
}

void WavSink::write(int16_t left, int16_t right) {
    if (!file_)
        throw AudioFileError(path_ + ": write after close");
    buffer_.push_back(left);
    buffer_.push_back(right);
    // Counts frames accepted, including those still in the buffer.
    ++frames_;
    if (buffer_.size() == 2 * kBlockFrames)
        flush();
}

void WavSink::flush() {
    const sf_count_t n = sf_count_t(buffer_.size() / 2);
    const sf_count_t written = sf_writef_short(file_, buffer_.data(), n);
    // Emptied before the check, so a failed block is dropped and close() does not write it again.
    buffer_.clear();
    if (written != n)
        throw AudioFileError(path_ + ": cannot write: " + one_line_reason(sf_strerror(file_)));
}

void WavSink::close() {
    if (!file_)
        return;
    SNDFILE *file = file_;
    std::string failure;
    if (!buffer_.empty()) {
        const sf_count_t n = sf_count_t(buffer_.size() / 2);
        // The reason is fetched now, while the handle is still open.
        if (sf_writef_short(file, buffer_.data(), n) != n)
            failure = one_line_reason(sf_strerror(file));
        buffer_.clear();
    }
    // Cleared before anything can throw, so a second close(), such as the destructor's, does not
    // close the handle twice.
    file_ = nullptr;
    if (sf_close(file) != 0 && failure.empty())
        failure = "cannot finalise the header";
    if (!failure.empty())
        throw AudioFileError(path_ + ": cannot write: " + failure);
}

} // namespace vorn
