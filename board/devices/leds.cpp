/*
 * Records LED changes with their cycle and passes them on, ignoring pin updates that leave both
 * LEDs as they were.
 */
#include "board/devices/leds.h"

namespace vorn {

void Leds::show(bool left, bool right) {
    if (left == left_ && right == right_)
        return;
    left_ = left;
    right_ = right;
    history_.push_back({scheduler_.now(), left, right});
    lit_left.set(left);
    // State and history are complete before the first listener is told.
    lit_right.set(right);
    changes.send(history_.back());
}

void Leds::reset() {
    left_ = right_ = false;
    lit_left.set(false);
    lit_right.set(false);
    history_.clear();
}

void Leds::state(StateFields &s) {
    s.field("left", left_);
    s.field("right", right_);
    s.sequence("history", history_, 10);
}

void Leds::after_load() {
    lit_left.take(left_);
    lit_right.take(right_);
}

} // namespace vorn
