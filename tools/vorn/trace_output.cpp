/*
 * Copies the run's trace settings into the board's trace options, keeping the default end unless a
 * positive one was given.
 */
#include "tools/vorn/trace_output.h"

namespace vorn {

TraceOptions trace_options(const RunOptions &run, const Scenario &played) {
    TraceOptions options;
    options.path = run.trace;
    options.groups = run.trace_signals;
    options.window.from = run.trace_from;
    if (run.trace_to > 0)
        options.window.to = run.trace_to;
    options.paused = played.traces();
    return options;
}

} // namespace vorn
