/*
 * Maps cycles to emulated seconds through segments, each with a start cycle, a start time and a
 * rate. set_mclk and hold change or extend only the newest segment, so their cycle must not lie
 * before its start: the difference is unsigned. The conversions search back from the newest. The
 * list must never be empty, since the current rate is its last entry's.
 */
#include "board/core/clock.h"

namespace vorn {

void Clock::reset() {
    segments_.assign(1, Segment{0, 0.0, kCrystalHz});
}

void Clock::set_mclk(uint32_t hz, uint64_t at_cycle) {
    if (hz == mclk_hz() || hz == 0)
        return;
    const Segment &last = segments_.back();
    const double start = last.start_seconds + double(at_cycle - last.start_cycle) / last.hz;
    // A second change at the same cycle replaces the rate, so no segment of zero length is left.
    if (at_cycle == last.start_cycle)
        segments_.back().hz = hz;
    else
        segments_.push_back(Segment{at_cycle, start, hz});
    mclk_changed.send(hz);
}

void Clock::hold(double seconds, uint64_t at_cycle) {
    if (seconds <= 0)
        return;
    Segment &last = segments_.back();
    if (at_cycle == last.start_cycle) {
        last.start_seconds += seconds;
    } else {
        const double start = last.start_seconds + double(at_cycle - last.start_cycle) / last.hz;
        // At 8 MHz from time 0, a hold of 1 ms at cycle 8000 starts a segment there at 2 ms
        // instead of 1 ms.
        segments_.push_back(Segment{at_cycle, start + seconds, last.hz});
    }
    mclk_changed.send(mclk_hz()); // times in seconds from here on fall on earlier cycles
}

double Clock::seconds_at(uint64_t cycle) const {
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it)
        if (cycle >= it->start_cycle)
            return it->start_seconds + double(cycle - it->start_cycle) / it->hz;
    return 0.0;
}

uint64_t Clock::cycle_at(double seconds) const {
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it)
        if (seconds >= it->start_seconds)
            return it->start_cycle + uint64_t((seconds - it->start_seconds) * it->hz + 0.5);
    return 0;
}

void Clock::save_state(StateWriter &out) const {
    out.u32(uint32_t(segments_.size()));
    for (const Segment &s : segments_) {
        out.u64(s.start_cycle);
        out.f64(s.start_seconds);
        out.u32(s.hz);
    }
}

void Clock::load_state(StateReader &in) {
    constexpr uint32_t kFastest = 1'000'000'000; // far above any PLL setting
    std::vector<Segment> segments(in.count(20));
    if (segments.empty())
        throw StateError("clock: no rate");
    for (size_t i = 0; i < segments.size(); ++i) {
        Segment &s = segments[i];
        s.start_cycle = in.u64();
        s.start_seconds = in.f64();
        s.hz = in.u32();
        // The time test is a negated range so that a NaN, which fails both comparisons, is refused
        // too.
        if (s.hz == 0 || s.hz > kFastest || !(s.start_seconds >= 0 && s.start_seconds < 1e12) ||
            (i > 0 && s.start_cycle < segments[i - 1].start_cycle))
            throw StateError("clock: a rate history that cannot be");
    }
    // Replaced only once the whole list has passed, so a StateError leaves the current history
    // intact.
    segments_ = std::move(segments);
}

} // namespace vorn
