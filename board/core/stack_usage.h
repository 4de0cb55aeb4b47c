// How deep the firmware has gone into each of the monitor's stacks. The monitor paints every
// stack with a known word when it starts the image; the deepest word no longer holding it is
// the high-water mark. Nothing is watched while the CPU runs: the stacks are read on request.
#pragma once

#include <cstdint>
#include <vector>

#include "board/core/memory_map.h"

namespace vorn {

// A word the firmware is unlikely to push: not a code or data address, not a small number.
constexpr uint32_t kStackPaint = 0x57AC57AC;

struct StackUse {
    const char *name;   // the mode's stack: "SVC", "IRQ", ...
    uint32_t base, top; // the region [base, top); the stack grows down from top
    uint32_t size;      // top - base
    uint32_t used;      // bytes from top down to the deepest word written
    uint32_t margin;    // size - used: what is left below the deepest word
};

// Paints every stack of kStacks with kStackPaint.
void paint_stacks(MemoryMap &memory);
// The high-water mark of every stack of kStacks, in their order.
std::vector<StackUse> measure_stacks(MemoryMap &memory);

} // namespace vorn
