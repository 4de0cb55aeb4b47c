// The S3CEV40's two pushbuttons, on port G pins 6 (left, EINT6) and 7 (right, EINT7).
//
// Each button grounds its pin while held; released, the pin is left to the chip's pull-up.
// Left out: contact bounce, which whoever presses (the input schedule) makes.
#pragma once

#include "board/core/signal.h"
#include "board/machine/s3c44b0x.h"

#include "board/state/state_fields.h"

namespace vorn {

class Pushbuttons {
  public:
    enum class Button { Left, Right };
    static constexpr unsigned kLeftPin = s3cev40::kButtonLeft.pin, // port G
        kRightPin = s3cev40::kButtonRight.pin;

    static unsigned pin(Button button) { return button == Button::Left ? kLeftPin : kRightPin; }

    void press(Button button) { set(button, true); }
    void release(Button button) { set(button, false); }
    bool down(Button button) const { return down_[index(button)]; }
    // For a snapshot and the reset check, listed once: what it holds.
    void state(StateFields &s);
    // After a load: its lines take their levels again, without telling their listeners.
    void after_load();

    // Whether each button is held.
    Line left{"buttons.left"}, right{"buttons.right"};
    Line &line(Button button) { return button == Button::Left ? left : right; }

  private:
    static unsigned index(Button button) { return button == Button::Left ? 0 : 1; }
    void set(Button button, bool pressed);

    bool down_[2] = {false, false};
};

} // namespace vorn
