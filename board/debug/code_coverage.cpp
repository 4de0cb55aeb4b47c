/*
 * Joins a line table with the record of executed addresses, then counts the result and prints it
 * as lcov text or a one-line summary. code_coverage does the joining and leaves the files sorted
 * by path; the counting methods, the tracefile and the summary only read what it built. Totals are
 * recounted on each call rather than stored, so they follow any change to the files.
 */
#include "board/debug/code_coverage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "board/state/whole_file.h"

namespace vorn {

size_t CodeCoverage::lines() const {
    size_t n = 0;
    for (const FileCoverage &f : files)
        n += f.lines.size();
    return n;
}

size_t CodeCoverage::lines_run() const {
    size_t n = 0;
    for (const FileCoverage &f : files)
        n += size_t(std::count_if(f.lines.begin(), f.lines.end(),
                                  [](const auto &line) { return line.second; }));
    return n;
}

size_t CodeCoverage::functions() const {
    size_t n = 0;
    for (const FileCoverage &f : files)
        n += f.functions.size();
    return n;
}

size_t CodeCoverage::functions_run() const {
    size_t n = 0;
    for (const FileCoverage &f : files)
        n += size_t(std::count_if(f.functions.begin(), f.functions.end(),
                                  [](const FileCoverage::Function &fn) { return fn.ran; }));
    return n;
}

const FileCoverage *CodeCoverage::file(const std::string &path) const {
    for (const FileCoverage &f : files)
        if (f.path == path)
            return &f;
    return nullptr;
}

CodeCoverage code_coverage(const SourceLines &source, const ExecutedCode &executed) {
    // One slot per source file in the table's own order, so the file number in a range or function
    // indexes it directly.
    std::vector<FileCoverage> by_index(source.files().size());
    for (size_t i = 0; i < by_index.size(); ++i)
        by_index[i].path = source.files()[i];
    for (const SourceLineRange &range : source.ranges()) {
        if (!executed.in_image(range.begin))
            continue;
        // Indexing the map creates the entry as false, which is how a line that never ran still
        // gets counted. A line may own several ranges: if [0x100, 0x108) did not run and [0x200,
        // 0x204) did, the line counts as run whichever comes first.
        bool &ran = by_index[range.file].lines[range.line];
        ran = ran || executed.any_ran(range.begin, range.end);
    }
    for (const SourceFunction &function : source.functions()) {
        // One entry inside the image is enough to keep the function; it is skipped when none is,
        // which includes an empty list.
        if (std::none_of(function.entries.begin(), function.entries.end(),
                         [&](uint32_t entry) { return executed.in_image(entry); }))
            continue;
        FileCoverage &file = by_index[function.file];
        const bool ran = std::any_of(function.entries.begin(), function.entries.end(),
                                     [&](uint32_t entry) { return executed.ran(entry); });
        // An inline function of a header comes once per unit that has code of it.
        const auto same =
            std::find_if(file.functions.begin(), file.functions.end(),
                         [&](const FileCoverage::Function &f) { return f.name == function.name; });
        // Copies are matched by name within one file, and the first one seen supplies the line
        // number.
        if (same == file.functions.end())
            file.functions.push_back({function.name, function.line, ran});
        else
            same->ran = same->ran || ran;
        // The line it starts on has code even when the line table puts none there.
        bool &line_ran = file.lines[function.line];
        line_ran = line_ran || ran;
    }
    CodeCoverage coverage;
    for (FileCoverage &file : by_index) {
        std::error_code error;
        // The error_code overload makes a failed lookup count as a missing file instead of
        // throwing.
        if (file.lines.empty() || !std::filesystem::exists(file.path, error))
            continue;
        // Functions that start on the same line keep the order in which the table gave them.
        std::stable_sort(file.functions.begin(), file.functions.end(),
                         [](const auto &a, const auto &b) { return a.line < b.line; });
        coverage.files.push_back(std::move(file));
    }
    std::sort(coverage.files.begin(), coverage.files.end(),
              [](const FileCoverage &a, const FileCoverage &b) { return a.path < b.path; });
    return coverage;
}

std::string lcov_tracefile(const CodeCoverage &coverage, const std::string &test_name) {
    std::string out;
    auto line = [&out](const std::string &text) {
        out += text;
        out += '\n';
    };
    for (const FileCoverage &file : coverage.files) {
        line("TN:" + test_name);
        line("SF:" + file.path);
        size_t functions_run = 0;
        for (const FileCoverage::Function &f : file.functions)
            line("FN:" + std::to_string(f.line) + "," + f.name);
        for (const FileCoverage::Function &f : file.functions) {
            line("FNDA:" + std::to_string(f.ran ? 1 : 0) + "," + f.name);
            functions_run += f.ran;
        }
        line("FNF:" + std::to_string(file.functions.size()));
        line("FNH:" + std::to_string(functions_run));
        size_t lines_run = 0;
        for (const auto &[number, ran] : file.lines) {
            line("DA:" + std::to_string(number) + "," + (ran ? "1" : "0"));
            lines_run += ran;
        }
        line("LF:" + std::to_string(file.lines.size()));
        line("LH:" + std::to_string(lines_run));
        line("end_of_record");
    }
    return out;
}

void write_lcov_tracefile(const std::string &path, const CodeCoverage &coverage,
                          const std::string &test_name) {
    write_whole_file(path, lcov_tracefile(coverage, test_name));
}

std::string coverage_summary(const CodeCoverage &coverage) {
    const size_t lines = coverage.lines(), run = coverage.lines_run();
    char text[128];
    // With no lines at all the percentage is 0.0 rather than a division by zero; 1 of 3 lines
    // shows 33.3%.
    std::snprintf(text, sizeof text, "%zu of %zu lines (%.1f%%), %zu of %zu functions", run, lines,
                  lines ? 100.0 * double(run) / double(lines) : 0.0, coverage.functions_run(),
                  coverage.functions());
    return text;
}

} // namespace vorn
