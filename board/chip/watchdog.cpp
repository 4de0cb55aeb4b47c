#include "board/chip/watchdog.h"

#include <algorithm>
#include <cstdio>

namespace vorn {

namespace {

constexpr uint32_t kConResetEnable = 1u << 0, kConInterruptEnable = 1u << 2, kConEnable = 1u << 5;
constexpr uint32_t kConWritable = 0xFF3D; // bits 7:6, 1 and 31:16 are reserved

} // namespace

Watchdog::Watchdog(Scheduler &scheduler, GuestLog &log)
    : scheduler_(scheduler), log_(log), expiry_event_("watchdog expiry", [this](uint64_t) {
          catch_up();
          reschedule();
      }) {
    reset();
}

void Watchdog::reset() {
    con_ = 0x8021;
    dat_ = 0x8000;
    count_ = 0x8000;
    ref_ = scheduler_.now();
    reschedule();
}

bool Watchdog::enabled() const {
    return con_ & kConEnable;
}

uint64_t Watchdog::tick_cycles() const {
    const uint64_t prescaler = (con_ >> 8) & 0xFF;
    return (prescaler + 1) * (16u << ((con_ >> 3) & 3));
}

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
    const uint64_t period = std::max<uint64_t>(dat_, 1) * tick;
    const uint64_t more = (now - expiry) / period;
    expiry += more * period;
    expiries_ += 1 + more;
    ref_ = expiry;
    count_ = dat_;
    reschedule();
    const bool interrupt = con_ & kConInterruptEnable, chip_reset = con_ & kConResetEnable;
    if (interrupt && on_interrupt)
        on_interrupt(kSource);
    if (chip_reset && on_reset)
        on_reset();
}

// Folds the whole ticks since `ref_` into the count.
void Watchdog::settle() {
    catch_up();
    if (!enabled())
        return;
    const uint64_t tick = tick_cycles();
    const uint64_t elapsed = (scheduler_.now() - ref_) / tick;
    count_ = uint16_t(count_ - elapsed);
    ref_ += elapsed * tick;
}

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

uint32_t Watchdog::read(uint32_t offset, unsigned) {
    switch (offset) {
    case WTCON:
        return con_;
    case WTDAT:
        return dat_;
    case WTCNT: {
        uint64_t next_tick;
        const uint16_t value = live_count(&next_tick);
        if (next_tick != kNever)
            scheduler_.hold_idle_until(next_tick);
        return value;
    }
    default:
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "watchdog: read of unmodelled offset 0x%02x", offset);
    log_.once(text);
    return 0;
}

void Watchdog::write(uint32_t offset, uint32_t value, unsigned) {
    switch (offset) {
    case WTCON: {
        if (value & ~kConWritable)
            log_.once("watchdog: reserved WTCON bits written");
        settle();
        const bool was_enabled = enabled();
        const uint64_t old_tick = tick_cycles();
        con_ = value & kConWritable;
        // Enabling, or a new rate, counts a whole tick from the write.
        const uint64_t now = scheduler_.now();
        const uint64_t phase = was_enabled && tick_cycles() == old_tick ? now - ref_ : 0;
        if (enabled())
            ref_ = now - phase;
        reschedule();
        return;
    }
    case WTDAT:
        if (value > 0xFFFF)
            log_.once("watchdog: bits above 15 written to WTDAT");
        settle();
        dat_ = uint16_t(value);
        return;
    case WTCNT:
        if (value > 0xFFFF)
            log_.once("watchdog: bits above 15 written to WTCNT");
        settle();
        count_ = uint16_t(value);
        ref_ = scheduler_.now(); // a feed starts a whole tick
        reschedule();
        return;
    default:
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "watchdog: write to unmodelled offset 0x%02x", offset);
    log_.once(text);
}

} // namespace vorn
