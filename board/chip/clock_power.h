// S3C44B0X clock and power management (0x01D80000).
//
// Modelled: MCLK from PLLCON, (MDIV + 8) x Fin / ((PDIV + 2) x 2^SDIV), taking effect from
// the first write (until then MCLK is the 8 MHz input), with the clock held off for the
// LOCKTIME count of input cycles after each write; slow mode from CLKSLOW (Fin / (2 x
// SLOW_VAL), or Fin); the CLKCON gates, reported to the blocks they feed; the IDLE bit,
// which stops the CPU until an interrupt request (hardware clears it on wake-up).
// Left out: STOP and SL_IDLE are treated as IDLE (the board has no wake-up sources apart
// from interrupts), and the PLL_OFF bit only changes nothing but its own value.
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
    // The board calls this when an interrupt request ends the idle mode.
    void wake();

    // After every CLKCON write, the gate bits now set.
    Signal<uint32_t> gates_written{"clkpower.gates"};
    // A pulse when the firmware enters a power-saving mode: the CPU stops until an interrupt.
    Line idle_request{"clkpower.idle"};

  private:
    void state(StateFields &s) override;
    void update_mclk();
    void write_pllcon();
    void write_clkcon();
    void write_clkslow(uint32_t value);

    Clock &clock_;
    Scheduler &scheduler_;
    Register &pllcon_, &clkcon_, &clkslow_, &locktime_;
    Field slow_val_, slow_bit_, pll_off_;
    bool pll_written_ = false;
};

} // namespace vorn
