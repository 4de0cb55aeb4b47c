// The S3CEV40's two pushbuttons, on port G pins 6 (left, EINT6) and 7 (right, EINT7).
//
// Each button pulls its pin low while held; released, the board's pull-up holds it high.
// Only changes are signalled: the board drives both pins high itself at power-on.
// Left out: contact bounce, which whoever presses (the input schedule) makes.
#pragma once

#include <functional>

namespace vorn {

class Pushbuttons {
  public:
    enum class Button { Left, Right };
    static constexpr unsigned kLeftPin = 6, kRightPin = 7; // port G

    static unsigned pin(Button button) { return button == Button::Left ? kLeftPin : kRightPin; }

    void press(Button button) { set(button, true); }
    void release(Button button) { set(button, false); }
    bool down(Button button) const { return down_[index(button)]; }

    // On each change of a button's pin: its level, 0 while held.
    std::function<void(unsigned pin, bool level)> on_pin;

  private:
    static unsigned index(Button button) { return button == Button::Left ? 0 : 1; }
    void set(Button button, bool pressed);

    bool down_[2] = {false, false};
};

} // namespace vorn
