// The firmware's coverage: the source lines and functions of an image that ran, from its
// line table and what the CPU executed, and the lcov tracefile of it (the format lcov,
// genhtml and most editors read).
//
// A line counts as run when any instruction generated for it ran (inlined code counts for
// the line it was written on); a function when the first instruction of its out-of-line copy
// or of any copy inlined into a caller ran. Counts are 0 or 1 for one run: lcov adds them up
// over runs it merges.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/debug/executed_code.h"
#include "board/debug/source_lines.h"

namespace vorn {

struct FileCoverage {
    std::string path;
    struct Function {
        std::string name;
        uint32_t line;
        bool ran;
    };
    std::vector<Function> functions; // by line
    std::map<uint32_t, bool> lines;  // every line with code: whether it ran
};

struct CodeCoverage {
    std::vector<FileCoverage> files; // by path

    size_t lines() const;
    size_t lines_run() const;
    size_t functions() const;
    size_t functions_run() const;
    const FileCoverage *file(const std::string &path) const;
};

// Code outside the image's executable sections (dropped by the link) is left out, and so
// are sources not on this machine (the toolchain's libgcc, built elsewhere): nothing could
// show them.
CodeCoverage code_coverage(const SourceLines &source, const ExecutedCode &executed);

// The tracefile's text, one record per file.
std::string lcov_tracefile(const CodeCoverage &coverage, const std::string &test_name = "");

// Whole or not at all (see write_whole_file): a full disk leaves no torn tracefile. Throws
// std::runtime_error with a one-line message naming the path and the reason it cannot write.
void write_lcov_tracefile(const std::string &path, const CodeCoverage &coverage,
                          const std::string &test_name = "");

// "412 of 980 lines (42.0%), 61 of 120 functions"
std::string coverage_summary(const CodeCoverage &coverage);

} // namespace vorn
