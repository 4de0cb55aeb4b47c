/*
 * Fills each stack with a paint word and later scans it from its lowest address for the first
 * changed word, so painting has to come before the firmware runs and measuring after.
 */
#include "board/core/stack_usage.h"

#include <cstring>

#include "board/core/monitor.h"

namespace vorn {

void paint_stacks(MemoryMap &memory) {
    for (const StackArea &stack : kStacks) {
        uint8_t *words = memory.host(stack.top - stack.size, stack.size);
        for (uint32_t offset = 0; offset < stack.size; offset += 4)
            std::memcpy(words + offset, &kStackPaint, 4);
    }
}

std::vector<StackUse> measure_stacks(MemoryMap &memory) {
    std::vector<StackUse> uses;
    for (const StackArea &stack : kStacks) {
        const uint32_t base = stack.top - stack.size;
        const uint8_t *words = memory.host(base, stack.size);
        // From the bottom up to the first word that is no longer paint: the deepest push.
        uint32_t untouched = 0;
        // With a size of 1024 and the first changed word at offset 256, `untouched` ends at 256
        // and `used` is 768; a fully painted stack gives 0 used.
        for (; untouched < stack.size; untouched += 4) {
            uint32_t word;
            std::memcpy(&word, words + untouched, 4);
            if (word != kStackPaint)
                break;
        }
        uses.push_back(
            {stack.name, base, stack.top, stack.size, stack.size - untouched, untouched});
    }
    return uses;
}

} // namespace vorn
