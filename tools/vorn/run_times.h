// The times a run's options give count from power-up, also in a run that goes on from a
// snapshot: one behind the snapshot's own time could do nothing, so it is refused.
#pragma once

#include <string>

#include "tools/vorn/run_options.h"

namespace vorn {

// Throws std::invalid_argument, one line naming the first option whose time is not after
// `start` (the emulated seconds the snapshot `snapshot` was taken at).
void check_times_after_snapshot(const RunOptions &options, double start,
                                const std::string &snapshot);

} // namespace vorn
