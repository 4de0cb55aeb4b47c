#include "board/devices/leds.h"

namespace vorn {

namespace {

bool lit(const IoPorts &ports, unsigned pin) {
    using Port = IoPorts::Port;
    return ports.is_output(Port::B, pin) && !ports.pin_level(Port::B, pin);
}

} // namespace

void Leds::update(const IoPorts &ports, uint64_t cycle) {
    const bool left = lit(ports, kLeftPin), right = lit(ports, kRightPin);
    if (left == left_ && right == right_)
        return;
    left_ = left;
    right_ = right;
    history_.push_back({cycle, left, right});
    if (on_change)
        on_change(left, right);
}

void Leds::reset() {
    left_ = right_ = false;
    history_.clear();
}

} // namespace vorn
