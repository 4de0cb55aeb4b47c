// MCLK, the clock of the CPU and of every peripheral, and the mapping between cycles and
// emulated seconds. MCLK changes when PLLCON is written; periods derived from it (timer
// counts, IIS frames, UART bits) stay the same in cycles, so only conversions to seconds
// need the history kept here.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "board/core/signal.h"
#include "board/state/state_stream.h"

namespace vorn {

class Clock {
  public:
    static constexpr uint32_t kCrystalHz = 8'000'000; // CLKIN of the S3CEV40

    Clock() { reset(); }
    void reset();

    uint32_t mclk_hz() const { return segments_.back().hz; }
    // MCLK takes a new rate from the given cycle on.
    void set_mclk(uint32_t hz, uint64_t at_cycle);

    // MCLK held off for a while at the given cycle (the PLL locking): emulated time passes
    // and no cycle does.
    void hold(double seconds, uint64_t at_cycle);

    double seconds_at(uint64_t cycle) const;
    // The cycle at which the given emulated time is reached, at the rates known now.
    uint64_t cycle_at(double seconds) const;
    uint64_t cycles_for(double seconds) const { return uint64_t(seconds * mclk_hz() + 0.5); }

    // For a snapshot: the history of rates.
    void save_state(StateWriter &out) const;
    void load_state(StateReader &in);

    // The rate after every change of it, and after a hold.
    Signal<uint32_t> mclk_changed{"mclk"};

  private:
    struct Segment {
        uint64_t start_cycle;
        double start_seconds;
        uint32_t hz;
    };
    std::vector<Segment> segments_;
};

} // namespace vorn
