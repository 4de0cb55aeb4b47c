// One headless run from power-up, as `vorn run` makes it (console, scenario runner and WAV
// capture in place), timed on the host.
#pragma once

#include <string>

#include "board/trace/board_trace.h"
#include "tools/vorn/scenario/scenario.h"

namespace vorn::bench {

// Emulated seconds per host second. With a tracefile, the firmware's coverage is kept and
// written at the end, inside the time measured; with a trace, the board's lines are dumped.
double headless_speed(const Scenario &scenario, const std::string &out,
                      const std::string &tracefile = "", const TraceOptions *trace = nullptr);

} // namespace vorn::bench
