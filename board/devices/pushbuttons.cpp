#include "board/devices/pushbuttons.h"

namespace vorn {

void Pushbuttons::set(Button button, bool pressed) {
    bool &down = down_[index(button)];
    if (down == pressed)
        return;
    down = pressed;
    line(button).set(pressed);
}

} // namespace vorn
