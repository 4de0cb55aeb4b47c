/*
 * Refuses options whose times lie behind the snapshot a run goes on from, by comparing them one
 * after another with its time and throwing at the first that fails.
 */
#include "tools/vorn/run_times.h"

#include <cstdio>
#include <stdexcept>

#include "tools/vorn/run_loop.h"

namespace vorn {

namespace {

// Three significant digits: 12.345 becomes "12.3 s".
std::string run_time_text(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", s);
    return text;
}

} // namespace

void check_times_after_snapshot(const RunOptions &options, double start,
                                const std::string &snapshot) {
    const std::string when = snapshot + "'s time, " + run_time_text(start) +
                             " from power-up (times count from power-up)";
    const std::string behind = " is before " + when;
    // The end must lie beyond the snapshot's time, while a screenshot or a saved state may fall
    // right on it: with a snapshot at 5 s, --seconds 5 is refused and a screenshot at 5 passes.
    // Zero means that no end was given.
    if (options.seconds > 0 && options.seconds <= start + kReached)
        throw std::invalid_argument("--seconds " + run_time_text(options.seconds) +
                                    ", the run's end, is not after " + when);
    const auto check_shots = [&](const std::vector<Screenshot> &shots, const char *option) {
        for (const Screenshot &shot : shots)
            if (shot.at < start - kReached)
                throw std::invalid_argument(std::string(option) + " " + shot.name + " at " +
                                            run_time_text(shot.at) + behind);
    };
    check_shots(options.screenshots, "--screenshot");
    check_shots(options.window_shots, "--window-shot");
    for (const TimedSnapshot &save : options.snapshots.save)
        if (save.at < start - kReached)
            throw std::invalid_argument("--save-state " + save.file + " at " +
                                        run_time_text(save.at) + behind);
    // A trace_to of 0 stands for the run's end, so it is not compared.
    if (!options.trace.empty() && options.trace_to > 0 && options.trace_to <= start + kReached)
        throw std::invalid_argument("--trace-to " + run_time_text(options.trace_to) +
                                    " is not after " + when);
}

} // namespace vorn
