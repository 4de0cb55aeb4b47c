/*
 * Builds the two closing lines of a run: the board's time from power-up, then how long the run's
 * share of it took and at what pace.
 */
#include "tools/vorn/run_summary.h"

#include <algorithm>
#include <cstdio>

namespace vorn {

std::string run_summary(double board_seconds, double run_seconds, double host_seconds,
                        bool jumped) {
    char line[160];
    std::string text;
    std::snprintf(line, sizeof line, "vorn: the board ran %.1f s of emulated time from power-up\n",
                  board_seconds);
    text += line;
    // Tenths: what the first line shows.
    const bool all_of_it = board_seconds - run_seconds < 0.05;
    // The floor keeps a run that took no measurable host time from dividing by zero.
    const double speed = run_seconds / std::max(host_seconds, 1e-9);
    char part[64] = "that";
    if (jumped)
        std::snprintf(part, sizeof part, "running %.1f s in all, going back to snapshots,",
                      run_seconds);
    else if (!all_of_it)
        std::snprintf(part, sizeof part, "its last %.1f s", run_seconds);
    // The speed as shown: tenths of real time, or a percentage below it.
    char pace[64];
    // From 0.95 on, one decimal rounds to 1.0 or more; a speed of 0.94 reads as 94% instead.
    if (speed >= 0.95)
        std::snprintf(pace, sizeof pace, "%.1f times as fast as real time", speed);
    else
        std::snprintf(pace, sizeof pace, "at %.0f%% of real time", 100 * speed);
    std::snprintf(line, sizeof line, "vorn: %s took %.1f s on this computer, %s\n", part,
                  host_seconds, pace);
    text += line;
    return text;
}

} // namespace vorn
