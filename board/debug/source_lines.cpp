#include "board/debug/source_lines.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <unordered_map>

namespace vorn {

namespace {

// The DWARF session of one open file, closed on every way out.
class DwarfFile {
  public:
    explicit DwarfFile(const std::string &path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw DebugInfoError(path + ": cannot open");
        dwarf_ = dwarf_begin(fd_, DWARF_C_READ);
        if (!dwarf_) {
            const std::string why = dwarf_errmsg(-1);
            ::close(fd_);
            throw DebugInfoError(path + ": no debugging information (" + why + ")");
        }
    }
    ~DwarfFile() {
        dwarf_end(dwarf_);
        ::close(fd_);
    }
    DwarfFile(const DwarfFile &) = delete;
    DwarfFile &operator=(const DwarfFile &) = delete;

    Dwarf *get() const { return dwarf_; }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
    Dwarf *dwarf_ = nullptr;
};

class Collector {
  public:
    void add_unit(Dwarf_Die &unit, const std::string &comp_dir);
    void add_lines(Dwarf_Die &unit, const std::string &comp_dir);
    void add_functions(Dwarf_Die &unit, const std::string &comp_dir);

    std::vector<std::string> files;
    std::vector<SourceLineRange> ranges;
    std::vector<SourceFunction> functions;
    std::vector<SourceUnit> units;

  private:
    uint32_t file_index(const char *name, const std::string &comp_dir);
    void add_copy(Dwarf_Die &die, const std::string &comp_dir);

    std::unordered_map<std::string, uint32_t> indices_;
    // Functions by the DIE their copies name as their origin (the function's own DIE when it
    // has no other copy).
    std::unordered_map<Dwarf_Off, size_t> by_origin_;
};

uint32_t Collector::file_index(const char *name, const std::string &comp_dir) {
    std::filesystem::path path(name);
    if (path.is_relative() && !comp_dir.empty())
        path = std::filesystem::path(comp_dir) / path;
    const std::string normal = path.lexically_normal().string();
    const auto [it, added] = indices_.emplace(normal, uint32_t(files.size()));
    if (added)
        files.push_back(normal);
    return it->second;
}

void Collector::add_unit(Dwarf_Die &unit, const std::string &comp_dir) {
    const uint32_t first = uint32_t(ranges.size());
    add_lines(unit, comp_dir);
    if (const char *name = dwarf_diename(&unit))
        units.push_back({file_index(name, comp_dir), comp_dir, first, uint32_t(ranges.size())});
    add_functions(unit, comp_dir);
}

// Each row holds from its address to the next row's; libdw sorts the rows by address, a
// sequence's end coming before a row that starts the next one at the same address.
void Collector::add_lines(Dwarf_Die &unit, const std::string &comp_dir) {
    Dwarf_Lines *lines = nullptr;
    size_t count = 0;
    if (dwarf_getsrclines(&unit, &lines, &count) != 0)
        return; // a unit without code
    for (size_t i = 0; i + 1 < count; ++i) {
        Dwarf_Line *row = dwarf_onesrcline(lines, i);
        Dwarf_Line *next = dwarf_onesrcline(lines, i + 1);
        bool end_of_sequence = false;
        Dwarf_Addr begin = 0, end = 0;
        int line = 0;
        if (!row || !next || dwarf_lineendsequence(row, &end_of_sequence) != 0 || end_of_sequence ||
            dwarf_lineaddr(row, &begin) != 0 || dwarf_lineaddr(next, &end) != 0 ||
            dwarf_lineno(row, &line) != 0)
            continue;
        const char *file = dwarf_linesrc(row, nullptr, nullptr);
        if (line <= 0 || !file || end <= begin || end > UINT32_MAX)
            continue; // line 0: code of no line (the compiler's own)
        ranges.push_back(
            {uint32_t(begin), uint32_t(end), file_index(file, comp_dir), uint32_t(line)});
    }
}

// An out-of-line function or an inlined copy of one: its entry goes with the function its
// abstract origin names, and the first copy seen gives the name and the line.
void Collector::add_copy(Dwarf_Die &die, const std::string &comp_dir) {
    Dwarf_Attribute attribute;
    bool declaration = false;
    if (dwarf_attr(&die, DW_AT_declaration, &attribute) &&
        dwarf_formflag(&attribute, &declaration) == 0 && declaration)
        return;
    Dwarf_Addr entry = 0;
    if (dwarf_entrypc(&die, &entry) != 0 || entry > UINT32_MAX)
        return; // no code here: an abstract instance, or inlined elsewhere
    Dwarf_Die origin_die;
    Dwarf_Off origin = dwarf_dieoffset(&die);
    if (dwarf_attr(&die, DW_AT_abstract_origin, &attribute) &&
        dwarf_formref_die(&attribute, &origin_die))
        origin = dwarf_dieoffset(&origin_die);
    const auto known = by_origin_.find(origin);
    if (known != by_origin_.end()) {
        functions[known->second].entries.push_back(uint32_t(entry));
        return;
    }
    const char *name = nullptr;
    if (Dwarf_Attribute *linkage = dwarf_attr_integrate(&die, DW_AT_linkage_name, &attribute))
        name = dwarf_formstring(linkage);
    if (!name)
        name = dwarf_diename(&die);
    const char *file = dwarf_decl_file(&die);
    int line = 0;
    if (!name || !file || dwarf_decl_line(&die, &line) != 0 || line <= 0)
        return;
    by_origin_.emplace(origin, functions.size());
    functions.push_back({name, file_index(file, comp_dir), uint32_t(line), {uint32_t(entry)}});
}

// Functions and their inlined copies anywhere below the unit: in namespaces, classes,
// functions (a lambda's body is a member of a class inside the function) and other copies.
void Collector::add_functions(Dwarf_Die &parent, const std::string &comp_dir) {
    Dwarf_Die child;
    if (dwarf_child(&parent, &child) != 0)
        return;
    do {
        switch (dwarf_tag(&child)) {
        case DW_TAG_subprogram:
        case DW_TAG_inlined_subroutine:
            add_copy(child, comp_dir);
            add_functions(child, comp_dir);
            break;
        case DW_TAG_namespace:
        case DW_TAG_class_type:
        case DW_TAG_structure_type:
        case DW_TAG_union_type:
        case DW_TAG_lexical_block:
            add_functions(child, comp_dir);
            break;
        default:
            break;
        }
    } while (dwarf_siblingof(&child, &child) == 0);
}

std::string comp_dir_of(Dwarf_Die &unit) {
    Dwarf_Attribute attribute;
    const char *dir = nullptr;
    if (dwarf_attr(&unit, DW_AT_comp_dir, &attribute))
        dir = dwarf_formstring(&attribute);
    return dir ? dir : "";
}

} // namespace

SourceLines SourceLines::read(const std::string &elf_path) {
    const DwarfFile file(elf_path);
    Collector collector;
    Dwarf_CU *unit = nullptr;
    Dwarf_Die unit_die;
    uint8_t unit_type = 0;
    Dwarf_Half version = 0;
    while (dwarf_get_units(file.get(), unit, &unit, &version, &unit_type, &unit_die, nullptr) ==
           0) {
        if (unit_type != DW_UT_compile && unit_type != DW_UT_partial)
            continue;
        const std::string comp_dir = comp_dir_of(unit_die);
        collector.add_unit(unit_die, comp_dir);
    }
    if (collector.ranges.empty())
        throw DebugInfoError(elf_path + ": no line table in its debugging information");
    return SourceLines(std::move(collector.files), std::move(collector.ranges),
                       std::move(collector.functions), std::move(collector.units));
}

} // namespace vorn
