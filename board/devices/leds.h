// The S3CEV40's two user LEDs, on port B pins 9 (left) and 10 (right).
//
// Each LED sits between the supply and its pin, so it is lit while the pin is an output
// driving 0; a pin switched to its function (nGCS4, nGCS5) leaves it dark. Changes are kept
// with the cycle at which the board saw them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "board/chip/io_ports.h"

namespace vorn {

struct LedChange {
    uint64_t cycle;
    bool left, right;
};

class Leds {
  public:
    static constexpr unsigned kLeftPin = 9, kRightPin = 10;

    // Re-reads port B; the board calls it from IoPorts::on_pins_changed for port B.
    void update(const IoPorts &ports, uint64_t cycle);
    // Both dark, history forgotten.
    void reset();

    bool left() const { return left_; }
    bool right() const { return right_; }
    const std::vector<LedChange> &history() const { return history_; }

    // On each change of either LED.
    std::function<void(bool left, bool right)> on_change;

  private:
    bool left_ = false, right_ = false;
    std::vector<LedChange> history_;
};

} // namespace vorn
