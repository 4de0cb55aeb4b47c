#include "board/audio/wav_source.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include <samplerate.h>
#include <sndfile.h>

#include "board/audio/audio_error.h"

namespace vorn {

namespace {

// Well above 16-bit noise within the pass band; the best sinc converter is several times
// slower for no audible gain at these rates.
constexpr int kConverter = SRC_SINC_MEDIUM_QUALITY;
constexpr sf_count_t kReadFrames = 4096;

struct SndfileCloser {
    void operator()(SNDFILE *file) const { sf_close(file); }
};

// What a header's frame count may reserve at once: the count is the file's word, not its size.
constexpr size_t kReserveFrames = size_t(1) << 20;

// The file as interleaved stereo floats at its own rate (full scale +-1), up to `limit`
// frames (0: all of it) of the rate the caller wants.
std::vector<float> read_stereo(const std::string &path, int &rate, unsigned frame_rate,
                               uint64_t limit) {
    std::optional<UserFile> checked;
    try {
        checked.emplace(path, kSoundFile);
    } catch (const UserFileError &e) {
        throw AudioFileError(e.what());
    }
    SF_INFO info{};
    // The descriptor stays ours: closed after the file, on every way out.
    std::unique_ptr<SNDFILE, SndfileCloser> file(
        sf_open_fd(checked->fd(), SFM_READ, &info, SF_FALSE));
    if (!file)
        throw AudioFileError(path + ": cannot read: " + one_line_reason(sf_strerror(nullptr)));
    if (info.channels < 1 || info.samplerate < 1)
        throw AudioFileError(path + ": cannot read: no channels or no frame rate");
    rate = info.samplerate;
    // Enough of the file's own frames for `limit` converted ones, with the converter's reach.
    const double ratio = double(frame_rate) / double(rate);
    if (unsigned(rate) != frame_rate && !src_is_valid_ratio(ratio))
        throw AudioFileError(path + ": cannot convert from " + std::to_string(rate) + " to " +
                             std::to_string(frame_rate) + " frames a second");
    const uint64_t wanted =
        limit ? uint64_t(std::ceil(double(limit) / ratio + 64.0 / std::min(ratio, 1.0) + 64))
              : UINT64_MAX;

    const size_t channels = size_t(info.channels);
    std::vector<float> block(size_t(kReadFrames) * channels);
    std::vector<float> stereo;
    if (info.frames > 0)
        stereo.reserve(size_t(std::min<uint64_t>({uint64_t(info.frames), wanted, kReserveFrames})) *
                       2);
    for (uint64_t read = 0; read < wanted;) {
        const sf_count_t got = sf_readf_float(
            file.get(), block.data(), sf_count_t(std::min<uint64_t>(kReadFrames, wanted - read)));
        if (got <= 0)
            break;
        read += uint64_t(got);
        for (sf_count_t i = 0; i < got; ++i) {
            const float *frame = &block[size_t(i) * channels];
            stereo.push_back(frame[0]);
            stereo.push_back(channels > 1 ? frame[1] : frame[0]);
        }
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        throw AudioFileError(path + ": cannot read: " + one_line_reason(sf_strerror(file.get())));
    if (stereo.empty())
        throw AudioFileError(path + ": cannot read: no frames");
    return stereo;
}

std::vector<float> resample(const std::string &path, const std::vector<float> &in, int from,
                            unsigned to) {
    const double ratio = double(to) / double(from);
    if (!src_is_valid_ratio(ratio))
        throw AudioFileError(path + ": cannot convert from " + std::to_string(from) + " to " +
                             std::to_string(to) + " frames a second");
    const long in_frames = long(in.size() / 2);
    std::vector<float> out(size_t(std::ceil(double(in_frames) * ratio) + 16) * 2);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = in_frames;
    data.data_out = out.data();
    data.output_frames = long(out.size() / 2);
    data.src_ratio = ratio;
    if (const int error = src_simple(&data, kConverter, 2))
        throw AudioFileError(path + ": cannot convert: " + src_strerror(error));
    out.resize(size_t(data.output_frames_gen) * 2);
    return out;
}

// Clipped before rounding: lrint of a value beyond `long` is unspecified (LONG_MIN on x86,
// which turned a huge positive sample into full-scale negative). NaN is silence.
int16_t to_sample(float x) {
    if (std::isnan(x))
        return 0;
    return int16_t(std::lrint(std::clamp(double(x) * 32768.0, -32768.0, 32767.0)));
}

} // namespace

std::vector<int16_t> load_frames(const std::string &path, unsigned frame_rate,
                                 uint64_t max_frames) {
    if (frame_rate == 0)
        throw AudioFileError(path + ": cannot read: a frame rate of 0");
    int rate = 0;
    std::vector<float> stereo = read_stereo(path, rate, frame_rate, max_frames);
    if (unsigned(rate) != frame_rate)
        stereo = resample(path, stereo, rate, frame_rate);
    if (max_frames && stereo.size() / 2 > max_frames)
        stereo.resize(size_t(max_frames) * 2);
    if (stereo.empty())
        throw AudioFileError(path + ": cannot read: no frames after conversion");
    std::vector<int16_t> samples(stereo.size());
    for (size_t i = 0; i < stereo.size(); ++i)
        samples[i] = to_sample(stereo[i]);
    return samples;
}

WavSource::WavSource(const std::string &path, unsigned frame_rate, bool loop)
    : samples_(load_frames(path, frame_rate)), loop_(loop) {}

std::pair<int16_t, int16_t> WavSource::next() {
    if (position_ >= samples_.size()) {
        if (!loop_)
            return {0, 0};
        position_ = 0;
    }
    const std::pair<int16_t, int16_t> frame{samples_[position_], samples_[position_ + 1]};
    position_ += 2;
    return frame;
}

} // namespace vorn
