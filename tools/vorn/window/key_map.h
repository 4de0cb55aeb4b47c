// The PC keyboard as the board's keys: a 4x4 block of keys laid out like the keypad, by
// position (scancodes), so the block is the same on any keyboard layout, and the two arrow
// keys for the pushbuttons.
//
//   keypad   0 1 2 3      PC   1 2 3 4
//            4 5 6 7           Q W E R
//            8 9 A B           A S D F
//            C D E F           Z X C V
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
