// The source lines of an image's code, for reports: `proyecto/main.cpp:123` for the address of
// an instruction, from the image's DWARF (none without it). A file is named from the deepest
// directory holding the units compiled where the one with `main` was (the program's own, not a
// library's that came with it), or in full when it lies elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/core/elf_image.h"

namespace vorn {

class CodeLines {
  public:
    // Only rows inside the image's code sections are kept: code the link dropped keeps rows
    // at other addresses.
    static CodeLines read(const ElfImage &image);

    // "file:line" of the instruction at an address; "" where no line is known.
    std::string at(uint32_t address) const;

  private:
    struct Row {
        uint32_t begin, end; // [begin, end)
        uint32_t file, line;
    };
    std::vector<Row> rows_;          // by address
    std::vector<std::string> names_; // the files as reports name them
};

} // namespace vorn
