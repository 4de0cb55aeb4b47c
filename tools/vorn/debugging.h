// `vorn run --gdb PORT` and `--profile`: gdb driving the firmware while the run goes on, and
// where the CPU's cycles went, printed at the end.
//
// The GDB stub runs in a thread of its own and owns the socket; the board stays on the main
// thread. Every request of the stub (registers, memory, breakpoints, a step) is handed to the
// main thread, which serves it while the CPU is halted. A continue lets the run loop go on
// slice by slice, so that the front end's work between slices (scenario, screenshots,
// terminal input, WAV) goes on as without a debugger; a breakpoint, a fault or a Ctrl-C ends
// the continue and the main thread serves requests again, emulated time standing still.
// Clients come one after another: after a detach the firmware runs on by itself until the
// next one connects and the CPU is held for it.
#pragma once

#include <memory>

#include "tools/vorn/run_loop.h"
#include "tools/vorn/run_options.h"
#include "tools/vorn/session.h"

namespace vorn {

class GdbSession;
class Profiler;

class Debugging {
  public:
    // Opens the gdb port (std::runtime_error with a one-line message if it cannot) and starts
    // the profiler, as the options ask; before the first instruction.
    Debugging(Session &session, const RunOptions &options);
    ~Debugging();

    // The CPU waits for gdb at power-up: the firmware's start-up runs under it, not before.
    bool holds_cpu() const { return gdb_ != nullptr; }
    // Hands the loop's slices to the debugger; gdb's kill ends the loop.
    void attach(RunLoop &loop);
    // After the loop: gdb sees the program exit, the session ends, and the notes and the
    // profile are printed (not when quiet, except the profile asked for).
    void finish();

  private:
    bool quiet_;
    std::unique_ptr<GdbSession> gdb_;
    std::unique_ptr<Profiler> profiler_;
};

} // namespace vorn
