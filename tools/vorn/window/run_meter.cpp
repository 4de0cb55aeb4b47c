/*
 * Keeps a sliding window of running totals; both figures divide the growth between its oldest and
 * newest readings.
 */
#include "tools/vorn/window/run_meter.h"

namespace vorn::window {

void RunMeter::sample(double host, double emulated, uint64_t cycles, uint64_t handler_cycles) {
    readings_.push_back({host, emulated, cycles, handler_cycles});
    // Keep the newest reading at least a second old as the span's start.
    while (readings_.size() > 2 && host - readings_[1].host >= 1.0)
        readings_.pop_front();
}

double RunMeter::speed() const {
    if (readings_.size() < 2)
        return 0;
    const Reading &a = readings_.front(), &b = readings_.back();
    // With 0.5 emulated seconds gained over 1.0 host second the speed is 0.5. The comparison
    // avoids dividing by zero when no host time has passed.
    return b.host > a.host ? (b.emulated - a.emulated) / (b.host - a.host) : 0;
}

double RunMeter::handler_share() const {
    if (readings_.size() < 2)
        return 0;
    const Reading &a = readings_.front(), &b = readings_.back();
    return b.cycles > a.cycles
               ? double(b.handler_cycles - a.handler_cycles) / double(b.cycles - a.cycles)
               : 0;
}

} // namespace vorn::window
