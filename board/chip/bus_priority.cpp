#include "board/chip/bus_priority.h"

#include <cstdio>

namespace vorn {

namespace {

constexpr uint32_t kFix = 1u << 31, kRanks = 0xFF, kCurrentOrder = 0xFF00;

} // namespace

void BusPriority::reset() {
    sbuscon_ = kFix | 0x1B; // LCD DMA > ZDMA > BDMA > nBREQ
}

uint32_t BusPriority::read(uint32_t offset, unsigned) {
    if (offset == SBUSCON)
        return sbuscon_ | ((sbuscon_ & kRanks) << 8);
    char text[64];
    std::snprintf(text, sizeof text, "buspri: read of unmodelled offset 0x%02x", offset);
    log_.once(text);
    return 0;
}

void BusPriority::write(uint32_t offset, uint32_t value, unsigned) {
    if (offset != SBUSCON) {
        char text[64];
        std::snprintf(text, sizeof text, "buspri: write to unmodelled offset 0x%02x", offset);
        log_.once(text);
        return;
    }
    // The current order is read-only: a read-modify-write hands it back, so it is dropped
    // without comment.
    if (value & ~(kFix | kRanks | kCurrentOrder))
        log_.once("buspri: reserved bits written to SBUSCON");
    sbuscon_ = value & (kFix | kRanks);
    if (!fixed_priority())
        log_.once("buspri: round-robin bus priority selected; bus arbitration is not modelled");
}

} // namespace vorn
