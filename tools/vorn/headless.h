// The run without a window: the console on the terminal, the sound into a WAV file, the
// scenario played and the screenshots asked for, as fast as the host allows (or in real time).
#pragma once

#include <string>

#include "tools/vorn/run_options.h"
#include "tools/vorn/scenario/scenario.h"
#include "tools/vorn/session.h"
#include "tools/vorn/snapshots.h"

namespace vorn {

constexpr int kExitScenarioFailed = 1, kExitOutputFailed = 1, kExitBoardFault = 2,
              kExitFirmwareFatal = 3;

// Returns the process's exit status: 0 when the run ended as planned, 1 when the scenario
// failed or an output could not be written (Session::output_error, left to the caller to
// print), 2 on a board fault, 3 as soon as the firmware enters its fatal-error loop (reported
// on stderr in one line). `saved`: the snapshot of --load-state, already read (see
// read_run); without it the run reads that file itself.
int run_headless(Session &session, const RunOptions &options, const Scenario &scenario,
                 const SavedRun *saved = nullptr);

// "vorn: firmware fatal error: MESSAGE (CAUSE)", the line printed for a fatal error.
std::string fatal_error_line(const FirmwareFatal &fatal);

} // namespace vorn
