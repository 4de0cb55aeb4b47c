// The run without a window: the console on the terminal, the sound into a WAV file, the
// scenario played and the screenshots asked for, as fast as the host allows (or in real time).
#pragma once

#include "tools/vorn/run_options.h"
#include "tools/vorn/scenario/scenario.h"
#include "tools/vorn/session.h"

namespace vorn {

// Returns the process's exit status: 0 when the run ended as planned, 1 when the scenario
// failed, 2 on a board fault.
int run_headless(Session &session, const RunOptions &options, const Scenario &scenario);

} // namespace vorn
