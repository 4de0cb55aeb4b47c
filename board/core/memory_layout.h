// Where things are on the S3CEV40, as the board and its monitor arrange them.
#pragma once

#include <cstdint>

namespace vorn::layout {

// Memories.
constexpr uint32_t kRomBase = 0x00000000, kRomSize = 2u << 20; // the monitor's flash
constexpr uint32_t kSdramBase = 0x0C000000, kSdramSize = 8u << 20;
constexpr uint32_t kSdramEnd = kSdramBase + kSdramSize;
constexpr uint32_t kSramBase = 0x10000000, kSramSize = 8u << 10; // the cache, used as SRAM
// The cache's tag memory (4 sets of 128 lines, an entry each 16 bytes) and its LRU memory
// right after it, which a start-up clears before turning the cache on.
constexpr uint32_t kCacheTagsBase = 0x10002000, kCacheTagsSize = 0x2800;

// The firmware image and what the firmware expects around it.
constexpr uint32_t kImageBase = 0x0C100000;
constexpr uint32_t kHeapEnd = 0x0C210000;     // the bump allocator stops below the bitmaps
constexpr uint32_t kBitmapsBase = 0x0C210000; // four 64 KB slots
constexpr uint32_t kBitmapsEnd = 0x0C250000;
constexpr uint32_t kSamplesBase = 0x0C400000; // preset samples, 128 KB apart
constexpr uint32_t kSamplesEnd = 0x0C5D3904;

// Vector table of handler addresses that the firmware fills and the monitor dispatches on.
constexpr uint32_t kVectorTable = 0x0C7FFF00;
constexpr uint32_t kVectorSlotReset = kVectorTable + 0x00;
constexpr uint32_t kVectorSlotUndef = kVectorTable + 0x04;
constexpr uint32_t kVectorSlotSwi = kVectorTable + 0x08;
constexpr uint32_t kVectorSlotPabort = kVectorTable + 0x0C;
constexpr uint32_t kVectorSlotDabort = kVectorTable + 0x10;
constexpr uint32_t kVectorSlotIrq = kVectorTable + 0x18;
constexpr uint32_t kVectorSlotFiq = kVectorTable + 0x1C;
constexpr uint32_t vector_slot_of_source(unsigned source) {
    return kVectorTable + 0x20 + 4 * source;
}

// Monitor stacks, packed just below the vector table so that the rest of SDRAM stays free.
constexpr uint32_t kStacksBase = 0x0C7F8000;

// Scratch memory for the test bench, below the image; only writable when a bench asks.
constexpr uint32_t kScratchBase = 0x0C000000, kScratchEnd = kImageBase;

// Addresses of the monitor's ROM that firmware code may reach: a return trap for calls made
// by the host, and an idle loop the CPU can be parked in.
constexpr uint32_t kReturnTrap = 0x00000100;
constexpr uint32_t kIdleLoop = 0x00000104;

// On-chip register blocks and board devices.
constexpr uint32_t kSfrBase = 0x01C00000, kSfrEnd = 0x02000000;

} // namespace vorn::layout
