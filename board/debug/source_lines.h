// The firmware's source as its image's DWARF describes it, read with elfutils' libdw: which
// source line each run of instructions comes from (the line table, inlined code under the
// line it was written on), and where each function that has code of its own begins.
//
// Addresses are as linked; code the link dropped keeps rows and functions at addresses
// outside the image, which users of these tables leave out.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorn {

// Instructions [begin, end) generated for one line of one file.
struct SourceLineRange {
    uint32_t begin, end;
    uint32_t file; // index into SourceLines::files()
    uint32_t line;
};

// A function with code: an out-of-line copy, or copies inlined into its callers, or both.
struct SourceFunction {
    std::string name;              // the linkage (mangled) name where there is one
    uint32_t file;                 // index into SourceLines::files()
    uint32_t line;                 // where it is defined
    std::vector<uint32_t> entries; // the first instruction of each copy
};

// A compile unit: its own source file, where it was compiled, and its line ranges.
struct SourceUnit {
    uint32_t file;                   // index into SourceLines::files()
    std::string directory;           // its compilation directory ("" if not recorded)
    uint32_t first_range, end_range; // its ranges: [first_range, end_range) of ranges()
};

struct DebugInfoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SourceLines {
  public:
    // Throws DebugInfoError with a one-line message naming the file and the problem (no
    // DWARF, no line table).
    static SourceLines read(const std::string &elf_path);

    // Absolute paths, normalised.
    const std::vector<std::string> &files() const { return files_; }
    // Empty ranges (rows that only mark a position) are left out.
    const std::vector<SourceLineRange> &ranges() const { return ranges_; }
    const std::vector<SourceFunction> &functions() const { return functions_; }
    // Units with a name, in the file's order.
    const std::vector<SourceUnit> &units() const { return units_; }

  private:
    SourceLines(std::vector<std::string> files, std::vector<SourceLineRange> ranges,
                std::vector<SourceFunction> functions, std::vector<SourceUnit> units)
        : files_(std::move(files)), ranges_(std::move(ranges)), functions_(std::move(functions)),
          units_(std::move(units)) {}

    std::vector<std::string> files_;
    std::vector<SourceLineRange> ranges_;
    std::vector<SourceFunction> functions_;
    std::vector<SourceUnit> units_;
};

} // namespace vorn
