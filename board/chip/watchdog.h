// S3C44B0X watchdog timer (0x01D30000).
//
// Modelled: WTCON's prescaler and clock select (a tick of (prescaler + 1) x 16..128 MCLK
// cycles), its enable, interrupt and reset bits; WTCNT counting down (computed from the cycle
// when read), reloading from WTDAT when it reaches 0 and then raising INT_WDT and/or the
// chip reset. It runs from reset with a reset due after 0x8000 ticks.
// Left out: nothing the firmware can observe beyond the registers; the reset itself is the
// board's business (on_reset).
#pragma once

#include <cstdint>
#include <functional>

#include "board/core/guest_log.h"
#include "board/core/registers.h"
#include "board/core/scheduler.h"
#include "board/core/signal.h"

namespace vorn {

class Watchdog : public RegisterBank {
  public:
    static constexpr uint32_t kBase = 0x01D30000;
    static constexpr unsigned kSource = 15; // INT_WDT
    enum Offset : uint32_t { WTCON = 0x0, WTDAT = 0x4, WTCNT = 0x8 };

    Watchdog(Scheduler &scheduler, GuestLog &log);

    // The reset values: enabled, reset enabled, counting from 0x8000.
    void reset() override;

    bool enabled() const;
    // Times the count reached 0, since construction (a chip reset included).
    uint64_t expiries();
    // What WTCNT reads now (without bounding idle skipping, as the CPU did not read it).
    uint16_t count();
    uint64_t tick_cycles() const;

    Signal<unsigned> irq{"watchdog.irq"};
    // The chip resets; called after the watchdog has reloaded, so it may call reset().
    std::function<void()> on_reset;

  private:
    void save_model(StateWriter &out) const override;
    void load_model(StateReader &in) override;
    uint64_t ticks_to_expiry() const { return count_ == 0 ? 1 : count_; }
    void catch_up();
    void settle();
    void reschedule();
    uint16_t live_count(uint64_t *next_tick);
    uint32_t read_count();
    void write_con();
    void write_count();

    Scheduler &scheduler_;
    Event expiry_event_;
    Register &con_, &dat_;
    Field reset_enable_, interrupt_enable_, clock_select_, enable_, prescaler_;
    bool was_enabled_ = false; // before a WTCON write, with the tick it had
    uint64_t old_tick_ = 0;
    uint16_t count_ = 0; // as of `ref_`, or frozen while disabled
    uint64_t ref_ = 0;   // cycle of the last tick while enabled
    uint64_t expiries_ = 0;
};

} // namespace vorn
