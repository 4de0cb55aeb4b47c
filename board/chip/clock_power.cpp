/*
 * Turns writes to the clock and power registers into an MCLK rate, spells with the clock held off,
 * gate changes and requests to stop the CPU. The register write handlers start the work: PLLCON
 * and CLKSLOW both recompute MCLK through one function, while CLKCON sends out its gates and may
 * then ask for a stop. The mode bits stay set in CLKCON until wake() clears them, so they are also
 * the record of the mode the chip is in. In STOP, stop_wake_up() has to come first for wakes() to
 * answer true.
 */
#include "board/chip/clock_power.h"

#include "board/machine/s3c44b0x.h"

namespace vorn {

namespace {
// PLLCON, for pll_output() on any value.
constexpr Field kSdiv{Bits{1, 0}}, kPdiv{Bits{9, 4}}, kMdiv{Bits{19, 12}};
} // namespace

ClockPower::ClockPower(Clock &clock, Scheduler &scheduler, GuestLog &log)
    : RegisterBank(std::string(chip::kClockPower.name), log), clock_(clock), scheduler_(scheduler),
      pllcon_(define(PLLCON, "PLLCON")
                  .reset_value(0x38080)
                  .field("SDIV", kSdiv.bits())
                  .field("PDIV", kPdiv.bits())
                  .field("MDIV", kMdiv.bits())
                  .on_write([this](uint32_t) { write_pllcon(); })),
      clkcon_(define(CLKCON, "CLKCON")
                  .reset_value(0x7FF8)
                  .field("STOP", 0)
                  .field("SL_IDLE", 1)
                  .field("IDLE", 2)
                  .field("PWMTIMER", 3)
                  .field("ZDMA", 4)
                  .field("SIO", 5)
                  .field("LCDC", 6)
                  .field("BDMA", 7)
                  .field("UART0", 8)
                  .field("UART1", 9)
                  .field("GPIO", 10)
                  .field("RTC", 11)
                  .field("ADC", 12)
                  .field("IIC", 13)
                  .field("IIS", 14)
                  .on_write([this](uint32_t) { write_clkcon(); })),
      clkslow_(define(CLKSLOW, "CLKSLOW")
                   .reset_value(0x9)
                   .field("SLOW_VAL", {3, 0})
                   .field("SLOW_BIT", 4)
                   .field("PLL_OFF", 5)
                   .on_write([this](uint32_t value) { write_clkslow(value); })),
      locktime_(define(LOCKTIME, "LOCKTIME").reset_value(0xFFF).field("LTIME", {11, 0})),
      slow_val_(clkslow_.field("SLOW_VAL")), slow_bit_(clkslow_.field("SLOW_BIT")),
      pll_off_(clkslow_.field("PLL_OFF")) {}

void ClockPower::reset() {
    RegisterBank::reset();
    pll_written_ = false;
    stop_woken_ = false;
}

// The reset value 0x38080 has MDIV 56, PDIV 8 and SDIV 0, so an 8 MHz input gives 64 x 8 / 10 =
// 51.2 MHz. The + 2 keeps the divisor above zero for any register value, and the 64-bit product
// leaves room for a high input clock.
uint32_t ClockPower::pll_output(uint32_t pllcon, uint32_t fin) {
    const uint64_t m = kMdiv.of(pllcon) + 8;
    const uint64_t p = kPdiv.of(pllcon) + 2;
    const uint64_t s = kSdiv.of(pllcon);
    return uint32_t(m * fin / (p << s));
}

void ClockPower::update_mclk() {
    uint32_t hz = Clock::kCrystalHz;
    if (slow_bit_.is_set(clkslow_)) {
        // SLOW_VAL 0 would divide by zero, so it passes the input clock undivided; the reset value
        // 9 gives 8 MHz / 18, about 444 kHz.
        const uint32_t div = slow_val_.get(clkslow_);
        if (div)
            hz = Clock::kCrystalHz / (2 * div);
    } else if (pll_written_) {
        hz = pll_output(pllcon_.value(), Clock::kCrystalHz);
    }
    clock_.set_mclk(hz, scheduler_.now());
}

void ClockPower::write_pllcon() {
    // The flag goes up first because update_mclk() takes the PLL rate only once it is set.
    pll_written_ = true;
    update_mclk();
    hold_for_lock();
}

// The PLL relocks: the clock is held off for LOCKTIME input-clock cycles.
void ClockPower::hold_for_lock() {
    // In slow mode MCLK comes from the input clock, so a relocking PLL holds nothing up. The reset
    // count 0xFFF is 4095 / 8 MHz, about 512 microseconds.
    if (!slow_bit_.is_set(clkslow_))
        clock_.hold(double(locktime_.value()) / Clock::kCrystalHz, scheduler_.now());
}

void ClockPower::write_clkslow(uint32_t value) {
    if (pll_off_.of(value) && !slow_bit_.of(value))
        report("PLL switched off outside slow mode");
    update_mclk();
}

void ClockPower::write_clkcon() {
    gates_written.send(gates());
    // SL_IDLE needs the IDLE bit with it; alone it selects nothing.
    if (clkcon_.value() & (kStop | kIdle)) {
        // A wake-up left from an earlier STOP must not end the mode that starts here.
        stop_woken_ = false;
        idle_request.pulse();
    }
}

void ClockPower::stop_wake_up() {
    if (stopped())
        stop_woken_ = true;
}

// Out of STOP the PLL locks again before MCLK comes back (LOCKTIME).
void ClockPower::wake() {
    // This is read before the mode bits are cleared, since stopped() looks at those same bits.
    const bool from_stop = stopped();
    clkcon_.bits() &= ~kPowerModes;
    stop_woken_ = false;
    if (from_stop && pll_written_)
        hold_for_lock();
}

void ClockPower::state(StateFields &s) {
    s.field("pll written", pll_written_);
    // Older states had STOP run as IDLE, with no wake-up of its own pending.
    s.since(
        kModelledBlocksStateFormat, [&] { s.field("stop woken", stop_woken_); },
        [&] { stop_woken_ = false; });
}

} // namespace vorn
