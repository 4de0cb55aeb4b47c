#include "board/chip/clock_power.h"

#include "board/machine/s3c44b0x.h"

namespace vorn {

namespace {
constexpr uint32_t kSlowBit = 1u << 4, kPllOff = 1u << 5, kSlowValue = 0xF;
}

ClockPower::ClockPower(Clock &clock, Scheduler &scheduler, GuestLog &log)
    : RegisterBank(std::string(chip::kClockPower.name), log), clock_(clock), scheduler_(scheduler),
      pllcon_(define(PLLCON, "PLLCON")
                  .reset_value(0x38080)
                  .writable(0xFF3F3)
                  .on_write([this](uint32_t) { write_pllcon(); })),
      clkcon_(
          define(CLKCON, "CLKCON").reset_value(0x7FF8).writable(0x7FFF).on_write([this](uint32_t) {
              write_clkcon();
          })),
      clkslow_(define(CLKSLOW, "CLKSLOW")
                   .reset_value(0x9)
                   .writable(0x3F)
                   .on_write([this](uint32_t value) { write_clkslow(value); })),
      locktime_(define(LOCKTIME, "LOCKTIME").reset_value(0xFFF).writable(0xFFF)) {}

void ClockPower::reset() {
    RegisterBank::reset();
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
    if (clkslow_.value() & kSlowBit) {
        const uint32_t div = clkslow_.value() & kSlowValue;
        if (div)
            hz = Clock::kCrystalHz / (2 * div);
    } else if (pll_written_) {
        hz = pll_output(pllcon_.value(), Clock::kCrystalHz);
    }
    clock_.set_mclk(hz, scheduler_.now());
}

void ClockPower::write_pllcon() {
    pll_written_ = true;
    update_mclk();
    // The PLL relocks: the clock is held off for LOCKTIME input-clock cycles.
    if (!(clkslow_.value() & kSlowBit))
        clock_.hold(double(locktime_.value()) / Clock::kCrystalHz, scheduler_.now());
}

void ClockPower::write_clkslow(uint32_t value) {
    if ((value & kPllOff) && !(value & kSlowBit))
        report("PLL switched off outside slow mode");
    update_mclk();
}

void ClockPower::write_clkcon() {
    gates_written.send(gates());
    // SL_IDLE needs the IDLE bit with it; alone it selects nothing.
    const uint32_t clkcon = clkcon_.value();
    if (clkcon & (kStop | kIdle)) {
        if (clkcon & (kStop | kSlIdle))
            report("STOP and SL_IDLE modes run as IDLE (woken by any interrupt)");
        idle_request.pulse();
    }
}

void ClockPower::wake() {
    clkcon_.bits() &= ~kPowerModes;
}

void ClockPower::save_model(StateWriter &out) const {
    out.boolean(pll_written_);
}

void ClockPower::load_model(StateReader &in) {
    pll_written_ = in.boolean();
}

} // namespace vorn
