#include "board/chip/clock_power.h"

#include <cstdio>

namespace vorn {

void ClockPower::reset() {
    pllcon_ = 0x38080;
    clkcon_ = 0x7FF8;
    clkslow_ = 0x9;
    locktime_ = 0xFFF;
}

uint32_t ClockPower::pll_output(uint32_t pllcon, uint32_t fin) {
    const uint64_t m = ((pllcon >> 12) & 0xFF) + 8;
    const uint64_t p = ((pllcon >> 4) & 0x3F) + 2;
    const uint64_t s = pllcon & 3;
    return uint32_t(m * fin / (p << s));
}

uint32_t ClockPower::read(uint32_t offset, unsigned) {
    switch (offset) {
    case PLLCON:
        return pllcon_;
    case CLKCON:
        return clkcon_;
    case CLKSLOW:
        return clkslow_;
    case LOCKTIME:
        return locktime_;
    default:
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "clkpower: read of unmodelled offset 0x%02x", offset);
    log_.once(text);
    return 0;
}

void ClockPower::write(uint32_t offset, uint32_t value, unsigned) {
    switch (offset) {
    case PLLCON:
        pllcon_ = value & 0xFF3F3;
        clock_.set_mclk(pll_output(pllcon_, Clock::kCrystalHz), scheduler_.now());
        return;
    case CLKCON:
        clkcon_ = value & 0x7FFF;
        return;
    case CLKSLOW:
        clkslow_ = value & 0x3F;
        return;
    case LOCKTIME:
        locktime_ = value & 0xFFF;
        return;
    default:
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "clkpower: write to unmodelled offset 0x%02x", offset);
    log_.once(text);
}

} // namespace vorn
