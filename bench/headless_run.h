// One headless run from power-up, as `vorn run` makes it (console, scenario runner and WAV
// capture in place), timed on the host.
#pragma once

#include <string>

#include "tools/vorn/scenario/scenario.h"

namespace vorn::bench {

// Emulated seconds per host second. With a tracefile, the firmware's coverage is kept and
// written at the end, inside the time measured.
double headless_speed(const Scenario &scenario, const std::string &out,
                      const std::string &tracefile = "");

} // namespace vorn::bench
