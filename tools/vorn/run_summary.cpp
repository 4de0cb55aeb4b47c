#include "tools/vorn/run_summary.h"

#include <algorithm>
#include <cstdio>

namespace vorn {

std::string run_summary(double board_seconds, double run_seconds, double host_seconds) {
    char line[160];
    std::string text;
    std::snprintf(line, sizeof line, "vorn: the board ran %.1f s of emulated time from power-up\n",
                  board_seconds);
    text += line;
    // Tenths: what the first line shows.
    const bool all_of_it = board_seconds - run_seconds < 0.05;
    const double speed = run_seconds / std::max(host_seconds, 1e-9);
    char part[64] = "that";
    if (!all_of_it)
        std::snprintf(part, sizeof part, "its last %.1f s", run_seconds);
    std::snprintf(line, sizeof line, "vorn: %s took %.1f s on this computer: %.1f times %s\n", part,
                  host_seconds, speed,
                  speed >= 1 ? "as fast as real time" : "real time (slower than the board)");
    text += line;
    return text;
}

} // namespace vorn
