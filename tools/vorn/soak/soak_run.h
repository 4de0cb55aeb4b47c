// A soak: the firmware from power-up played by a restless user for a long emulated time,
// its invariants checked all along, and a report of what was covered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vorn/report.h"
#include "tools/vorn/session.h"
#include "tools/vorn/soak/restless_user.h"
#include "tools/vorn/soak/soak_monitor.h"

namespace vorn::soak {

struct SoakOptions {
    uint64_t seed = 1;
    double seconds = 600;
    SessionOptions session; // image and assets; the console is not echoed
    bool progress = false;  // a line on stderr every few host seconds
};

struct SoakReport {
    uint64_t seed = 0;
    double emulated_seconds = 0, host_seconds = 0;
    size_t actions = 0;
    UserIntents intents;
    SoakCounts counts;
    std::vector<Violation> violations; // the first ones
    uint64_t violation_count = 0;
    bool passed() const { return violation_count == 0; }
};

SoakReport run_soak(const SoakOptions &options);

// The report's figures, for the coverage report (see tools/vorn/report.h).
Figures figures(const SoakReport &report);

// A few lines for people: what was played and checked, and what went wrong.
std::string format_report(const SoakReport &report);

} // namespace vorn::soak
