#include "tools/vorn/session.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "board/assets/asset_loader.h"
#include "board/audio/tone_source.h"
#include "board/audio/wav_source.h"

namespace vorn {

namespace {

// The four screens by the names users give them, in the order of the asset set.
constexpr const char *kScreenNames[4] = {"inicio", "menu", "instrucciones", "grabando"};

unsigned screen_index(const std::string &spec) {
    const size_t eq = spec.find('=');
    const std::string name = spec.substr(0, eq);
    for (unsigned i = 0; i < 4; ++i)
        if (eq != std::string::npos && name == kScreenNames[i])
            return i;
    throw std::invalid_argument("--screen " + spec +
                                ": expected NAME=FILE with NAME one of inicio, menu, "
                                "instrucciones, grabando");
}

unsigned sample_track(const std::string &spec) {
    const size_t eq = spec.find('=');
    const std::string n = spec.substr(0, eq == std::string::npos ? 0 : eq);
    unsigned track = 16;
    if (!n.empty() && n.size() <= 2 && n.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        track = unsigned(std::strtoul(n.c_str(), nullptr, n.size() == 1 ? 16 : 10));
    if (eq == std::string::npos || track > 15 || spec.size() == eq + 1)
        throw std::invalid_argument("--sample " + spec +
                                    ": expected TRACK=FILE with TRACK 0..15 (or 0..F)");
    return track;
}

// The asset set: the generated one, with the user's own files in place of any of its parts.
AssetSet asset_set(const SessionOptions &opt) {
    AssetSet set = default_assets(opt.assets);
    for (const std::string &s : opt.screens)
        set.screens[screen_index(s)] = s.substr(s.find('=') + 1);
    for (const std::string &s : opt.samples)
        set.samples[sample_track(s)] = s.substr(s.find('=') + 1);
    return set;
}

} // namespace

Session::Session(const SessionOptions &options) : options_(options) {
    BoardOptions board_options;
    board_options.image = options.image;
    board_options.capture_audio = false;
    board_options.echo_log = options.verbose;
    board_options.echo_console = options.echo_console;
    board_ = std::make_unique<Board>(board_options);
    load_assets(board_->memory(), asset_set(options));

    std::function<std::pair<int16_t, int16_t>()> input;
    if (!options.input.empty()) {
        auto source = std::make_shared<WavSource>(options.input, kCodecFrameRate, /*loop*/ true);
        input = [source] { return source->next(); };
    } else if (options.input_tone > 0) {
        auto source = std::make_shared<ToneSource>(options.input_tone, 0.5, kCodecFrameRate);
        input = [source] { return source->next(); };
    }
    if (input)
        board_->codec().set_input(input);
    board_->on_audio_frame = [this](const AudioFrame &frame) {
        if (wav_) {
            wav_->write(frame.left, frame.right);
            ++captured_frames_;
        }
        if (on_sound)
            on_sound(frame);
    };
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
