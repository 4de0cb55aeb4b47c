// The built-in demo: what a user does in the first half minute with Vorn, as timed actions
// on the board's keys and buttons, with screenshots along the way.
#pragma once

#include <string>
#include <vector>

#include "board/devices/pushbuttons.h"

namespace vorn {

struct DemoStep {
    enum class Kind { Key, Button, Screenshot } kind;
    double at;        // seconds after the firmware shows its start screen
    unsigned key = 0; // Key
    Pushbuttons::Button button = Pushbuttons::Button::Left; // Button
    double hold = 0.15;
    std::string name; // Screenshot: the PNG's name, and what the step shows
};

// In time order; the demo lasts until the last step plus a few seconds of music.
const std::vector<DemoStep> &demo_steps();
double demo_length();

} // namespace vorn
