// The S3CEV40's two user LEDs, on port B pins 9 (left) and 10 (right).
//
// Each LED sits between the supply and its pin, so it is lit while the pin is low: an output
// driving 0; a pin switched to its function (nGCS4, nGCS5) idles high and leaves it dark.
// Changes are kept with the cycle at which they happened.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "board/core/scheduler.h"
#include "board/core/signal.h"
#include "board/machine/s3c44b0x.h"

#include "board/state/state_fields.h"

namespace vorn {

struct LedChange {
    uint64_t cycle;
    bool left, right;
    void state(StateFields &s) {
        s.field("cycle", cycle);
        s.field("left", left);
        s.field("right", right);
    }
};

class Leds {
  public:
    static constexpr unsigned kLeftPin = s3cev40::kLedLeft.pin, // port B
        kRightPin = s3cev40::kLedRight.pin;

    explicit Leds(const Scheduler &scheduler) : scheduler_(scheduler) {}

    // The levels of the pins the LEDs hang from, as the board joins them.
    void set_pins(bool left_level, bool right_level) { show(!left_level, !right_level); }
    // Both dark, history forgotten.
    void reset();
    // For a snapshot and the reset check, listed once: what it holds.
    void state(StateFields &s);
    // After a load: its lines take their levels again, without telling their listeners.
    void after_load();

    bool left() const { return left_; }
    bool right() const { return right_; }
    const std::vector<LedChange> &history() const { return history_; }

    // Whether each LED is lit.
    Line lit_left{"leds.left"}, lit_right{"leds.right"};
    // Each change of either LED.
    Signal<LedChange> changes{"leds.changes"};

  private:
    void show(bool left, bool right);

    const Scheduler &scheduler_;
    bool left_ = false, right_ = false;
    std::vector<LedChange> history_;
};

} // namespace vorn
