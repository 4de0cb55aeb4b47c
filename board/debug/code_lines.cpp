/*
 * Turns the DWARF line table into a sorted list of address rows plus a report name for each file,
 * and looks addresses up in it. read prepares everything once: it picks the directory that names
 * are shortened against, names the files, then filters and sorts the rows. at only searches, and
 * an image without debug information leaves it nothing to find.
 */
#include "board/debug/code_lines.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "board/debug/source_lines.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;

// The subtraction relies on begin having been found at or above s.address, and avoids a sum that
// could wrap at the top of the address space. For a section at 0x1000 of size 0x100, a range
// ending at 0x1100 fits and one ending at 0x1104 does not.
bool in_code(const ElfImage &image, uint32_t begin, uint32_t end) {
    return std::any_of(image.sections().begin(), image.sections().end(), [&](const auto &s) {
        return s.alloc && s.executable && begin >= s.address && end - s.address <= s.size;
    });
}

// The unit whose rows hold the address, if any.
const SourceUnit *unit_holding(const SourceLines &source, uint32_t address) {
    for (const SourceUnit &unit : source.units())
        for (uint32_t i = unit.first_range; i < unit.end_range; ++i)
            if (address >= source.ranges()[i].begin && address < source.ranges()[i].end)
                return &unit;
    return nullptr;
}

// Whole path components are compared, so /a/lib and /a/library share /a and not /a/lib.
fs::path common_directory(const fs::path &a, const fs::path &b) {
    fs::path common;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end() && *i == *j; ++i, ++j)
        common /= *i;
    return common;
}

// The deepest directory holding the program's units: those compiled where the one with
// `main` was, or all of them.
fs::path program_directory(const SourceLines &source, const ElfImage &image) {
    const ElfSymbol *main = image.find("main");
    const SourceUnit *main_unit = main ? unit_holding(source, main->value) : nullptr;
    std::optional<fs::path> common;
    for (const SourceUnit &unit : source.units()) {
        if (main_unit && unit.directory != main_unit->directory)
            continue;
        const fs::path dir = fs::path(source.files()[unit.file]).parent_path();
        common = common ? common_directory(*common, dir) : dir;
    }
    return common.value_or(fs::path());
}

std::string report_name(const fs::path &file, const fs::path &directory) {
    if (directory.empty() || directory == directory.root_path())
        return file.string();
    const fs::path relative = file.lexically_relative(directory);
    if (relative.empty() || *relative.begin() == "..")
        return file.string();
    return relative.string();
}

} // namespace

CodeLines CodeLines::read(const ElfImage &image) {
    CodeLines lines;
    std::optional<SourceLines> source;
    try {
        source = SourceLines::read(image.path());
    } catch (const DebugInfoError &) {
        return lines; // no DWARF: reports name functions only
    }
    const fs::path directory = program_directory(*source, image);
    // The order of the table's files is kept, because Row::file indexes names_.
    for (const std::string &file : source->files())
        lines.names_.push_back(report_name(file, directory));
    for (const SourceLineRange &r : source->ranges())
        if (in_code(image, r.begin, r.end))
            lines.rows_.push_back({r.begin, r.end, r.file, r.line});
    std::sort(lines.rows_.begin(), lines.rows_.end(),
              [](const Row &a, const Row &b) { return a.begin < b.begin; });
    return lines;
}

// Takes the last row starting at or below the address, then checks its end, since rows may leave
// gaps. With rows [0x100, 0x108) and [0x110, 0x114), 0x104 finds the first and 0x10a finds
// nothing.
std::string CodeLines::at(uint32_t address) const {
    auto after = std::upper_bound(rows_.begin(), rows_.end(), address,
                                  [](uint32_t a, const Row &r) { return a < r.begin; });
    if (after == rows_.begin())
        return "";
    const Row &row = *std::prev(after);
    if (address >= row.end)
        return "";
    return names_[row.file] + ":" + std::to_string(row.line);
}

} // namespace vorn
