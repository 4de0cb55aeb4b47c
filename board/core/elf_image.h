// A firmware image read from an ELF file with libelf: its loadable segments, sections and
// symbols. Only 32-bit little-endian ARM executables are accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/core/user_file.h"

namespace vorn {

// An ELF32 file's offsets and sizes are 32 bits.
inline constexpr FileLimit kImageFile{"an ELF image", uint64_t(1) << 32};

struct ElfSegment {
    uint32_t address;           // physical load address
    std::vector<uint8_t> bytes; // file contents, zero-filled up to the memory size
    uint32_t stored;            // bytes held in the file
    bool writable, executable;
};

struct ElfSection {
    std::string name; // bytes outside printable ASCII shown as \xNN
    uint32_t address, size;
    bool alloc, writable, executable;
};

struct ElfSymbol {
    std::string name;      // as in the symbol table
    std::string demangled; // the C++ name without its signature, for lookups
    uint32_t value, size;
    bool function;
};

class ElfImage {
  public:
    // Throws ImageError with a one-line message naming the file and the problem.
    static ElfImage load(const std::string &path);

    const std::string &path() const { return path_; }
    uint32_t entry() const { return entry_; }
    const std::vector<ElfSegment> &segments() const { return segments_; }
    const std::vector<ElfSection> &sections() const { return sections_; }
    const std::vector<ElfSymbol> &symbols() const { return symbols_; }

    // By exact name, then by demangled name (so `ticks` finds a file-static `_ZL5ticks`).
    const ElfSymbol *find(std::string_view name) const;
    const ElfSection *section(std::string_view name) const;
    // The function symbol containing an address, for reports.
    const ElfSymbol *function_at(uint32_t address) const;

  private:
    std::string path_;
    uint32_t entry_ = 0;
    std::vector<ElfSegment> segments_;
    std::vector<ElfSection> sections_;
    std::vector<ElfSymbol> symbols_;
};

struct ImageError : std::exception {
    explicit ImageError(std::string message) : message(std::move(message)) {}
    const char *what() const noexcept override { return message.c_str(); }
    std::string message;
};

} // namespace vorn
