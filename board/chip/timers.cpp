/*
 * Simulates six down-counters without stepping them: a channel holds its count as of the cycle
 * `ref`, and a later count is worked out from the ticks elapsed since. One scheduler event per
 * timer stands at its next zero; catch_up takes that zero, or several, whether the event or a
 * register access comes first. A change to the rate, TCNTB, TCON or the clock gate must run as
 * park, change, unpark: park banks the count under the old settings, unpark sets `ref` afresh and
 * plans the event again.
 */
#include "board/chip/timers.h"

#include <string>

#include "board/machine/s3c44b0x.h"

namespace vorn {

namespace {
constexpr const char *kNoPin = "the external clock pin gives no ticks; codes 1xxx are reserved";
} // namespace

Timers::Timers(Scheduler &scheduler, GuestLog &log)
    : RegisterBank(std::string(chip::kTimers.name), log), scheduler_(scheduler),
      tcfg0_(define(TCFG0, "TCFG0")
                 .field("PRESCALER0", {7, 0})
                 .field("PRESCALER1", {15, 8})
                 .field("PRESCALER2", {23, 16})
                 .field("DEADZONE", {31, 24})), // its length, kept; the dead zone itself is off
      // MUX0..3 01xx: 1/32; MUX4/5 01xx: the external clock pin; 1xxx reserved.
      tcfg1_(define(TCFG1, "TCFG1")
                 .unmodelled("MUX0", {3, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, "codes 1xxx are reserved")
                 .unmodelled("MUX1", {7, 4}, {0, 1, 2, 3, 4, 5, 6, 7}, "codes 1xxx are reserved")
                 .unmodelled("MUX2", {11, 8}, {0, 1, 2, 3, 4, 5, 6, 7}, "codes 1xxx are reserved")
                 .unmodelled("MUX3", {15, 12}, {0, 1, 2, 3, 4, 5, 6, 7}, "codes 1xxx are reserved")
                 .unmodelled("MUX4", {19, 16}, {0, 1, 2, 3}, kNoPin)
                 .unmodelled("MUX5", {23, 20}, {0, 1, 2, 3}, kNoPin)
                 .unmodelled("DMA mode", {27, 24}, {0},
                             "no DMA requests; the timer selected raises no interrupt")),
      tcon_(define(TCON, "TCON")
                .field("T0START", 0)
                .field("T0UPDATE", 1)
                .field("T0INVERT", 2)
                .field("T0RELOAD", 3)
                .unmodelled("dead zone", 4)
                .field("T1START", 8)
                .field("T1UPDATE", 9)
                .field("T1INVERT", 10)
                .field("T1RELOAD", 11)
                .field("T2START", 12)
                .field("T2UPDATE", 13)
                .field("T2INVERT", 14)
                .field("T2RELOAD", 15)
                .field("T3START", 16)
                .field("T3UPDATE", 17)
                .field("T3INVERT", 18)
                .field("T3RELOAD", 19)
                .field("T4START", 20)
                .field("T4UPDATE", 21)
                .field("T4INVERT", 22)
                .field("T4RELOAD", 23)
                .field("T5START", 24)
                .field("T5UPDATE", 25)
                .field("T5RELOAD", 26)),
      dma_mode_(tcfg1_.field("DMA mode")) {
    for (unsigned t = 0; t < kTimers; ++t) {
        const std::string n = "T" + std::to_string(t);
        control_[t] = {tcon_.field(n + "START"), tcon_.field(n + "UPDATE"),
                       t < 5 ? tcon_.field(n + "INVERT") : Field{}, tcon_.field(n + "RELOAD")};
        // Timers share prescalers in pairs: 0 and 1 use PRESCALER0, 2 and 3 PRESCALER1, 4 and 5
        // PRESCALER2.
        prescaler_[t] = tcfg0_.field("PRESCALER" + std::to_string(t / 2));
        mux_[t] = tcfg1_.field("MUX" + std::to_string(t));
        events_[t] = std::make_unique<Event>(scheduler, "timer" + std::to_string(t) + " zero",
                                             [this, t](uint64_t) {
                                                 catch_up(t);
                                                 reschedule(t);
                                             });
    }
    for (Register *r : {&tcfg0_, &tcfg1_})
        r->before_write([this] { before_rate_change(); }).on_write([this](uint32_t) {
            after_rate_change();
        });
    tcon_
        .before_write([this] {
            // Parking takes the zeros already due while TCON still has its old bits, so the old
            // auto-reload setting decides how they end. The saved value lets write_tcon tell a new
            // start from a bit that was set already.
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
        .field("count buffer", {15, 0})
        .before_write([this, t] { park(t); })
        .on_write([this, t](uint32_t value) {
            // If a reload is still pending, the next tick loads this new value; a count already
            // loaded runs on unchanged until its zero.
            ch_[t].tcntb = uint16_t(value);
            unpark(t);
        });
    if (names[1])
        define(tcmpb, names[1])
            .field("compare buffer", {15, 0})
            .on_write([this, t](uint32_t value) { ch_[t].tcmpb = uint16_t(value); });
    define(tcnto, names[2])
        .read_only()
        .on_read([this, t] { return read_count(t); }, [this, t] { return uint32_t(count(t)); });
}

void Timers::reset() {
    RegisterBank::reset();
    for (unsigned t = 0; t < kTimers; ++t) {
        scheduler_.cancel(*events_[t]);
        ch_[t] = Channel{};
    }
    old_tcon_ = 0;
    old_tick_ = {};
}

// Codes 0 to 3 divide by 2, 4, 8 and 16, so prescaler 15 with code 1 gives 16 * 4 = 64 cycles. A
// result of 0 means no internal clock, and active must rule that out before anything divides by
// it.
uint64_t Timers::tick_cycles(unsigned t) const {
    const uint64_t prescaler = prescaler_[t].get(tcfg0_);
    const unsigned mux = mux_[t].get(tcfg1_) & 0x7; // codes 1xxx are reserved, logged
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
    const bool inverted = t < 5 && control_[t].invert.is_set(tcon_);
    if (t == 5 || c.tcmpb == 0 || c.tcmpb > c.tcntb)
        return {zero, 0, inverted};
    // With TCNTB 100 and TCMPB 30 the first tick loads 100 and the 71st brings the count to 30, so
    // the match comes 1 + 100 - 30 = 71 ticks after the zero.
    return {zero, (1 + uint64_t(c.tcntb) - c.tcmpb) * tick_cycles(t), inverted};
}

bool Timers::auto_reload(unsigned t) const {
    return control_[t].reload.is_set(tcon_);
}

bool Timers::active(unsigned t) const {
    return ch_[t].counting && clock_enabled() && tick_cycles(t) != 0;
}

uint64_t Timers::next_zero(unsigned t) const {
    const Channel &c = ch_[t];
    const uint64_t tick = tick_cycles(t);
    // The reload costs a tick of its own: from a zero with TCNTB 3 the ticks give 3, 2, 1, 0, four
    // in all, while a count of 3 already loaded needs three.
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
        // With TCNTB 3, 10 cycles a tick, a zero due at 40 and now at 125, two more periods of 40
        // fit, so three events are counted and `ref` becomes 120.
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
    // DMA code 1 selects timer 0, hence t + 1; the zero is still counted, but the line stays
    // quiet.
    if (dma_mode_.get(tcfg1_) == t + 1)
        return;
    // Several zeros taken at once give a single pulse. It comes last, so a listener that asks this
    // timer for its state finds the zero already accounted for.
    this->zero[t].pulse();
}

Line *Timers::output(std::string_view name) {
    return find_output(zero, name);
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
    // The first elapsed tick is the load itself: TCNTB 3 and two ticks give 2. catch_up has
    // already taken any zero due, so neither subtraction goes below 1.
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
    // settle may end a one-shot run, hence the second test. At 64 cycles a tick, with `ref` 1000
    // and now 1150, two ticks are folded, `ref` becomes 1128 and `phase` 22.
    settle(t);
    if (active(t))
        ch_[t].phase = scheduler_.now() - ch_[t].ref;
}

// Backdates `ref` by the saved part tick, so time spent parked does not count. An inactive timer
// keeps its `phase` and loses its event.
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

// Gives the value settle would leave, without folding the ticks in. `next_tick` receives the cycle
// of the next tick, or kNever for a timer that stands still.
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
    // Parking must come before the base class takes the new level, because active reads the gate:
    // after a switch-off park would return at once and lose the ticks since `ref`.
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
        // A part tick measured in the old length means nothing in the new one. A timer whose rate
        // stayed the same keeps it, so a new PRESCALER1 does not disturb timers 0, 1, 4 and 5.
        if (tick_cycles(t) != old_tick_[t])
            ch_[t].phase = 0;
        unpark(t);
    }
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
        // Acts on each write that has the bit set, not just when it rises, so leaving it set
        // reloads the counter at every later TCON write.
        const bool manual = control_[t].update.of(value);
        if (manual) {
            c.count = c.tcntb;
            c.reload_next = false;
            c.phase = 0;
        }
        // A finished one-shot run does not restart when TCON is rewritten with its start bit still
        // set; that takes a stop and a new start, or a manual update.
        if (!control_[t].start.of(value)) {
            c.counting = false; // frozen where it stands
        } else if (!control_[t].start.of(old) || manual) {
            // A start begins a whole tick from now; a one-shot start at 0 has nothing to do.
            c.counting = true;
            c.phase = 0;
            // Started without a manual update, a counter at 0 spends one tick loading: TCNTB 3
            // reaches zero after four ticks, against three after a manual update.
            if (c.count == 0 && !c.reload_next) {
                if (auto_reload(t))
                    c.reload_next = true;
                else
                    c.counting = false;
            }
        }
    }
    unpark_all();
}

// Both `ref` and `phase` are listed, since an active timer is placed by the first and a gated one
// by the second.
void Timers::state(StateFields &s) {
    for (unsigned t = 0; t < kTimers; ++t) {
        const StateFields::Scope in = s.scope("timer", t);
        Channel &c = ch_[t];
        s.field("tcntb", c.tcntb);
        s.field("tcmpb", c.tcmpb);
        s.field("count", c.count);
        s.field("reload next", c.reload_next);
        s.field("counting", c.counting);
        s.field("ref", c.ref);
        s.field("phase", c.phase);
        s.field("zero events", c.zero_events);
        s.event("zero", *events_[t]);
    }
    s.field("old tcon", old_tcon_);
    s.array("old tick", old_tick_);
}

} // namespace vorn
