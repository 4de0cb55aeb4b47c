// How many MCLK cycles an instruction costs, by the memory it is fetched from.
//
// With the cache disabled every fetch goes to its memory: the internal SRAM answers in one
// cycle; SDRAM on the board's 16-bit bus needs two accesses per ARM instruction plus the
// row overhead; the flash is slower still. Data accesses and interlocks are folded into
// these averages: the figures are for timing the firmware's own loops and the tick's
// share of the CPU, not a cycle-exact pipeline.
#pragma once

#include <cstdint>

#include "board/core/memory_layout.h"

namespace vorn {

struct CostModel {
    uint32_t sram_cycles = 1;
    uint32_t sdram_cycles = 4;
    uint32_t rom_cycles = 6;

    uint32_t cycles_per_instruction(uint64_t address) const {
        if (address >= layout::kSramBase)
            return sram_cycles;
        if (address >= layout::kSdramBase)
            return sdram_cycles;
        return rom_cycles;
    }
};

} // namespace vorn
