/*
 * Holds which buttons are down and drives their lines from that; set() acts on changes only, so a
 * repeated press sends nothing to its line.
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

void Pushbuttons::state(StateFields &s) {
    s.field("left down", down_[0]);
    s.field("right down", down_[1]);
}

void Pushbuttons::after_load() {
    for (Button b : {Button::Left, Button::Right})
        line(b).take(down_[index(b)]);
}

} // namespace vorn
