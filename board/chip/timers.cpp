#include "board/chip/timers.h"

#include <string>

namespace vorn {

namespace {

// TCON fields: timer 0 at bit 0, timers 1..4 every four bits from bit 8, timer 5 at bit 24
// with its auto-reload bit where the others have the inverter.
constexpr unsigned kStartBit[Timers::kTimers] = {0, 8, 12, 16, 20, 24};
constexpr unsigned kAutoReloadBit[Timers::kTimers] = {3, 11, 15, 19, 23, 26};
constexpr uint32_t kTconDeadZone = 1u << 4;
constexpr uint32_t kTconReserved = 0xF8000000 | (7u << 5);
constexpr uint32_t kTcfg1Reserved = 0xF0000000;

constexpr uint32_t start_mask(unsigned t) {
    return 1u << kStartBit[t];
}
constexpr uint32_t manual_mask(unsigned t) {
    return 2u << kStartBit[t];
}

// TCFG1 bits 27:24: 0 none, 1..6 timer 0..5.
unsigned dma_timer_code(uint32_t tcfg1) {
    return (tcfg1 >> 24) & 0xF;
}

} // namespace

Timers::Timers(Scheduler &scheduler, GuestLog &log)
    : RegisterBank("timers", log), scheduler_(scheduler), tcfg0_(define(TCFG0, "TCFG0")),
      tcfg1_(define(TCFG1, "TCFG1").writable(~kTcfg1Reserved)),
      tcon_(define(TCON, "TCON").writable(~kTconReserved)) {
    for (unsigned t = 0; t < kTimers; ++t)
        events_[t] = std::make_unique<Event>(scheduler, "timer" + std::to_string(t) + " zero",
                                             [this, t](uint64_t) {
                                                 catch_up(t);
                                                 reschedule(t);
                                             });
    for (Register *r : {&tcfg0_, &tcfg1_})
        r->before_write([this] { before_rate_change(); }).on_write([this](uint32_t) {
            after_rate_change();
        });
    tcon_
        .before_write([this] {
            old_tcon_ = tcon_.value();
            park_all();
        })
        .on_write([this](uint32_t) { write_tcon(); });
    // Timer 5 has no TCMPB, so its TCNTO sits where TCMPB5 would be.
    for (unsigned t = 0; t < 5; ++t)
        define_channel(t, TCNTB0 + 12 * t, TCMPB0 + 12 * t, TCNTO0 + 12 * t);
    define_channel(5, TCNTB5, 0, TCNTO5);
    reset();
}

namespace {
const char *const kBufferNames[Timers::kTimers][3] = {
    {"TCNTB0", "TCMPB0", "TCNTO0"}, {"TCNTB1", "TCMPB1", "TCNTO1"}, {"TCNTB2", "TCMPB2", "TCNTO2"},
    {"TCNTB3", "TCMPB3", "TCNTO3"}, {"TCNTB4", "TCMPB4", "TCNTO4"}, {"TCNTB5", nullptr, "TCNTO5"},
};
} // namespace

void Timers::define_channel(unsigned t, uint32_t tcntb, uint32_t tcmpb, uint32_t tcnto) {
    const char *const *names = kBufferNames[t];
    // The counter may be about to reload from TCNTB: settle it at the old value first.
    define(tcntb, names[0])
        .writable(0xFFFF)
        .before_write([this, t] { park(t); })
        .on_write([this, t](uint32_t value) {
            ch_[t].tcntb = uint16_t(value);
            unpark(t);
        });
    if (names[1])
        define(tcmpb, names[1]).writable(0xFFFF).on_write([this, t](uint32_t value) {
            ch_[t].tcmpb = uint16_t(value);
        });
    define(tcnto, names[2]).read_only().on_read([this, t] { return read_count(t); });
}

void Timers::reset() {
    RegisterBank::reset();
    for (unsigned t = 0; t < kTimers; ++t) {
        scheduler_.cancel(*events_[t]);
        ch_[t] = Channel{};
    }
}

uint64_t Timers::tick_cycles(unsigned t) const {
    const uint64_t prescaler = (tcfg0_.value() >> (8 * (t / 2))) & 0xFF;
    const unsigned mux = (tcfg1_.value() >> (4 * t)) & 0x7; // bit 3 is reserved, logged
    uint64_t divider;
    if (mux < 4)
        divider = 2u << mux;
    else if (t < 4)
        divider = 32;
    else
        return 0; // TCLK/EXTCLK pin
    return (prescaler + 1) * divider;
}

// After a zero event the next tick loads TCNTB; the count meets TCMPB TCMPB ticks before the
// next zero. A compare value of 0, or one above the count, never raises the pin.
Timers::OutputTiming Timers::output_timing(unsigned t) const {
    const Channel &c = ch_[t];
    // An auto-reload run keeps its phase from the last zero; a one-shot run has stopped now.
    const uint64_t zero = c.reload_next ? c.ref : scheduler_.now();
    const bool inverted = t < 5 && (tcon_.value() & (4u << kStartBit[t]));
    if (t == 5 || c.tcmpb == 0 || c.tcmpb > c.tcntb)
        return {zero, 0, inverted};
    return {zero, (1 + uint64_t(c.tcntb) - c.tcmpb) * tick_cycles(t), inverted};
}

bool Timers::auto_reload(unsigned t) const {
    return tcon_.value() & (1u << kAutoReloadBit[t]);
}

bool Timers::active(unsigned t) const {
    return ch_[t].counting && clock_enabled() && tick_cycles(t) != 0;
}

uint64_t Timers::next_zero(unsigned t) const {
    const Channel &c = ch_[t];
    const uint64_t tick = tick_cycles(t);
    if (c.reload_next)
        return c.ref + (uint64_t(c.tcntb) + 1) * tick;
    if (c.count == 0)
        return kNever;
    return c.ref + uint64_t(c.count) * tick;
}

// Takes every zero event due by now; the event runs them on time, this covers a read or a
// write that comes first.
void Timers::catch_up(unsigned t) {
    if (!active(t))
        return;
    Channel &c = ch_[t];
    const uint64_t now = scheduler_.now();
    uint64_t zero = next_zero(t);
    if (zero > now)
        return;
    uint64_t events = 1;
    if (auto_reload(t)) {
        const uint64_t period = (uint64_t(c.tcntb) + 1) * tick_cycles(t);
        const uint64_t more = (now - zero) / period;
        events += more;
        zero += more * period;
        c.ref = zero;
        c.reload_next = true;
    } else {
        c.counting = false;
        c.reload_next = false;
    }
    c.count = 0;
    c.zero_events += events;
    reschedule(t);
    if (dma_timer_code(tcfg1_.value()) == t + 1)
        return;
    irq.send(13 - t);
}

// Folds the whole ticks since `ref` into the working counter.
void Timers::settle(unsigned t) {
    catch_up(t);
    if (!active(t))
        return;
    Channel &c = ch_[t];
    const uint64_t tick = tick_cycles(t);
    const uint64_t elapsed = (scheduler_.now() - c.ref) / tick;
    if (elapsed == 0)
        return;
    if (c.reload_next) {
        c.count = uint16_t(c.tcntb - (elapsed - 1));
        c.reload_next = false;
    } else {
        c.count = uint16_t(c.count - elapsed);
    }
    c.ref += elapsed * tick;
}

// Before a change that may stop the timer or alter its tick: the count and the progress
// into the current tick are kept, so it can go on from there.
void Timers::park(unsigned t) {
    if (!active(t))
        return;
    settle(t);
    if (active(t))
        ch_[t].phase = scheduler_.now() - ch_[t].ref;
}

void Timers::unpark(unsigned t) {
    if (active(t))
        ch_[t].ref = scheduler_.now() - ch_[t].phase;
    reschedule(t);
}

void Timers::reschedule(unsigned t) {
    const uint64_t zero = active(t) ? next_zero(t) : kNever;
    if (zero == kNever)
        scheduler_.cancel(*events_[t]);
    else
        scheduler_.schedule_at(*events_[t], zero);
}

uint16_t Timers::live_count(unsigned t, uint64_t *next_tick) {
    catch_up(t);
    const Channel &c = ch_[t];
    if (!active(t)) {
        *next_tick = kNever;
        return c.count;
    }
    const uint64_t tick = tick_cycles(t);
    const uint64_t elapsed = (scheduler_.now() - c.ref) / tick;
    *next_tick = c.ref + (elapsed + 1) * tick;
    if (c.reload_next)
        return elapsed == 0 ? 0 : uint16_t(c.tcntb - (elapsed - 1));
    return uint16_t(c.count - elapsed);
}

void Timers::set_clock_enabled(bool enabled) {
    if (enabled == clock_enabled())
        return;
    park_all();
    RegisterBank::set_clock_enabled(enabled);
    unpark_all();
}

void Timers::park_all() {
    for (unsigned t = 0; t < kTimers; ++t)
        park(t);
}

void Timers::unpark_all() {
    for (unsigned t = 0; t < kTimers; ++t)
        unpark(t);
}

void Timers::before_rate_change() {
    for (unsigned t = 0; t < kTimers; ++t)
        old_tick_[t] = tick_cycles(t);
    park_all();
}

// A new rate counts from the moment of the write.
void Timers::after_rate_change() {
    for (unsigned t = 0; t < kTimers; ++t) {
        if (tick_cycles(t) != old_tick_[t])
            ch_[t].phase = 0;
        unpark(t);
    }
    check_config();
}

uint32_t Timers::read_count(unsigned t) {
    uint64_t next_tick;
    const uint16_t value = live_count(t, &next_tick);
    if (next_tick != kNever)
        scheduler_.hold_idle_until(next_tick);
    return value;
}

uint16_t Timers::count(unsigned t) {
    uint64_t next_tick;
    return live_count(t, &next_tick);
}

bool Timers::running(unsigned t) {
    catch_up(t);
    return active(t);
}

uint64_t Timers::zero_events(unsigned t) {
    catch_up(t);
    return ch_[t].zero_events;
}

void Timers::write_tcon() {
    const uint32_t old = old_tcon_, value = tcon_.value();
    for (unsigned t = 0; t < kTimers; ++t) {
        Channel &c = ch_[t];
        const bool manual = value & manual_mask(t);
        if (manual) {
            c.count = c.tcntb;
            c.reload_next = false;
            c.phase = 0;
        }
        if (!(value & start_mask(t))) {
            c.counting = false; // frozen where it stands
        } else if (!(old & start_mask(t)) || manual) {
            // A start begins a whole tick from now; a one-shot start at 0 has nothing to do.
            c.counting = true;
            c.phase = 0;
            if (c.count == 0 && !c.reload_next) {
                if (auto_reload(t))
                    c.reload_next = true;
                else
                    c.counting = false;
            }
        }
    }
    unpark_all();
    check_config();
}

void Timers::check_config() {
    const uint32_t tcfg1 = tcfg1_.value();
    if (tcon_.value() & kTconDeadZone)
        report("dead zone enabled; PWM outputs and the dead zone are not modelled");
    const unsigned dma = dma_timer_code(tcfg1);
    if (dma >= 1 && dma <= kTimers)
        report("TCFG1 selects timer " + std::to_string(dma - 1) +
               " for DMA; DMA requests are not modelled and it raises no interrupt");
    else if (dma != 0)
        report("reserved TCFG1 DMA mode selected", " (TCFG1 " + written_value(tcfg1, 4) + ")");
    for (unsigned t = 0; t < kTimers; ++t) {
        const unsigned mux = (tcfg1 >> (4 * t)) & 0xF;
        if (mux & 8)
            report("reserved TCFG1 MUX" + std::to_string(t) + " code written",
                   " (TCFG1 " + written_value(tcfg1, 4) + ")");
        if (t >= 4 && (mux & 4))
            report("timer " + std::to_string(t) +
                   " set to its external clock pin, which is not modelled; it does not count");
    }
}

void Timers::save_model(StateWriter &out) const {
    for (const Channel &c : ch_) {
        out.u16(c.tcntb);
        out.u16(c.tcmpb);
        out.u16(c.count);
        out.boolean(c.reload_next);
        out.boolean(c.counting);
        out.u64(c.ref);
        out.u64(c.phase);
        out.u64(c.zero_events);
    }
    out.u32(old_tcon_);
    for (uint64_t tick : old_tick_)
        out.u64(tick);
}

void Timers::load_model(StateReader &in) {
    for (Channel &c : ch_) {
        c.tcntb = in.u16();
        c.tcmpb = in.u16();
        c.count = in.u16();
        c.reload_next = in.boolean();
        c.counting = in.boolean();
        c.ref = in.u64();
        c.phase = in.u64();
        c.zero_events = in.u64();
    }
    old_tcon_ = in.u32();
    for (uint64_t &tick : old_tick_)
        tick = in.u64();
}

} // namespace vorn
