// The window's quick snapshot: F5 saves the run into OUT/quick.vorn, F9 goes back to it, each
// said on the status line.
#include "tools/vorn/window/window_front_end.h"

#include <cstdio>
#include <filesystem>

#include "tools/vorn/window/window_pacing.h"

namespace vorn::window {

std::string WindowFrontEnd::quick_snapshot_path() const {
    return session_.output_path("quick.vorn");
}

void WindowFrontEnd::tell(const std::string &message) {
    constexpr double kShownSeconds = 3.0;
    message_ = message;
    message_until_ = host_now() + kShownSeconds;
}

// `format`: a message with the emulated time in it (one %.1f).
void WindowFrontEnd::tell_time(const char *format) {
    char text[64];
    std::snprintf(text, sizeof text, format, board_.seconds());
    tell(text);
}

void WindowFrontEnd::quick_save() {
    const std::string path = quick_snapshot_path();
    try {
        save_run(path, session_, runner);
        tell_time("saved at %.1f s (F9 goes back)");
    } catch (const std::exception &e) {
        tell(std::string("not saved: ") + e.what());
    }
}

void WindowFrontEnd::quick_load() {
    const std::string path = quick_snapshot_path();
    if (!std::filesystem::exists(path)) {
        tell("no quick snapshot yet (F5 saves one)");
        return;
    }
    try {
        load_run(path, session_, runner, "", [this](const std::string &line) { tell(line); });
        after_load();
        tell_time("back at %.1f s");
    } catch (const std::exception &e) {
        // Refused before anything was loaded, or a damaged file: said, and the run goes on.
        tell(std::string("not loaded: ") + e.what());
    }
}

void WindowFrontEnd::after_load() {
    key_holders_.fill(0);
    button_holders_.fill(0);
    mouse_control_.reset();
    if (microphone_)
        board_.set_sound_input([this] { return microphone_->next(); });
    const double now = board_.seconds() - 1e-9;
    while (next_panel_shot_ < panel_shots_.size() && panel_shots_[next_panel_shot_].at < now)
        ++next_panel_shot_;
    while (next_window_shot_ < window_shots_.size() && window_shots_[next_window_shot_].at < now)
        ++next_window_shot_;
    shown_.valid = false; // everything drawn again
    if (loop_)
        loop_->restart_pacing();
    emulated_at_slice_ = board_.seconds();
    host_at_slice_ = host_now();
}

} // namespace vorn::window
