#include "board/devices/leds.h"

namespace vorn {

void Leds::show(bool left, bool right) {
    if (left == left_ && right == right_)
        return;
    left_ = left;
    right_ = right;
    history_.push_back({scheduler_.now(), left, right});
    lit_left.set(left);
    lit_right.set(right);
    changes.send(history_.back());
}

void Leds::reset() {
    left_ = right_ = false;
    lit_left.set(false);
    lit_right.set(false);
    history_.clear();
}

void Leds::save_state(StateWriter &out) const {
    out.boolean(left_);
    out.boolean(right_);
    out.u32(uint32_t(history_.size()));
    for (const LedChange &c : history_) {
        out.u64(c.cycle);
        out.boolean(c.left);
        out.boolean(c.right);
    }
}

void Leds::load_state(StateReader &in) {
    left_ = in.boolean();
    right_ = in.boolean();
    lit_left.take(left_);
    lit_right.take(right_);
    history_.resize(in.count(10));
    for (LedChange &c : history_) {
        c.cycle = in.u64();
        c.left = in.boolean();
        c.right = in.boolean();
    }
}

} // namespace vorn
