// The host's audio files: the WAV sink read back with libsndfile, sound files of other rates,
// channel counts and sample formats read as the codec's input, their errors, and the tone.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "board/audio/audio_error.h"
#include "board/audio/tone_source.h"
#include "board/audio/wav_sink.h"
#include "board/audio/wav_source.h"
#include "support/files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kCodecRate = 15625;

using Frames = std::vector<std::pair<int16_t, int16_t>>;

class AudioIoTest : public ::testing::Test {
  protected:
    std::string file(const std::string &name) const { return (dir / name).string(); }

    // Written with libsndfile alone, so the code under test plays no part in the fixture.
    template <typename T>
    std::string make(const std::string &name, int format, int rate, int channels,
                     const std::vector<T> &samples) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        const std::string path = file(name);
        SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        const sf_count_t n = sf_count_t(samples.size()) / channels;
        if constexpr (std::is_same_v<T, float>)
            EXPECT_EQ(sf_writef_float(f, samples.data(), n), n);
        else
            EXPECT_EQ(sf_writef_short(f, samples.data(), n), n);
        sf_close(f);
        return path;
    }

    const testing::TestDirectory scratch{"vorn-audio"};
    const fs::path dir = scratch.path();
};

std::vector<short> sine(double frequency, double amplitude, int rate, int frames) {
    std::vector<short> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[size_t(i)] = short(
            std::lrint(amplitude * 32767 * std::sin(2 * std::numbers::pi * frequency * i / rate)));
    return s;
}

Frames drain(WavSource &source, size_t n) {
    Frames f;
    for (size_t i = 0; i < n; ++i)
        f.push_back(source.next());
    return f;
}

// Rising zero crossings of the left channel over [begin, end).
int rising_crossings(const Frames &f, size_t begin, size_t end) {
    int n = 0;
    for (size_t i = begin + 1; i < end; ++i)
        n += f[i - 1].first < 0 && f[i].first >= 0;
    return n;
}

double rms(const Frames &f, size_t begin, size_t end) {
    double sum = 0;
    for (size_t i = begin; i < end; ++i)
        sum += double(f[i].first) * f[i].first;
    return std::sqrt(sum / double(end - begin));
}

// --- WavSink -------------------------------------------------------------------------------

TEST_F(AudioIoTest, SinkWritesSixteenBitStereoAtTheRateGiven) {
    // More frames than one block, so both the block writes and the final partial one count;
    // the extremes and -1 catch sign and byte-order slips.
    Frames written = {{0, 0}, {32767, -32768}, {-1, 1}, {0x1234, -0x1234}};
    for (int i = 0; i < 10000; ++i)
        written.emplace_back(int16_t(i * 7 - 30000), int16_t(30000 - i * 5));
    const std::string path = file("out.wav");
    {
        WavSink sink(path, kCodecRate);
        for (const auto &[l, r] : written)
            sink.write(l, r);
        EXPECT_EQ(sink.frames(), written.size());
        sink.close();
    }

    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, int(kCodecRate));
    EXPECT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, sf_count_t(written.size()));
    std::vector<short> back(written.size() * 2);
    EXPECT_EQ(sf_readf_short(f, back.data(), info.frames), info.frames);
    sf_close(f);
    for (size_t i = 0; i < written.size(); ++i) {
        ASSERT_EQ(back[2 * i], written[i].first) << "frame " << i;
        ASSERT_EQ(back[2 * i + 1], written[i].second) << "frame " << i;
    }
}

// The sizes a strict reader trusts, read from the RIFF header by hand: the RIFF size (the file
// less its first 8 bytes) and the "data" chunk's size, or -1 without one.
std::pair<int64_t, int64_t> riff_sizes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    auto u32 = [&](size_t at) {
        return int64_t(b[at]) | int64_t(b[at + 1]) << 8 | int64_t(b[at + 2]) << 16 |
               int64_t(b[at + 3]) << 24;
    };
    if (b.size() < 12)
        return {-1, -1};
    for (size_t at = 12; at + 8 <= b.size(); at += 8 + size_t((u32(at + 4) + 1) & ~1)) {
        if (std::string(b.begin() + long(at), b.begin() + long(at) + 4) == "data")
            return {u32(4), u32(at + 4)};
    }
    return {u32(4), -1};
}

TEST_F(AudioIoTest, SinkFileIsValidBeforeCloseAndAfterTheDestructor) {
    // 4 bytes a frame; the data chunk runs to the end of the file.
    const std::string path = file("out.wav");
    const int64_t kWritten = 20000;
    auto check = [&](int64_t at_least) {
        const int64_t file_size = int64_t(fs::file_size(path));
        const auto [riff, data] = riff_sizes(path);
        EXPECT_EQ(riff, file_size - 8);
        EXPECT_EQ(data % 4, 0);
        EXPECT_GE(data, at_least * 4);
        EXPECT_LE(data, kWritten * 4);
        // The header before the samples is the file less its data.
        EXPECT_LT(file_size - data, 100);

        SF_INFO info{};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.frames * 4, data);
        std::vector<short> s(size_t(info.frames) * 2);
        ASSERT_EQ(sf_readf_short(f, s.data(), info.frames), info.frames);
        sf_close(f);
        for (sf_count_t i = 0; i < info.frames; ++i)
            ASSERT_EQ(s[size_t(2 * i)], short(i)) << "frame " << i;
    };
    {
        WavSink sink(path, kCodecRate);
        for (int64_t i = 0; i < kWritten; ++i)
            sink.write(int16_t(i), 0);
        // A run killed here leaves a file a strict reader takes, with most of the frames.
        check(1);
    }
    check(kWritten);
}

TEST_F(AudioIoTest, SinkCloseTwiceAndWriteAfterClose) {
    const std::string path = file("out.wav");
    WavSink sink(path, kCodecRate);
    sink.write(5, -5);
    sink.close();
    EXPECT_NO_THROW(sink.close());
    EXPECT_THROW(sink.write(1, 1), AudioFileError);
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.frames, 1);
    sf_close(f);
}

TEST_F(AudioIoTest, SinkThatCannotCreateItsFileNamesIt) {
    const std::string path = file("no-such-dir/out.wav");
    try {
        WavSink sink(path, kCodecRate);
        FAIL() << "opened " << path;
    } catch (const AudioFileError &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_GT(message.size(), path.size() + 10) << "no reason given: " << message;
    }
}

// --- WavSource -----------------------------------------------------------------------------

TEST_F(AudioIoTest, SourceAtTheCodecRateGivesTheSamplesExactly) {
    // Lossless containers at the codec's rate: no resampling, every sample as stored.
    const std::vector<short> stored = {0, 1, -1, 32767, -32768, 1000, -1000, 0x5A5A};
    const Frames expected = {{0, 1}, {-1, 32767}, {-32768, 1000}, {-1000, 0x5A5A}};
    const std::pair<const char *, int> formats[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const auto &[name, format] : formats) {
        SCOPED_TRACE(name);
        WavSource source(make(name, format, kCodecRate, 2, stored), kCodecRate);
        EXPECT_EQ(source.frames(), expected.size());
        EXPECT_EQ(drain(source, expected.size()), expected);
        EXPECT_EQ(drain(source, 3), (Frames{{0, 0}, {0, 0}, {0, 0}})) << "silence after the end";
    }
}

TEST_F(AudioIoTest, SourceMakesStereoFromOtherChannelCounts) {
    // Mono is duplicated; of three channels the first two are kept.
    WavSource mono(make("mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kCodecRate, 1,
                        std::vector<short>{7, -300, 32767}),
                   kCodecRate);
    EXPECT_EQ(drain(mono, 3), (Frames{{7, 7}, {-300, -300}, {32767, 32767}}));

    WavSource three(make("three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kCodecRate, 3,
                         std::vector<short>{1, 2, 3, -4, -5, -6}),
                    kCodecRate);
    EXPECT_EQ(three.frames(), 2u);
    EXPECT_EQ(drain(three, 2), (Frames{{1, 2}, {-4, -5}}));
}

TEST_F(AudioIoTest, SourceScalesOtherSampleFormatsAndClips) {
    // 8-bit: multiples of 256 survive the trip through 8 bits unchanged.
    WavSource u8(make("u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, kCodecRate, 2,
                      std::vector<short>{-32768, 32512, -256, 256}),
                 kCodecRate);
    EXPECT_EQ(drain(u8, 2), (Frames{{-32768, 32512}, {-256, 256}}));

    // Float: full scale is 1.0 = 32768, so 1.0 itself and anything beyond clip.
    WavSource fl(make("float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kCodecRate, 2,
                      std::vector<float>{0.5f, -0.25f, 1.0f, -1.0f, 1.5f, -2.0f}),
                 kCodecRate);
    EXPECT_EQ(drain(fl, 3), (Frames{{16384, -8192}, {32767, -32768}, {32767, -32768}}));
}

TEST_F(AudioIoTest, SourceLoopsFromTheStart) {
    WavSource source(make("loop.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kCodecRate, 2,
                          std::vector<short>{1, -1, 2, -2, 3, -3}),
                     kCodecRate, true);
    EXPECT_EQ(drain(source, 7),
              (Frames{{1, -1}, {2, -2}, {3, -3}, {1, -1}, {2, -2}, {3, -3}, {1, -1}}));
}

struct RateCase {
    int rate;
    double frequency;
};

TEST_F(AudioIoTest, SourceResamplesKeepingLengthPitchAndLevel) {
    // One second of a sine at amplitude 0.5, mono: one second at the codec's rate, with the
    // same number of cycles and the same RMS (0.5 * 32767 / sqrt 2 = 11585).
    const RateCase cases[] = {{44100, 1000}, {48000, 3000}, {8000, 440}, {22050, 2500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz file, " + std::to_string(c.frequency) + " Hz");
        WavSource source(make("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.rate, 1,
                              sine(c.frequency, 0.5, c.rate, c.rate)),
                         kCodecRate);
        EXPECT_NEAR(double(source.frames()), kCodecRate, 2);
        const Frames out = drain(source, source.frames());
        // Away from the ends, where the converter's filter runs into the silence around.
        const size_t begin = 200, end = out.size() - 200;
        const double seconds = double(end - begin) / kCodecRate;
        EXPECT_NEAR(rising_crossings(out, begin, end), c.frequency * seconds, 1.5);
        EXPECT_NEAR(rms(out, begin, end), 11585, 11585 * 0.01);
        for (size_t i = begin; i < end; ++i)
            ASSERT_EQ(out[i].first, out[i].second) << "frame " << i;
    }
}

TEST_F(AudioIoTest, SourceFiltersWhatTheCodecRateCannotCarry) {
    // 10 kHz is above the codec rate's 7812.5 Hz limit: a converter without its low-pass
    // would fold it down to 5625 Hz at full level; it must all but vanish instead.
    WavSource source(make("high.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1,
                          sine(10000, 0.5, 44100, 44100)),
                     kCodecRate);
    const Frames out = drain(source, source.frames());
    EXPECT_LT(rms(out, 200, out.size() - 200), 11585 * 0.01);
}

TEST_F(AudioIoTest, LoadFramesInterleavesAndResamples) {
    const std::string mono = make("mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1,
                                  std::vector<short>{100, -200, 300});
    EXPECT_EQ(load_frames(mono, 16000), (std::vector<int16_t>{100, 100, -200, -200, 300, 300}));

    // Half a second at 44100 is 8000 frames at the presets' 16000, two samples each.
    const std::string cd =
        make("cd.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, sine(500, 0.5, 44100, 22050));
    EXPECT_NEAR(double(load_frames(cd, 16000).size()), 16000, 4);
}

// --- Errors --------------------------------------------------------------------------------

TEST_F(AudioIoTest, UnreadableFilesGiveOneLineNamingTheFile) {
    const std::string missing = file("missing.wav");

    const std::string text = file("notes.wav");
    std::ofstream(text) << "these are not samples\nat all\n";

    const std::string zero_bytes = file("zero.wav");
    std::ofstream{zero_bytes};

    const std::string empty =
        make("empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, std::vector<short>{});

    // The RIFF header cut inside its format chunk (which alone is 8 + 16 bytes after "WAVE").
    const std::string truncated = file("truncated.wav");
    {
        const std::string whole = make("whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                                       std::vector<short>(200, 1000));
        std::ifstream in(whole, std::ios::binary);
        std::vector<char> bytes(24);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        std::ofstream(truncated, std::ios::binary).write(bytes.data(), 24);
    }

    for (const std::string &path : {missing, text, zero_bytes, empty, truncated}) {
        SCOPED_TRACE(path);
        for (int use = 0; use < 2; ++use) {
            try {
                if (use == 0)
                    WavSource source(path, kCodecRate);
                else
                    load_frames(path, 16000);
                ADD_FAILURE() << "read " << path;
            } catch (const AudioFileError &e) {
                const std::string message = e.what();
                EXPECT_EQ(message.rfind(path, 0), 0u) << message;
                EXPECT_EQ(message.find('\n'), std::string::npos) << message;
                EXPECT_GT(message.size(), path.size() + 10) << "no reason given: " << message;
            }
        }
    }
}

// --- ToneSource ----------------------------------------------------------------------------

struct ToneCase {
    double frequency, amplitude;
    unsigned rate;
};

TEST(ToneSourceTest, FrequencyAndAmplitude) {
    // Over one second: `frequency` rising crossings, RMS amplitude * 32767 / sqrt 2, and a
    // peak no higher than amplitude * 32767.
    const ToneCase cases[] = {{1000, 0.5, 15625}, {440, 1.0, 16000}, {3000, 0.1, 44100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.frequency) + " Hz at " + std::to_string(c.amplitude));
        ToneSource tone(c.frequency, c.amplitude, c.rate);
        Frames out;
        for (unsigned i = 0; i < c.rate; ++i)
            out.push_back(tone.next());
        EXPECT_NEAR(rising_crossings(out, 0, out.size()), c.frequency, 1);
        const double full = c.amplitude * 32767;
        EXPECT_NEAR(rms(out, 0, out.size()), full / std::sqrt(2.0), full * 0.002);
        int peak = 0;
        for (const auto &[l, r] : out) {
            ASSERT_EQ(l, r);
            peak = std::max(peak, std::abs(int(l)));
        }
        EXPECT_LE(peak, int(std::lrint(full)));
        EXPECT_GE(peak, int(full * 0.99));
    }
}

TEST(ToneSourceTest, RejectsSettingsOutOfRange) {
    EXPECT_THROW(ToneSource(1000, 1.5, 15625), std::invalid_argument);
    EXPECT_THROW(ToneSource(1000, -0.1, 15625), std::invalid_argument);
    EXPECT_THROW(ToneSource(9000, 0.5, 15625), std::invalid_argument); // above 7812.5 Hz
    EXPECT_THROW(ToneSource(1000, 0.5, 0), std::invalid_argument);
}

} // namespace
} // namespace vorn
