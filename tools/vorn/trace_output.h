// `vorn run --trace FILE.vcd`: the board's lines from power-up (or --trace-from) to the end
// of the run (or --trace-to), paused where a scenario stops it.
#pragma once

#include "board/trace/board_trace.h"
#include "tools/vorn/run_options.h"
#include "tools/vorn/scenario/scenario.h"

namespace vorn {

TraceOptions trace_options(const RunOptions &run, const Scenario &played);

} // namespace vorn
