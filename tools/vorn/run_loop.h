// The run's slices: the board advanced a little emulated time at a time, with what front ends,
// scenarios and the debugger need done between two slices, optionally paced to the wall clock.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>

#include "board/front_face.h"

namespace vorn {

// Slack for "the run has reached this time": run_for lands on whole cycles.
inline constexpr double kReached = 1e-6;

// How the window runs a board, which the replay of a session recorded there follows so that
// the run is cut where the window's was: the firmware's start-up (when the image has the
// firmware's symbols) run first, then slices of kWindowSlice.
constexpr double kWindowSlice = 0.005;
void window_start_up(FrontFace &board);

class RunLoop {
  public:
    static constexpr double kForever = std::numeric_limits<double>::infinity();

    explicit RunLoop(FrontFace &board) : board_(board) {}

    // Longest slice of emulated time; hooks see the board at least this often.
    double slice = 0.01;
    // Emulated seconds from power-up at which the run ends (kForever: until something stops it).
    double end = kForever;
    // Pace to the wall clock: 1 emulated second per host second times `speed`. When a front
    // end paces itself (the window, to its audio device), it leaves this off.
    bool real_time = false;
    double speed = 1.0;

    // Between slices, in this order. `before_slice` returns the emulated time by which the
    // caller needs control again (kForever: none); `stop_requested` ends the run, as does a
    // stop signal (see stop_signals.h).
    std::function<double()> before_slice;
    std::function<bool()> stop_requested;
    // Instead of board.run_for: a debugger holding the CPU decides what runs.
    std::function<RunResult(double seconds)> run_slice;

    // Host time during which the run stood still on purpose (a debugger holding the CPU):
    // the pacing to the wall clock leaves it out instead of catching up on it.
    void hold_pacing(double host_seconds) {
        held_seconds_ += host_seconds;
        held_in_run_ += host_seconds;
    }
    // The pace counts from now on (after the board's time jumped: a snapshot loaded).
    void restart_pacing() { restart_pacing_ = jumped_ = true; }

    enum class End { Reached, Stopped, Faulted };
    // Runs to `end`, a stop or a fault.
    End run();

    // What the last run() ran, for its speed: the host seconds it took, those it stood still
    // on purpose (hold_pacing) left out, and the emulated seconds the board went through,
    // each slice counted once however the board's time jumped between them.
    double host_seconds() const { return host_seconds_; }
    double emulated_seconds() const { return emulated_seconds_; }
    // Whether the board's time jumped in it (restart_pacing: a snapshot loaded).
    bool jumped() const { return jumped_; }

  private:
    FrontFace &board_;
    double host_seconds_ = 0;
    double emulated_seconds_ = 0;
    double held_seconds_ = 0; // since the pace last restarted
    double held_in_run_ = 0;  // since run() began
    bool restart_pacing_ = false;
    bool jumped_ = false;
};

} // namespace vorn
