// The status line's figures over the last second of host time: the emulation's speed
// (emulated per host second) and the share of the CPU's cycles spent in interrupt handlers,
// which in this firmware is the tick.
#pragma once

#include <cstdint>
#include <deque>

namespace vorn::window {

class RunMeter {
  public:
    // One reading: host and emulated seconds, the board's cycles, its handler cycles.
    void sample(double host, double emulated, uint64_t cycles, uint64_t handler_cycles);

    // Over the readings of the last second (0 until two readings span some time).
    double speed() const;
    double handler_share() const;

  private:
    struct Reading {
        double host, emulated;
        uint64_t cycles, handler_cycles;
    };
    std::deque<Reading> readings_;
};

} // namespace vorn::window
