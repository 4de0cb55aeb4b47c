#include "board/chip/clock_power.h"

#include <cstdio>

namespace vorn {

namespace {
constexpr uint32_t kSlowBit = 1u << 4, kPllOff = 1u << 5, kSlowValue = 0xF;
}

void ClockPower::reset() {
    pllcon_ = 0x38080;
    clkcon_ = 0x7FF8;
    clkslow_ = 0x9;
    locktime_ = 0xFFF;
    pll_written_ = false;
}

uint32_t ClockPower::pll_output(uint32_t pllcon, uint32_t fin) {
    const uint64_t m = ((pllcon >> 12) & 0xFF) + 8;
    const uint64_t p = ((pllcon >> 4) & 0x3F) + 2;
    const uint64_t s = pllcon & 3;
    return uint32_t(m * fin / (p << s));
}

void ClockPower::update_mclk() {
    uint32_t hz = Clock::kCrystalHz;
    if (clkslow_ & kSlowBit) {
        const uint32_t div = clkslow_ & kSlowValue;
        if (div)
            hz = Clock::kCrystalHz / (2 * div);
    } else if (pll_written_) {
        hz = pll_output(pllcon_, Clock::kCrystalHz);
    }
    clock_.set_mclk(hz, scheduler_.now());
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
        pll_written_ = true;
        update_mclk();
        // The PLL relocks: the clock is held off for LOCKTIME input-clock cycles.
        if (!(clkslow_ & kSlowBit))
            clock_.hold(double(locktime_) / Clock::kCrystalHz, scheduler_.now());
        return;
    case CLKCON:
        write_clkcon(value);
        return;
    case CLKSLOW:
        if ((value & kPllOff) && !(value & kSlowBit))
            log_.once("clkpower: PLL switched off outside slow mode");
        clkslow_ = value & 0x3F;
        update_mclk();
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

void ClockPower::write_clkcon(uint32_t value) {
    clkcon_ = value & 0x7FFF;
    if (on_gates)
        on_gates(gates());
    // SL_IDLE needs the IDLE bit with it; alone it selects nothing.
    if (clkcon_ & (kStop | kIdle)) {
        if (clkcon_ & (kStop | kSlIdle))
            log_.once("clkpower: STOP and SL_IDLE modes run as IDLE (woken by any interrupt)");
        if (on_idle)
            on_idle();
    }
}

void ClockPower::wake() {
    clkcon_ &= ~kPowerModes;
}

} // namespace vorn
