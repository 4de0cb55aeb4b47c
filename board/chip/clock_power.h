// S3C44B0X clock and power management (0x01D80000).
//
// Modelled: MCLK from PLLCON, (MDIV + 8) x Fin / ((PDIV + 2) x 2^SDIV), taking effect from
// the first write (until then MCLK is the 8 MHz input); CLKCON, CLKSLOW and LOCKTIME kept.
// Left out for now: clock gating, slow mode, the PLL lock delay and the idle mode.
#pragma once

#include <cstdint>

#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/mmio_device.h"
#include "board/core/scheduler.h"

namespace vorn {

class ClockPower : public MmioDevice {
  public:
    static constexpr uint32_t kBase = 0x01D80000;
    enum Offset : uint32_t { PLLCON = 0x0, CLKCON = 0x4, CLKSLOW = 0x8, LOCKTIME = 0xC };

    ClockPower(Clock &clock, Scheduler &scheduler, GuestLog &log)
        : clock_(clock), scheduler_(scheduler), log_(log) {
        reset();
    }

    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;

    static uint32_t pll_output(uint32_t pllcon, uint32_t fin);

  private:
    Clock &clock_;
    Scheduler &scheduler_;
    GuestLog &log_;
    uint32_t pllcon_, clkcon_, clkslow_, locktime_;
};

} // namespace vorn
