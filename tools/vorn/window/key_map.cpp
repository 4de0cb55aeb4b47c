#include "tools/vorn/window/key_map.h"

namespace vorn::window {

namespace {

// Keypad key k is kKeypadScancodes[k]: the PC key named by the key's hex digit.
constexpr SDL_Scancode kKeypadScancodes[16] = {
    SDL_SCANCODE_0, SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5,
    SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_A, SDL_SCANCODE_B,
    SDL_SCANCODE_C, SDL_SCANCODE_D, SDL_SCANCODE_E, SDL_SCANCODE_F,
};
constexpr SDL_Scancode kLeftButton = SDL_SCANCODE_LEFT, kRightButton = SDL_SCANCODE_RIGHT;

} // namespace

std::optional<BoardControl> control_for(SDL_Scancode scancode) {
    for (unsigned k = 0; k < 16; ++k)
        if (kKeypadScancodes[k] == scancode)
            return BoardControl::of_key(k);
    if (scancode == kLeftButton)
        return BoardControl::of_button(Pushbuttons::Button::Left);
    if (scancode == kRightButton)
        return BoardControl::of_button(Pushbuttons::Button::Right);
    return std::nullopt;
}

SDL_Scancode scancode_for(const BoardControl &control) {
    if (control.kind == BoardControl::Kind::Key)
        return kKeypadScancodes[control.key & 15];
    return control.button == Pushbuttons::Button::Left ? kLeftButton : kRightButton;
}

std::string key_label(SDL_Scancode scancode) {
    // The layout's name for the key needs the video subsystem; the scancode's name does not.
    const char *name =
        SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyName(SDL_GetKeyFromScancode(scancode)) : "";
    if (!name || !*name)
        name = SDL_GetScancodeName(scancode);
    return name;
}

} // namespace vorn::window
