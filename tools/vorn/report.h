// What the reliability runs covered, gathered from the figures they leave in one directory
// (the build's reports/ by default): each soak's `soak-SEED.txt` and each fault path's
// `fault-NAME.txt` ("key value" lines), and the fuzzers' `fuzz.txt` (a line per target).
#pragma once

#include <map>
#include <string>

#include "board/core/user_file.h"

namespace vorn {

// A run's figures are a few dozen short lines.
inline constexpr FileLimit kFiguresFile{"a file of figures", uint64_t(1) << 20};

using Figures = std::map<std::string, double>;

// Writes the figures as "key value" lines, replacing the file.
void write_figures(const std::string &path, const Figures &figures);
// Reads such a file; throws std::runtime_error naming the file and line for a bad one.
Figures read_figures(const std::string &path);

// The report for people, from the files in `dir`, saying where they come from. Returns the text,
// and whether anything was lost: a soak problem, a recording not heard, a fault path not reached, a
// fuzzer crash.
struct CoverageReport {
    std::string text;
    bool clean = true;
    bool empty = true; // no figures found at all
};
CoverageReport coverage_report(const std::string &dir);

} // namespace vorn
