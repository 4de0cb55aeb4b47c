/*
 * Advances the board in slices of emulated time until the end time, a stop or a fault, and keeps
 * the figures for its speed. A turn of the loop tests for a fault, a stop and the end, asks
 * before_slice for an earlier cut, runs the slice and then sleeps off any lead over the wall
 * clock. The hooks may move the board's time, so the loop reads its clock afresh instead of adding
 * up slice lengths.
 */
#include "tools/vorn/run_loop.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "tools/vorn/stop_signals.h"

namespace vorn {

namespace {
constexpr double kShortestSlice = 1e-6; // emulated seconds: 64 cycles at 64 MHz
}

void window_start_up(FrontFace &board) {
    if (!board.firmware().holds())
        return;
    try {
        board.boot_firmware();
    } catch (const std::runtime_error &) {
        if (!board.fatal()) // the firmware's fatal error is the run's to show
            throw;
    }
}

RunLoop::End RunLoop::run() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto pace_start = start;
    double pace_emulated_start = board_.seconds();
    held_seconds_ = held_in_run_ = 0;
    emulated_seconds_ = 0;
    jumped_ = false;
    End result = End::Reached;
    for (;;) {
        if (board_.fault()) {
            result = End::Faulted;
            break;
        }
        if (stop_signal() != 0 || (stop_requested && stop_requested())) {
            result = End::Stopped;
            break;
        }
        const double now = board_.seconds();
        if (now >= end)
            break;
        double until = std::min(end, now + slice);
        // A time already past counts as now: the slice is skipped and the loop comes round again.
        if (before_slice)
            until = std::min(until, std::max(before_slice(), now));
        // Asked again so that a stop raised inside before_slice ends the run without another
        // slice.
        if (stop_requested && stop_requested()) {
            result = End::Stopped;
            break;
        }
        if (until > now) {
            // A slice shorter than a cycle would not move the board on.
            until = std::max(until, std::min(end, now + kShortestSlice));
            const double from = board_.seconds(); // before_slice may have loaded a snapshot
            const RunResult r = run_slice ? run_slice(until - now) : board_.run_for(until - now);
            emulated_seconds_ += board_.seconds() - from;
            if (r == RunResult::Faulted) {
                result = End::Faulted;
                break;
            }
        }
        if (restart_pacing_) {
            restart_pacing_ = false;
            pace_start = Clock::now();
            pace_emulated_start = board_.seconds();
            held_seconds_ = 0;
        }
        if (real_time) {
            // At speed 2, 1.0 emulated second is due after 0.5 host seconds; with 0.4 elapsed, 0.1
            // of it held, the lead is 0.5 - 0.3 = 0.2 s.
            const double ahead =
                (board_.seconds() - pace_emulated_start) / speed -
                (std::chrono::duration<double>(Clock::now() - pace_start).count() - held_seconds_);
            if (ahead > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
        }
    }
    host_seconds_ =
        std::max(0.0, std::chrono::duration<double>(Clock::now() - start).count() - held_in_run_);
    return result;
}

} // namespace vorn
