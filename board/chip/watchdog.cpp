/*
 * Computes the down-counter from the scheduler's cycle instead of stepping it: count_ is the value
 * at cycle ref_, and the live value is count_ less the whole ticks since then. One scheduled event
 * stands for the next expiry. Register writes settle the count under the old settings first, then
 * the WTCON and WTCNT handlers move ref_ and reschedule. Reads and writes take overdue expiries
 * before anything else, so the result does not depend on whether the event or the access comes
 * first.
 */
#include "board/chip/watchdog.h"

#include <algorithm>

#include "board/machine/s3c44b0x.h"

namespace vorn {

Watchdog::Watchdog(Scheduler &scheduler, GuestLog &log)
    : RegisterBank(std::string(chip::kWatchdog.name), log), scheduler_(scheduler),
      expiry_event_(scheduler, "watchdog expiry",
                    [this](uint64_t) {
                        catch_up();
                        reschedule();
                    }),
      con_(define(WTCON, "WTCON")
               .reset_value(0x8021)
               .field("RESET", 0)
               .field("INTERRUPT", 2)
               .field("CLOCKSELECT", {4, 3})
               .field("ENABLE", 5)
               .field("PRESCALER", {15, 8})),
      dat_(define(WTDAT, "WTDAT").reset_value(0x8000).field("WTDAT", {15, 0})),
      reset_enable_(con_.field("RESET")), interrupt_enable_(con_.field("INTERRUPT")),
      clock_select_(con_.field("CLOCKSELECT")), enable_(con_.field("ENABLE")),
      prescaler_(con_.field("PRESCALER")) {
    // Runs while WTCON still holds its old bits, so the ticks so far are counted at the old rate;
    // write_con compares against the two values kept here.
    con_.before_write([this] {
            settle();
            was_enabled_ = enabled();
            old_tick_ = tick_cycles();
        })
        .on_write([this](uint32_t) { write_con(); });
    // An expiry already due must reload from the old WTDAT. The new value leaves the running count
    // alone until the next reload.
    dat_.before_write([this] { settle(); });
    define(WTCNT, "WTCNT")
        .reset_value(0x8000)
        .field("WTCNT", {15, 0})
        .on_read([this] { return read_count(); },
                 [this] {
                     uint64_t next_tick;
                     return uint32_t(live_count(&next_tick));
                 })
        .before_write([this] { settle(); })
        .on_write([this](uint32_t) { write_count(); });
    reset();
}

void Watchdog::reset() {
    RegisterBank::reset();
    was_enabled_ = false;
    old_tick_ = 0;
    count_ = 0x8000;
    ref_ = scheduler_.now();
    reschedule();
}

bool Watchdog::enabled() const {
    return enable_.is_set(con_);
}

uint64_t Watchdog::tick_cycles() const {
    const uint64_t prescaler = prescaler_.get(con_);
    // With WTCON at 0x8021 the prescaler is 128 and the clock select 0, so a tick is 129 * 16 =
    // 2064 cycles.
    return (prescaler + 1) * (16u << clock_select_.get(con_));
}

// The due cycle comes from ref_ and count_, not from now, so calling this again with both
// unchanged does not postpone the expiry.
void Watchdog::reschedule() {
    if (enabled())
        scheduler_.schedule_at(expiry_event_, ref_ + ticks_to_expiry() * tick_cycles());
    else
        scheduler_.cancel(expiry_event_);
}

// Takes the expiries due by now; the event runs them on time, this covers a read or a write
// that comes first.
void Watchdog::catch_up() {
    if (!enabled())
        return;
    const uint64_t now = scheduler_.now();
    const uint64_t tick = tick_cycles();
    uint64_t expiry = ref_ + ticks_to_expiry() * tick;
    if (expiry > now)
        return;
    // Each reload from WTDAT starts a run of WTDAT ticks (a count of 0 expires on the next).
    const uint64_t period = std::max<uint64_t>(dat_.value(), 1) * tick;
    // With ref_ 0, count 5, tick 10, WTDAT 3 and now 125, the first expiry is at 50 and the period
    // is 30. Two more fit, so three are counted, ref_ becomes 110 and the next expiry is at 140.
    const uint64_t more = (now - expiry) / period;
    expiry += more * period;
    expiries_ += 1 + more;
    ref_ = expiry;
    count_ = uint16_t(dat_.value());
    reschedule();
    // Both bits are read before either pulse, so a listener that changes WTCON cannot alter the
    // second decision. The reload is complete by now, so a listener may also call back into the
    // watchdog.
    const bool interrupt_enabled = interrupt_enable_.is_set(con_),
               chip_reset = reset_enable_.is_set(con_);
    if (interrupt_enabled)
        interrupt.pulse();
    if (chip_reset)
        reset_request.pulse();
}

Line *Watchdog::output(std::string_view name) {
    return find_output({&interrupt, &reset_request}, name);
}

// Folds the whole ticks since `ref_` into the count.
void Watchdog::settle() {
    // Once overdue expiries are taken, fewer ticks have elapsed than remain to the next one, so
    // the subtraction below cannot wrap.
    catch_up();
    if (!enabled())
        return;
    const uint64_t tick = tick_cycles();
    const uint64_t elapsed = (scheduler_.now() - ref_) / tick;
    count_ = uint16_t(count_ - elapsed);
    // Advances by whole ticks only; the part of a tick already run stays in now - ref_.
    ref_ += elapsed * tick;
}

// Folds nothing into count_ beyond overdue expiries. next_tick receives the cycle at which the
// returned value goes stale, or kNever while the count is frozen.
uint16_t Watchdog::live_count(uint64_t *next_tick) {
    catch_up();
    if (!enabled()) {
        *next_tick = kNever;
        return count_;
    }
    const uint64_t tick = tick_cycles();
    const uint64_t elapsed = (scheduler_.now() - ref_) / tick;
    *next_tick = ref_ + (elapsed + 1) * tick;
    return uint16_t(count_ - elapsed);
}

uint64_t Watchdog::expiries() {
    catch_up();
    return expiries_;
}

uint16_t Watchdog::count() {
    uint64_t next_tick;
    return live_count(&next_tick);
}

uint32_t Watchdog::read_count() {
    uint64_t next_tick;
    const uint16_t value = live_count(&next_tick);
    // A loop polling WTCNT sees a new value at next_tick, so idle time must not be skipped past
    // it.
    if (next_tick != kNever)
        scheduler_.hold_idle_until(next_tick);
    return value;
}

void Watchdog::write_con() {
    // Enabling, or a new rate, counts a whole tick from the write.
    const uint64_t now = scheduler_.now();
    // A write that keeps the watchdog enabled at the same tick, such as one changing only the
    // interrupt bit, keeps the part of the tick already run. While disabled ref_ goes stale, so
    // enabling restarts it from now.
    const uint64_t phase = was_enabled_ && tick_cycles() == old_tick_ ? now - ref_ : 0;
    if (enabled())
        ref_ = now - phase;
    reschedule();
}

void Watchdog::write_count() {
    count_ = uint16_t(reg(WTCNT).value());
    ref_ = scheduler_.now(); // a feed starts a whole tick
    reschedule();
}

void Watchdog::state(StateFields &s) {
    s.field("was enabled", was_enabled_);
    s.field("old tick", old_tick_);
    s.field("count", count_);
    s.field("ref", ref_);
    // Its expiries reset the chip: the count goes on over them.
    s.field("expiries", expiries_, kKeptOverReset);
    s.event("expiry", expiry_event_);
}

} // namespace vorn
