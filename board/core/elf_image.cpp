/*
 * Reads an ELF file once and copies out what later lookups need, so that nothing in the result
 * points back into the file. ElfImage::load opens the file and checks its header, then takes the
 * segments, and last the sections, with the symbols gathered on the way from each symbol table
 * section met. The helpers throw through the `fail` closure that load hands them, which puts the
 * path before each message; no half-read image is returned. The lookups are linear searches in
 * table order, the first match winning.
 */
#include "board/core/elf_image.h"

#include <cxxabi.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace vorn {

namespace {

// A name that does not demangle, such as a C function's, comes back unchanged.
std::string demangle(const std::string &name) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void *)> out(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !out)
        return name;
    std::string text = out.get();
    // File-local names are looked up without their anonymous namespace.
    static constexpr std::string_view kAnonymous = "(anonymous namespace)::";
    // Must come before the cut at the first parenthesis, since the prefix itself starts with one:
    // "(anonymous namespace)::tick(int)" becomes "tick(int)", then "tick". Cut first, it would be
    // empty.
    for (size_t at; (at = text.find(kAnonymous)) != std::string::npos;)
        text.erase(at, kAnonymous.size());
    return text.substr(0, text.find('('));
}

// Closes on every way out of load, a throw included; the libelf handle ends before the descriptor
// it reads from.
struct ElfHandle {
    int fd = -1;
    Elf *elf = nullptr;
    ~ElfHandle() {
        if (elf)
            elf_end(elf);
        if (fd >= 0)
            close(fd);
    }
};

using Fail = std::function<ImageError(const std::string &)>;

// What the board asks of the ELF header, in order; the first that fails names the problem.
struct HeaderCheck {
    bool (*holds)(const GElf_Ehdr &);
    const char *problem;
};
constexpr HeaderCheck kHeaderChecks[] = {
    {[](const GElf_Ehdr &h) {
         return h.e_ident[EI_CLASS] == ELFCLASS32 && h.e_ident[EI_DATA] == ELFDATA2LSB &&
                h.e_machine == EM_ARM;
     },
     "not a 32-bit little-endian ARM image"},
    {[](const GElf_Ehdr &h) { return h.e_type == ET_EXEC; },
     "not an executable image (link it first)"},
};

// A section's name as messages show it: any byte outside printable ASCII as \xNN, so that a
// malformed file's name cannot break a one-line error.
std::string shown_name(const char *name) {
    std::string out;
    for (const char *c = name ? name : ""; *c; ++c) {
        // Unsigned, so that a byte of 0x80 or more does not turn negative where char is signed and
        // index kHex out of range. A newline, 0x0A, comes out as \x0a.
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += char(byte);
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// Symbols kept for lookups: not the file's name, the sections' own, or the mapping symbols
// ($a, $d) that mark code and data.
bool kept_symbol(const char *name, int type) {
    // The null test comes first, and callers rely on it: a name libelf cannot give is dropped
    // before it is made a string.
    return name && *name && type != STT_FILE && type != STT_SECTION && name[0] != '$';
}

// Segments are held zero-filled to their memory size: bound them together, not only one by
// one, or a small file of many large segments takes the host's memory.
constexpr uint64_t kMaxLoaded = 64u << 20;

std::vector<ElfSegment> read_segments(Elf *elf, const Fail &fail) {
    size_t file_size = 0;
    char *raw = elf_rawfile(elf, &file_size);
    size_t phnum = 0;
    if (elf_getphdrnum(elf, &phnum) != 0)
        throw fail("unreadable program headers");
    std::vector<ElfSegment> segments;
    uint64_t loaded = 0;
    for (size_t i = 0; i < phnum; ++i) {
        GElf_Phdr ph;
        if (!gelf_getphdr(elf, int(i), &ph))
            throw fail("unreadable program header");
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0)
            continue;
        // The order matters: once p_offset is known to be within the file, file_size - p_offset
        // cannot wrap. With a file of 0x1000 bytes and an offset of 0xF00, a p_filesz of 0x200
        // exceeds the 0x100 left and is refused. A segment may end exactly at 4 GB.
        if (ph.p_filesz > ph.p_memsz || ph.p_offset > file_size ||
            ph.p_filesz > file_size - ph.p_offset || ph.p_memsz > kMaxLoaded ||
            ph.p_paddr + ph.p_memsz > (1ull << 32))
            throw fail("segment " + std::to_string(i) + " lies outside the file or memory");
        loaded += ph.p_memsz;
        // Tested before the buffer is allocated. Two segments of 40 MB each pass the single bound,
        // but the second brings the sum to 80 MB and is refused.
        if (loaded > kMaxLoaded)
            throw fail("loadable segments of more than 64 MB together");
        ElfSegment seg;
        seg.address = uint32_t(ph.p_paddr);
        seg.bytes.assign(ph.p_memsz, 0);
        // Fits because p_filesz is at most p_memsz; the bytes past it stay zero, as .bss expects.
        std::memcpy(seg.bytes.data(), raw + ph.p_offset, ph.p_filesz);
        seg.stored = uint32_t(ph.p_filesz);
        seg.writable = ph.p_flags & PF_W;
        seg.executable = ph.p_flags & PF_X;
        segments.push_back(std::move(seg));
    }
    if (segments.empty())
        throw fail("no loadable segment");
    return segments;
}

void read_symbols(Elf *elf, Elf_Scn *scn, const GElf_Shdr &sh, std::vector<ElfSymbol> &out,
                  const Fail &fail) {
    Elf_Data *data = elf_getdata(scn, nullptr);
    // The entry size divides the section size below, so zero is refused here.
    if (!data || sh.sh_entsize == 0)
        throw fail("unreadable symbol table");
    const size_t count = sh.sh_size / sh.sh_entsize;
    for (size_t i = 0; i < count; ++i) {
        GElf_Sym sym;
        if (!gelf_getsym(data, int(i), &sym))
            throw fail("unreadable symbol");
        const int type = GELF_ST_TYPE(sym.st_info);
        // A symbol table's sh_link is the index of the string table holding its names.
        const char *name = elf_strptr(elf, sh.sh_link, sym.st_name);
        if (kept_symbol(name, type))
            out.push_back(ElfSymbol{name, demangle(name), uint32_t(sym.st_value),
                                    uint32_t(sym.st_size), type == STT_FUNC});
    }
}

void read_sections(Elf *elf, std::vector<ElfSection> &sections, std::vector<ElfSymbol> &symbols,
                   const Fail &fail) {
    size_t shstrndx = 0;
    if (elf_getshdrstrndx(elf, &shstrndx) != 0)
        throw fail("unreadable section names");
    for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh))
            throw fail("unreadable section header");
        const char *name = elf_strptr(elf, shstrndx, sh.sh_name);
        sections.push_back(ElfSection{shown_name(name), uint32_t(sh.sh_addr), uint32_t(sh.sh_size),
                                      bool(sh.sh_flags & SHF_ALLOC), bool(sh.sh_flags & SHF_WRITE),
                                      bool(sh.sh_flags & SHF_EXECINSTR)});
        // Only the full symbol table is read; a dynamic one (SHT_DYNSYM) is listed as a section
        // but gives no symbols.
        if (sh.sh_type == SHT_SYMTAB)
            read_symbols(elf, scn, sh, symbols, fail);
    }
}

} // namespace

ElfImage ElfImage::load(const std::string &path) {
    const Fail fail = [&](const std::string &why) { return ImageError(path + ": " + why); };
    // libelf requires this call before elf_begin.
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw fail("libelf is unusable");

    ElfHandle h;
    try {
        // The descriptor belongs to `h` from here on, which closes it if a later check throws.
        h.fd = UserFile(path, kImageFile, "cannot open").release();
    } catch (const UserFileError &e) {
        // Rethrown as ImageError, so callers catch one type; the text is passed on as it is,
        // without the prefix `fail` adds.
        throw ImageError(e.what());
    }
    h.elf = elf_begin(h.fd, ELF_C_READ, nullptr);
    if (!h.elf || elf_kind(h.elf) != ELF_K_ELF)
        throw fail("not an ELF file");
    GElf_Ehdr ehdr;
    if (!gelf_getehdr(h.elf, &ehdr))
        throw fail("unreadable ELF header");
    for (const HeaderCheck &check : kHeaderChecks)
        if (!check.holds(ehdr))
            throw fail(check.problem);

    ElfImage image;
    image.path_ = path;
    image.entry_ = uint32_t(ehdr.e_entry);
    image.segments_ = read_segments(h.elf, fail);
    read_sections(h.elf, image.sections_, image.symbols_, fail);
    return image;
}

// Two full passes, so an exact name late in the table still wins over a demangled match before it.
// The pointer is into the image's own table and must not outlive it.
const ElfSymbol *ElfImage::find(std::string_view name) const {
    for (const auto &s : symbols_)
        if (s.name == name)
            return &s;
    for (const auto &s : symbols_)
        if (s.demangled == name)
            return &s;
    return nullptr;
}

// Compares with the name as shown, so a section with unprintable bytes is found by its \xNN form.
const ElfSection *ElfImage::section(std::string_view name) const {
    for (const auto &s : sections_)
        if (s.name == name)
            return &s;
    return nullptr;
}

const ElfSymbol *ElfImage::function_at(uint32_t address) const {
    // Subtracting, once address >= value is known, avoids the overflow value + size could have. A
    // function at 0x8000 of size 0x10 holds 0x800F but not 0x8010; one of size 0 counts as one
    // byte, so its own address still finds it.
    for (const auto &s : symbols_)
        if (s.function && address >= s.value && address - s.value < std::max(s.size, 1u))
            return &s;
    return nullptr;
}

} // namespace vorn
