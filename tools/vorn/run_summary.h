// The lines a run ends with: how much emulated time the board ran, and how long that took.
#pragma once

#include <string>

namespace vorn {

// `board_seconds`: the board's time from power-up at the end; `run_seconds` of it were run
// in `host_seconds` of this computer's time (the rest, if any, before the run started).
// `jumped`: the run went back to a snapshot, so it ran `run_seconds` in all, some of them
// twice over.
std::string run_summary(double board_seconds, double run_seconds, double host_seconds,
                        bool jumped = false);

} // namespace vorn
