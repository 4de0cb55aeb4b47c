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

namespace vorn {

class ClockPower : public RegisterBank {
  public:
    static constexpr uint32_t kBase = 0x01D80000;
    enum Offset : uint32_t { PLLCON = 0x0, CLKCON = 0x4, CLKSLOW = 0x8, LOCKTIME = 0xC };
    // CLKCON bits.
    static constexpr uint32_t kStop = 1u << 0, kSlIdle = 1u << 1, kIdle = 1u << 2;
    static constexpr uint32_t kPowerModes = kStop | kSlIdle | kIdle;
    static constexpr uint32_t kGateTimer = 1u << 3, kGateZdma = 1u << 4, kGateSio = 1u << 5,
                              kGateLcd = 1u << 6, kGateBdma = 1u << 7, kGateUart0 = 1u << 8,
                              kGateUart1 = 1u << 9, kGateGpio = 1u << 10, kGateRtc = 1u << 11,
                              kGateAdc = 1u << 12, kGateIic = 1u << 13, kGateIis = 1u << 14;

    ClockPower(Clock &clock, Scheduler &scheduler, GuestLog &log);

    void reset() override;

    static uint32_t pll_output(uint32_t pllcon, uint32_t fin);

    uint32_t gates() const { return clkcon_.value() & ~kPowerModes; }
    bool gate_on(uint32_t bit) const { return clkcon_.value() & bit; }
    bool idle() const { return clkcon_.value() & (kStop | kIdle); }
    // The board calls this when an interrupt request ends the idle mode.
    void wake();

    // After every CLKCON write, with the gate bits now set.
    std::function<void(uint32_t gates)> on_gates;
    // When the firmware enters a power-saving mode: the CPU stops until an interrupt.
    std::function<void()> on_idle;

  private:
    void save_model(StateWriter &out) const override;
    void load_model(StateReader &in) override;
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
