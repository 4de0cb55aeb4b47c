#include "tools/vorn/session.h"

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
        if (wav_) {
            wav_->write(frame.left, frame.right);
            ++captured_frames_;
        }
        if (on_sound)
            on_sound(frame);
    };
}

void Session::set_input(const InputSound &sound) {
    // Half full scale: loud enough to record, with room for the sweep's and noise's peaks.
    constexpr double kLevel = 0.5;
    std::function<std::pair<int16_t, int16_t>()> input;
    switch (sound.kind) {
    case InputSound::Kind::Silence:
        break;
    case InputSound::Kind::Tone: {
        auto source = std::make_shared<ToneSource>(sound.hz, kLevel, kCodecFrameRate);
        input = [source] { return source->next(); };
        break;
    }
    case InputSound::Kind::Noise: {
        auto source = std::make_shared<NoiseSource>(kLevel);
        input = [source] { return source->next(); };
        break;
    }
    case InputSound::Kind::Sweep: {
        auto source = std::make_shared<SweepSource>(50, sound.hz, 2.0, kLevel, kCodecFrameRate);
        input = [source] { return source->next(); };
        break;
    }
    case InputSound::Kind::File: {
        auto source = std::make_shared<WavSource>(sound.file, kCodecFrameRate, /*loop*/ true);
        input = [source] { return source->next(); };
        break;
    }
    }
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

} // namespace vorn
