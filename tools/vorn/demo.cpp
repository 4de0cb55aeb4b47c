#include "tools/vorn/demo.h"

namespace vorn {

namespace {

DemoStep key(double at, unsigned k, double hold = 0.15) {
    return {DemoStep::Kind::Key, at, k, Pushbuttons::Button::Left, hold, ""};
}
DemoStep button(double at, Pushbuttons::Button b) {
    return {DemoStep::Kind::Button, at, 0, b, 0.15, ""};
}
DemoStep shot(double at, const char *name) {
    return {DemoStep::Kind::Screenshot, at, 0, Pushbuttons::Button::Left, 0, name};
}

constexpr auto kRight = Pushbuttons::Button::Right;

} // namespace

const std::vector<DemoStep> &demo_steps() {
    static const std::vector<DemoStep> steps = {
        shot(0.5, "1-start"),
        key(1.0, 0), // past the start screen
        shot(1.8, "2-instructions"),
        key(2.5, 0), // past the instructions
        // A beat: kick, snare, closed and open hats.
        key(3.2, 12),
        key(3.6, 14),
        key(4.0, 9),
        key(4.4, 10),
        shot(7.0, "3-playing"),
        // The bass and the clap join.
        key(9.0, 1),
        key(9.4, 13),
        // Edit the snare's pattern: the menu, choice 0, track E, two cells, back.
        button(13.0, kRight),
        key(13.8, 0),
        key(14.6, 0xE),
        key(15.4, 3),
        key(15.9, 11),
        shot(16.6, "4-editor"),
        button(17.0, kRight),
        // The menu's one-second pause (longer while the tick plays), then the cowbell and
        // the phrase on top.
        key(20.0, 5),
        key(22.0, 15),
        shot(25.0, "5-groove"),
    };
    return steps;
}

double demo_length() {
    return demo_steps().back().at + 6.0;
}

} // namespace vorn
