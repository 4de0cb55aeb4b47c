/*
 * Holds which buttons are down and passes each change on to that button's line, dropping a
 * repeated press or release.
 */
#include "board/devices/pushbuttons.h"

namespace vorn {

void Pushbuttons::set(Button button, bool pressed) {
    bool &down = down_[index(button)];
    if (down == pressed)
        return;
    down = pressed;
    line(button).set(pressed);
}

void Pushbuttons::save_state(StateWriter &out) const {
    // Left then right, the order load_state reads.
    out.boolean(down_[0]);
    out.boolean(down_[1]);
}

void Pushbuttons::load_state(StateReader &in) {
    for (Button b : {Button::Left, Button::Right}) {
        down_[index(b)] = in.boolean();
        line(b).take(down_[index(b)]);
    }
}

} // namespace vorn
