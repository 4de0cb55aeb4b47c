// The window's pace: the audio queue as the clock, or the wall clock without sound.
#include "tools/vorn/window/window_front_end.h"

#include <chrono>
#include <thread>

#include "tools/vorn/window/window_pacing.h"

namespace vorn::window {

double host_now() {
    using Clock = std::chrono::steady_clock;
    static const auto start = Clock::now();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// With sound, the audio queue is the clock; a slice that gave no sound (the IIS stopped)
// is paced to the wall clock instead, so the board never races ahead.
void WindowFrontEnd::pace() {
    const double emulated = board_.seconds(), host = host_now();
    if (audio_) {
        audio_->flush();
        audio_->check();
        const bool silent_slice = audio_->frames_pushed() == frames_at_slice_;
        const double ahead = (emulated - emulated_at_slice_) - (host - host_at_slice_);
        if (silent_slice && ahead > 0 && ahead < 1.0)
            std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
        while (!quit_ && audio_->queued_seconds() > kHighMark) {
            SDL_Delay(1);
            SDL_Event event;
            while (SDL_PollEvent(&event))
                handle(event);
            render_if_due();
            audio_->check();
        }
        frames_at_slice_ = audio_->frames_pushed();
        report_.waited_seconds += host_now() - host;
    }
    emulated_at_slice_ = board_.seconds();
    host_at_slice_ = host_now();
}

} // namespace vorn::window
