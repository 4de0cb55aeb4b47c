// The PC keyboard as the board's keys: each keypad key on the PC key of its own digit, 0-9
// on the number row and A-F on the letters, so a number the firmware shows is the PC key to
// press. By position (scancodes), so the keys are the same on any keyboard layout; the two
// arrow keys are the pushbuttons.
//
//   keypad   0 1 2 3      PC   0 1 2 3
//            4 5 6 7           4 5 6 7
//            8 9 A B           8 9 A B
//            C D E F           C D E F
//   pushbuttons: Left arrow (left), Right arrow (right)
#pragma once

#include <optional>
#include <string>

#include <SDL.h>

#include "board/front_face.h"

namespace vorn::window {

using vorn::BoardControl;

// The control a PC key stands for, if any.
std::optional<BoardControl> control_for(SDL_Scancode scancode);
// The PC key of a control.
SDL_Scancode scancode_for(const BoardControl &control);
// What the key is called on the keyboard in use ("Q", or "A" on an AZERTY keyboard; "Left").
std::string key_label(SDL_Scancode scancode);

} // namespace vorn::window
