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
    // Assignments run in option order, so a screen or track given twice keeps the last file.
    for (const std::string &s : opt.screens)
        set.screens[screen_of_option(s)] = file_of_option(s);
    for (const std::string &s : opt.samples)
        set.samples[track_of_option(s)] = file_of_option(s);
    return set;
}

// A source's frames as a feed; the source goes with the feed and its copies.
template <typename Source, typename... Args> SoundFeed feed_of(Args &&...args) {
    auto source = std::make_shared<Source>(std::forward<Args>(args)...);
    return [source] { return source->next(); };
}

// The frames of a sound from its start; none for silence.
SoundFeed sound_feed(const InputSound &sound) {
    // Half full scale: loud enough to record, with room for the sweep's and noise's peaks.
    constexpr double kLevel = 0.5;
    switch (sound.kind) {
    case InputSound::Kind::Silence:
        break;
    case InputSound::Kind::Tone:
        return feed_of<ToneSource>(sound.hz, kLevel, kCodecFrameRate);
    case InputSound::Kind::Noise:
        return feed_of<NoiseSource>(kLevel);
    case InputSound::Kind::Sweep:
        return feed_of<SweepSource>(50, sound.hz, 2.0, kLevel, kCodecFrameRate);
    case InputSound::Kind::File:
        return feed_of<WavSource>(sound.file, kCodecFrameRate, /*loop*/ true);
    }
    return {};
}

} // namespace

Session::Session(const SessionOptions &options) : options_(options) {
    BoardOptions board_options;
    board_options.image = options.image;
    board_options.flash = options.flash;
    board_options.capture_audio = false;
    board_options.echo_log = options.verbose;
    board_options.echo_console = options.echo_console;
    board_options.eeprom = options.eeprom;
    board_options.rtc_power_on = options.rtc_power_on;
    board_options.alignment = options.unaligned == "fault"  ? AlignmentCheck::Fault
                              : options.unaligned == "warn" ? AlignmentCheck::Warn
                                                            : AlignmentCheck::Off;
    board_ = std::make_unique<FrontFace>(board_options);
    if (const FlashFile *flash = board_->parts().flash_file(); flash && flash->read_only())
        std::fprintf(stderr,
                     "vorn: %s is read-only: what the firmware programs into the flash "
                     "stays in memory for this run\n",
                     flash->path().c_str());
    // Powered up from the flash nothing is loaded: what the program needs is in the flash.
    if (!options.image.empty())
        board_->load_assets(asset_set(options));
    if (board_->eeprom_read_only())
        std::fprintf(stderr, "vorn: %s is read-only: the EEPROM's writes last this run only\n",
                     options.eeprom.c_str());
    // Called from inside the CPU's hooks: the run ends at the next slice.
    board_->on_file_error([this](const std::string &failure) { output_failed(failure); });

    if (!options.input.empty())
        set_input({InputSound::Kind::File, 0, options.input});
    else if (options.input_tone > 0)
        set_input({InputSound::Kind::Tone, options.input_tone, ""});
    board_->on_audio_frame([this](const AudioFrame &frame) {
        capture_frame(frame);
        if (on_sound)
            on_sound(frame);
    });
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
    use_input(sound, sound_feed(sound));
}

void Session::use_input(const InputSound &sound, SoundFeed feed) {
    input_ = sound;
    input_frames_ = 0;
    SoundFeed counted;
    if (feed)
        counted = [this, feed = std::move(feed)] {
            ++input_frames_;
            return feed();
        };
    board_->set_sound_input(std::move(counted));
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
    // With `out` as "vorn-out", "shots/a.png" becomes vorn-out/shots/a.png, and the shots
    // directory is created too.
    const std::filesystem::path full = std::filesystem::path(options_.out) / path;
    std::filesystem::create_directories(full.parent_path());
    return full.string();
}

void Session::start_capture(const std::string &path) {
    // Closing first completes the old file and lists it in written_ before wav_path_ is replaced.
    stop_capture();
    wav_ = std::make_unique<WavSink>(path, kCodecFrameRate);
    wav_path_ = path;
}

std::string Session::stop_capture() {
    if (!wav_)
        return "";
    wav_->close();
    wav_.reset();
    // Reached only if close() succeeded, so a WAV that failed to close is not listed.
    written_.push_back(wav_path_);
    return wav_path_;
}

void Session::screenshot(const std::string &path, unsigned scale) {
    board_->panel().write_png(path, scale);
    written_.push_back(path);
}

void Session::save_state(StateWriter &out) const {
    // load_state() reads these fields in the same order and with the same types; change both
    // together. The capture's path and frame count are stored even without a capture, as "" and 0,
    // so the layout is fixed.
    out.u32(uint32_t(input_.kind));
    out.f64(input_.hz);
    out.text(input_.file);
    out.u64(input_frames_);
    out.boolean(wav_ != nullptr);
    out.text(wav_ ? wav_path_ : std::string());
    out.u64(wav_ ? wav_->frames() : 0);
    out.u64(captured_frames_);
}

SessionPlace Session::read_place(StateReader &in) {
    SessionPlace place;
    place.input.kind =
        InputSound::Kind(in.below(uint32_t(InputSound::Kind::File) + 1, "input kind"));
    place.input.hz = in.f64();
    place.input.file = in.text();
    place.input_frames = in.u64();
    place.capturing = in.boolean();
    place.capture_file = in.text();
    place.capture_frames = in.u64();
    place.captured = in.u64();
    // The sources are deterministic: played again up to where they were.
    place.feed = sound_feed(place.input);
    if (place.feed)
        for (uint64_t i = 0; i < place.input_frames; ++i)
            place.feed();
    return place;
}

void Session::resume(const SessionPlace &place, const std::string &capture_path,
                     const std::function<void(const std::string &)> &warn) {
    use_input(place.input, place.feed);
    input_frames_ = place.input_frames;
    if (place.capturing)
        resume_capture(place.capture_file, place.capture_frames,
                       capture_path.empty() ? place.capture_file : capture_path, warn);
    else if (!capture_path.empty())
        start_capture(capture_path);
    captured_frames_ = place.captured;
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
    try {
        start_capture(into);
    } catch (const std::exception &) {
        if (same) // the capture so far back where it was
            fs::rename(source, into, error);
        throw;
    }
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
