// S3C44B0X PWM timers (0x01D50000): six 16-bit down-counters.
//
// Modelled: the prescalers of TCFG0 and the dividers of TCFG1 (time in MCLK cycles), the
// double-buffered TCNTBn/TCMPBn, manual update, start/stop, auto-reload and one-shot runs, the
// live count in TCNTOn (computed from the cycle when read), the zero event and its interrupt
// (source 13 - n), and the timer clock gate of CLKCON, which freezes the counters.
// Left out: the PWM output pins, the compare match and the output inverters, the dead zone,
// DMA requests (a DMA-selected timer raises no interrupt) and the external clock inputs of
// timers 4 and 5 (such a timer does not count); each is logged once when selected.
// Not settled by public references, kept as it is: TCFG1 divider code 01xx of timers 0..3
// (taken as 1/32).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "board/core/guest_log.h"
#include "board/core/registers.h"
#include "board/core/scheduler.h"
#include "board/core/signal.h"

namespace vorn {

class Timers : public RegisterBank {
  public:
    static constexpr uint32_t kBase = 0x01D50000;
    static constexpr unsigned kTimers = 6;
    enum Offset : uint32_t {
        TCFG0 = 0x00,
        TCFG1 = 0x04,
        TCON = 0x08,
        TCNTB0 = 0x0C,
        TCMPB0 = 0x10,
        TCNTO0 = 0x14,
        TCNTB1 = 0x18,
        TCMPB1 = 0x1C,
        TCNTO1 = 0x20,
        TCNTB2 = 0x24,
        TCMPB2 = 0x28,
        TCNTO2 = 0x2C,
        TCNTB3 = 0x30,
        TCMPB3 = 0x34,
        TCNTO3 = 0x38,
        TCNTB4 = 0x3C,
        TCMPB4 = 0x40,
        TCNTO4 = 0x44,
        TCNTB5 = 0x48,
        TCNTO5 = 0x4C,
    };

    Timers(Scheduler &scheduler, GuestLog &log);

    // The registers and counters; the clock gate is an input and keeps its level.
    void reset() override;

    // CLKCON bit 3. While off the counters stand still and resume where they stood.
    void set_clock_enabled(bool enabled) override;

    // What TCNTOt reads now (without bounding idle skipping, as the CPU did not read it).
    uint16_t count(unsigned t);
    // Started, not finished and counting now (clock on, internal clock selected).
    bool running(unsigned t);
    // MCLK cycles per tick of the timer; 0 when it is set to an external clock.
    uint64_t tick_cycles(unsigned t) const;
    uint64_t zero_events(unsigned t);
    // For a trace, right after a zero event: the cycle it fell on (its interrupt may be
    // raised a little later, by a CPU block that ran past it), and what TOUTt does in the
    // period it starts: the MCLK cycles to the compare match (0: no match in the period) and
    // the inverter. Timer 5 has no pin.
    struct OutputTiming {
        uint64_t zero;
        uint64_t match_after;
        bool inverted;
    };
    OutputTiming output_timing(unsigned t) const;

    // Timer n's zero event, as interrupt controller source 13 - n.
    Signal<unsigned> irq{"timers.irq"};

  private:
    void save_model(StateWriter &out) const override;
    void load_model(StateReader &in) override;
    struct Channel {
        uint16_t tcntb = 0, tcmpb = 0;
        uint16_t count = 0;       // the working counter, as of `ref` (or while parked)
        bool reload_next = false; // at 0 after a zero event; the next tick loads TCNTB
        bool counting = false;    // started and not stopped at the end of a one-shot run
        uint64_t ref = 0;         // cycle of the last tick while active; ticks every tick_cycles
        uint64_t phase = 0;       // cycles into the current tick while parked
        uint64_t zero_events = 0;
    };

    bool active(unsigned t) const;
    bool auto_reload(unsigned t) const;
    uint64_t next_zero(unsigned t) const;
    void catch_up(unsigned t);
    void settle(unsigned t);
    void park(unsigned t);
    void unpark(unsigned t);
    void reschedule(unsigned t);
    uint16_t live_count(unsigned t, uint64_t *next_tick);
    void define_channel(unsigned t, uint32_t tcntb, uint32_t tcmpb, uint32_t tcnto);
    uint32_t read_count(unsigned t);
    void park_all();
    void unpark_all();
    void before_rate_change();
    void after_rate_change();
    void write_tcon();

    Scheduler &scheduler_;
    std::array<Channel, kTimers> ch_;
    std::array<std::unique_ptr<Event>, kTimers> events_;
    Register &tcfg0_, &tcfg1_, &tcon_;
    // Each timer's bits in TCON (timer 5 has no inverter), its prescaler and its divider.
    struct Control {
        Field start, update, invert, reload;
    };
    std::array<Control, kTimers> control_;
    std::array<Field, kTimers> prescaler_, mux_;
    Field dma_mode_;
    uint32_t old_tcon_ = 0;                    // before a TCON write
    std::array<uint64_t, kTimers> old_tick_{}; // before a TCFG0/TCFG1 write
};

} // namespace vorn
