// Which instructions of an image have run: a bit per 32-bit word of its executable sections
// (an ARM instruction; Thumb code would mark the words its blocks span), set for the whole of
// each block the CPU begins.
//
// Marked when the block begins, so a conditional instruction whose condition failed counts
// as run, and so do the rest of a block cut short (an abort inside it, a debugger's
// breakpoint or single step). Blocks outside the image (the monitor, code a test wrote to
// scratch memory) are not marked.
#pragma once

#include <cstdint>
#include <vector>

#include "board/core/cpu.h"
#include "board/core/elf_image.h"

namespace vorn {

class ExecutedCode : public BlockObserver {
  public:
    explicit ExecutedCode(const ElfImage &image);
    ~ExecutedCode() override;
    ExecutedCode(const ExecutedCode &) = delete;
    ExecutedCode &operator=(const ExecutedCode &) = delete;

    // Marks what the CPU runs from now on, the observer set before still told. Observers
    // come off in the reverse order they were attached.
    void attach(Cpu &cpu);
    void detach();

    void entered(uint32_t address, uint32_t size) override;

    // Whether the instruction at `address` has run.
    bool ran(uint32_t address) const;
    // Whether any instruction in [begin, end) has run.
    bool any_ran(uint32_t begin, uint32_t end) const;
    // Whether the address is in the image's executable sections.
    bool in_image(uint32_t address) const { return region_of(address) != nullptr; }
    uint64_t instructions_run() const;

    // Adds what ran in another run of an image with the same executable sections; false,
    // changing nothing, for another layout.
    bool merge(const ExecutedCode &other);

  private:
    struct Region {
        uint32_t base = 0, size = 0;
        std::vector<uint64_t> bits; // bit i: the word at base + 4 * i
    };
    const Region *region_of(uint32_t address) const;
    static void mark(Region &region, uint32_t first, uint32_t count);

    std::vector<Region> regions_;
    Cpu *cpu_ = nullptr;
    BlockObserver *next_ = nullptr;
};

} // namespace vorn
