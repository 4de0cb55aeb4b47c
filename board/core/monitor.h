// The board's resident monitor, done by the host: it loads the image, gives every processor
// mode a stack clear of the memory the firmware uses, enters `main` in supervisor mode with
// IRQ and FIQ disabled, and runs each exception and interrupt through the handler whose
// address the firmware wrote in the vector table at the top of SDRAM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "board/core/cpu.h"
#include "board/core/elf_image.h"
#include "board/core/exception_entry.h"
#include "board/core/memory_layout.h"
#include "board/core/memory_map.h"

namespace vorn {

// The interrupt controller's name of a source 0..25 ("TIMER0", "KEYPAD", ...).
const char *interrupt_source_name(unsigned source);

struct StackArea {
    uint32_t mode;
    const char *name;
    uint32_t top, size; // the stack grows down from top
};

// Packed below the vector table, in [layout::kStacksBase, layout::kVectorTable).
constexpr StackArea kStacks[] = {
    {Cpu::kModeSvc, "SVC", 0x0C7FFF00, 16u << 10}, {Cpu::kModeIrq, "IRQ", 0x0C7FBF00, 8u << 10},
    {Cpu::kModeFiq, "FIQ", 0x0C7F9F00, 1u << 10},  {Cpu::kModeAbt, "ABT", 0x0C7F9B00, 1u << 10},
    {Cpu::kModeUnd, "UND", 0x0C7F9700, 1u << 10},  {Cpu::kModeSys, "SYS", 0x0C7F9300, 4u << 10},
};

class Monitor {
  public:
    Monitor(Cpu &cpu, MemoryMap &memory) : cpu_(cpu), memory_(memory) {}

    // Copies every loadable segment to its address; throws ImageError for a segment that
    // does not fit the image area in SDRAM or the internal SRAM.
    void load(const ElfImage &image);
    // Fills the ROM with what the monitor needs of it (its idle loop).
    void install_rom();
    // Stacks (painted for their high-water marks), then `main` in SVC mode with IRQ and FIQ
    // disabled; a return from it ends in the monitor's ROM, which the board reports.
    void start(uint32_t entry);

    // Enters an exception as the core does: mode, SPSR, LR, then the handler from its slot.
    // `pc` is the address the exception is taken at (see the ARM return conventions).
    // Returns an error text if the slot does not hold code.
    std::optional<std::string> enter(Entry entry, uint32_t pc, uint32_t vector_slot);

    static std::string slot_name(uint32_t vector_slot);

  private:
    Cpu &cpu_;
    MemoryMap &memory_;
};

} // namespace vorn
