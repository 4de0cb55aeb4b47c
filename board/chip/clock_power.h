// S3C44B0X clock and power management (0x01D80000).
//
// Modelled: MCLK from PLLCON, (MDIV + 8) x Fin / ((PDIV + 2) x 2^SDIV), taking effect from
// the first write (until then MCLK is the 8 MHz input), with the clock held off for the
// LOCKTIME count of input cycles after each write; slow mode from CLKSLOW (Fin / (2 x
// SLOW_VAL), or Fin); the CLKCON gates, reported to the blocks they feed; the power modes,
// which stop the CPU right after the store that asks for them (hardware clears the bits on
// wake-up): IDLE (bit 2) and SL_IDLE (bits 2 and 1: the gates as written, 0x46 leaving only
// the LCD's on) until an interrupt request; STOP (bit 0), every block's clock stopped but the
// RTC's, until an EINT request or the RTC's alarm (chip::kStopWakeUps), then the LOCKTIME
// count with MCLK held off while the PLL relocks.
// Left out: the PLL_OFF bit changes nothing but its own value; which sources wake SL_IDLE
// (any request here) is unsettled.
#pragma once

#include <cstdint>
#include <functional>

#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/registers.h"
#include "board/core/scheduler.h"
#include "board/core/signal.h"

namespace vorn {

class ClockPower : public RegisterBank {
  public:
    enum Offset : uint32_t { PLLCON = 0x0, CLKCON = 0x4, CLKSLOW = 0x8, LOCKTIME = 0xC };
    // CLKCON bits.
    static constexpr uint32_t kStop = 1u << 0, kSlIdle = 1u << 1, kIdle = 1u << 2;
    static constexpr uint32_t kPowerModes = kStop | kSlIdle | kIdle;
    // The gate bits above them are the chip table's (chip::Gate).

    ClockPower(Clock &clock, Scheduler &scheduler, GuestLog &log);

    void reset() override;

    static uint32_t pll_output(uint32_t pllcon, uint32_t fin);

    uint32_t gates() const { return clkcon_.value() & ~kPowerModes; }
    bool gate_on(uint32_t bit) const { return clkcon_.value() & bit; }
    bool idle() const { return clkcon_.value() & (kStop | kIdle); }
    // STOP mode, entered and not left yet.
    bool stopped() const { return clkcon_.value() & kStop; }
    // A STOP wake-up source's request (EINT, the RTC's alarm); nothing outside STOP mode.
    void stop_wake_up();
    // Whether the chip leaves its power mode now, an interrupt request reaching the core
    // (`requested`) or not: in STOP mode only a wake-up source does.
    bool wakes(bool requested) const { return stopped() ? stop_woken_ : requested; }
    // The board calls this when the chip leaves the power mode.
    void wake();

    // After every CLKCON write, the gate bits now set.
    Signal<uint32_t> gates_written{"clkpower.gates"};
    // A pulse when the firmware enters a power-saving mode: the CPU stops until an interrupt.
    Line idle_request{"clkpower.idle"};

  private:
    void state(StateFields &s) override;
    void update_mclk();
    void write_pllcon();
    void hold_for_lock();
    void write_clkcon();
    void write_clkslow(uint32_t value);

    Clock &clock_;
    Scheduler &scheduler_;
    Register &pllcon_, &clkcon_, &clkslow_, &locktime_;
    Field slow_val_, slow_bit_, pll_off_;
    bool pll_written_ = false;
    bool stop_woken_ = false;
};

} // namespace vorn
