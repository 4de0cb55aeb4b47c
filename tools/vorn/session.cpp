#include "tools/vorn/session.h"

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "board/assets/asset_loader.h"
#include "board/audio/test_signals.h"
#include "board/audio/tone_source.h"
#include "board/audio/wav_source.h"
#include "tools/vorn/asset_options.h"

namespace vorn {

namespace {

// The asset set: the generated one, with the user's own files in place of any of its parts.
AssetSet asset_set(const SessionOptions &opt) {
    AssetSet set = default_assets(opt.assets);
    for (const std::string &s : opt.screens)
        set.screens[screen_of_option(s)] = file_of_option(s);
    for (const std::string &s : opt.samples)
        set.samples[track_of_option(s)] = file_of_option(s);
    return set;
}

} // namespace

Session::Session(const SessionOptions &options) : options_(options) {
    BoardOptions board_options;
    board_options.image = options.image;
    board_options.capture_audio = false;
    board_options.echo_log = options.verbose;
    board_options.echo_console = options.echo_console;
    board_options.alignment = options.unaligned == "fault"  ? AlignmentCheck::Fault
                              : options.unaligned == "warn" ? AlignmentCheck::Warn
                                                            : AlignmentCheck::Off;
    board_ = std::make_unique<Board>(board_options);
    load_assets(board_->memory(), asset_set(options));

    if (!options.input.empty())
        set_input({InputSound::Kind::File, 0, options.input});
    else if (options.input_tone > 0)
        set_input({InputSound::Kind::Tone, options.input_tone, ""});
    board_->on_audio_frame = [this](const AudioFrame &frame) {
        capture_frame(frame);
        if (on_sound)
            on_sound(frame);
    };
}

// Called from inside the CPU's hooks, through which nothing may be thrown: a WAV that cannot
// be written is closed with the frames it got, and the run ends at the next slice.
void Session::capture_frame(const AudioFrame &frame) {
    if (!wav_)
        return;
    try {
        wav_->write(frame.left, frame.right);
        ++captured_frames_;
    } catch (const std::exception &e) {
        output_failed(e.what());
        try {
            wav_->close();
        } catch (const std::exception &) {
            // Already said: the first failure is the one the run ends with.
        }
        wav_.reset();
    }
}

void Session::output_failed(const std::string &message) {
    if (output_error_.empty())
        output_error_ = message;
}

void Session::flush_streams() {
    const double now = board_->seconds();
    if (now < streams_flushed_at_ + 1.0)
        return;
    streams_flushed_at_ = now;
    for (const auto &flush : streams_)
        if (const std::string failure = flush(); !failure.empty())
            output_failed(failure);
}

void Session::set_input(const InputSound &sound) {
    input_ = sound;
    input_frames_ = 0;
    // Half full scale: loud enough to record, with room for the sweep's and noise's peaks.
    constexpr double kLevel = 0.5;
    std::function<std::pair<int16_t, int16_t>()> input;
    switch (sound.kind) {
    case InputSound::Kind::Silence:
        break;
    case InputSound::Kind::Tone: {
        auto source = std::make_shared<ToneSource>(sound.hz, kLevel, kCodecFrameRate);
        input = [this, source] {
            ++input_frames_;
            return source->next();
        };
        break;
    }
    case InputSound::Kind::Noise: {
        auto source = std::make_shared<NoiseSource>(kLevel);
        input = [this, source] {
            ++input_frames_;
            return source->next();
        };
        break;
    }
    case InputSound::Kind::Sweep: {
        auto source = std::make_shared<SweepSource>(50, sound.hz, 2.0, kLevel, kCodecFrameRate);
        input = [this, source] {
            ++input_frames_;
            return source->next();
        };
        break;
    }
    case InputSound::Kind::File: {
        auto source = std::make_shared<WavSource>(sound.file, kCodecFrameRate, /*loop*/ true);
        input = [this, source] {
            ++input_frames_;
            return source->next();
        };
        break;
    }
    }
    input_source_ = input;
    board_->codec().set_input(std::move(input));
}

Session::~Session() {
    try {
        stop_capture();
    } catch (const std::exception &) {
        // Nothing to report to from a destructor; callers that care stop the capture first.
    }
}

std::string Session::output_path(const std::string &name) const {
    const std::filesystem::path path(name);
    if (path.is_absolute())
        return name;
    const std::filesystem::path full = std::filesystem::path(options_.out) / path;
    std::filesystem::create_directories(full.parent_path());
    return full.string();
}

void Session::start_capture(const std::string &path) {
    stop_capture();
    wav_ = std::make_unique<WavSink>(path, kCodecFrameRate);
    wav_path_ = path;
}

std::string Session::stop_capture() {
    if (!wav_)
        return "";
    wav_->close();
    wav_.reset();
    written_.push_back(wav_path_);
    return wav_path_;
}

void Session::screenshot(const std::string &path, unsigned scale) {
    board_->panel().write_png(path, scale);
    written_.push_back(path);
}

void Session::save_state(StateWriter &out) const {
    out.u32(uint32_t(input_.kind));
    out.f64(input_.hz);
    out.text(input_.file);
    out.u64(input_frames_);
    out.boolean(wav_ != nullptr);
    out.text(wav_ ? wav_path_ : std::string());
    out.u64(wav_ ? wav_->frames() : 0);
    out.u64(captured_frames_);
}

void Session::load_state(StateReader &in, const std::string &capture_path,
                         const std::function<void(const std::string &)> &warn) {
    InputSound sound;
    sound.kind = InputSound::Kind(in.below(uint32_t(InputSound::Kind::File) + 1, "input kind"));
    sound.hz = in.f64();
    sound.file = in.text();
    const uint64_t input_frames = in.u64();
    const bool capturing = in.boolean();
    const std::string saved_path = in.text();
    const uint64_t frames = in.u64();
    const uint64_t captured = in.u64();
    // The sources are deterministic: played again up to where they were.
    set_input(sound);
    if (input_source_)
        for (uint64_t i = 0; i < input_frames; ++i)
            input_source_();
    input_frames_ = input_frames;
    if (capturing)
        resume_capture(saved_path, frames, capture_path.empty() ? saved_path : capture_path, warn);
    else if (!capture_path.empty())
        start_capture(capture_path);
    captured_frames_ = captured;
}

// The first `frames` frames of the file `from` into a new capture at `into` (the same file
// or another), which then goes on.
void Session::resume_capture(const std::string &from, uint64_t frames, const std::string &into,
                             const std::function<void(const std::string &)> &warn) {
    namespace fs = std::filesystem;
    // A capture under way (a load in the middle of a run) is closed first, whole on disk.
    if (wav_) {
        wav_->close();
        wav_.reset();
    }
    std::string source = from;
    std::error_code error;
    const bool same =
        fs::exists(from, error) && fs::exists(into, error) && fs::equivalent(from, into, error);
    if (same) {
        source = into + ".before-load";
        fs::rename(into, source, error);
        if (error)
            throw std::runtime_error(into +
                                     ": cannot set the capture so far aside: " + error.message());
    }
    start_capture(into);
    SF_INFO info{};
    SNDFILE *file = frames ? sf_open(source.c_str(), SFM_READ, &info) : nullptr;
    uint64_t copied = 0;
    if (file && info.channels == 2) {
        std::vector<int16_t> block(2 * 4096);
        while (copied < frames) {
            const sf_count_t want = sf_count_t(std::min<uint64_t>(frames - copied, 4096));
            const sf_count_t got = sf_readf_short(file, block.data(), want);
            for (sf_count_t i = 0; i < got; ++i)
                wav_->write(block[2 * i], block[2 * i + 1]);
            copied += uint64_t(got);
            if (got < want)
                break;
        }
    }
    if (file)
        sf_close(file);
    if (same)
        fs::remove(source, error);
    if (copied < frames && warn)
        warn("the capture so far (" + std::to_string(frames) + " frames in " + from +
             ") is gone; " + into + " starts at the snapshot's time");
}

void write_output(Session &session, const std::function<void()> &write) {
    try {
        write();
    } catch (const std::exception &e) {
        session.output_failed(e.what());
    }
}

} // namespace vorn
