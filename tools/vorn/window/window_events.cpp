// The window's events: the PC keyboard and the mouse as the board's keys and buttons, the
// quick snapshot's keys, the console pane's switch (F2), and the ways out (closing, Escape).
#include "tools/vorn/window/window_front_end.h"

namespace vorn::window {

namespace {

constexpr unsigned kKeyboard = 1, kMouse = 2; // holders of a control

} // namespace

void WindowFrontEnd::handle(const SDL_Event &event) {
    switch (event.type) {
    case SDL_QUIT:
        quit_ = true;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (event.key.repeat)
            break;
        const bool down = event.type == SDL_KEYDOWN;
        if (down && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
            quit_ = true;
            break;
        }
        if (down && event.key.keysym.scancode == kQuickSave) {
            quick_save();
            break;
        }
        if (down && event.key.keysym.scancode == kQuickLoad) {
            quick_load();
            break;
        }
        if (down && event.key.keysym.scancode == kConsoleSwitch) {
            showing_uart1_ = !showing_uart1_;
            break;
        }
        if (const auto control = control_for(event.key.keysym.scancode))
            hold(*control, kKeyboard, down);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT && !mouse_control_) {
            const auto [x, y] = fit_.to_canvas(event.button.x, event.button.y);
            mouse_control_ = view_.control_at(x, y);
            if (mouse_control_)
                hold(*mouse_control_, kMouse, true);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && mouse_control_) {
            hold(*mouse_control_, kMouse, false);
            mouse_control_.reset();
        }
        break;
    case SDL_WINDOWEVENT:
        // Keys held when the window loses the keyboard would never see their release.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            release_all();
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            int width = 0, height = 0;
            if (SDL_GetRendererOutputSize(renderer_, &width, &height) == 0)
                relayout(width, height);
        }
        break;
    default:
        break;
    }
}

// A control is pressed when its first holder takes it and released when its last lets go.
void WindowFrontEnd::hold(const BoardControl &control, unsigned holder, bool down) {
    const bool is_key = control.kind == BoardControl::Kind::Key;
    uint8_t &holders = is_key
                           ? key_holders_[control.key]
                           : button_holders_[control.button == Pushbuttons::Button::Left ? 0 : 1];
    const bool before = holders != 0;
    holders = down ? uint8_t(holders | holder) : uint8_t(holders & ~holder);
    const bool after = holders != 0;
    if (before == after)
        return;
    const double now = board_.seconds();
    after ? board_.press(control, now) : board_.release(control, now);
    if (on_control)
        on_control(control, after);
}

void WindowFrontEnd::release_all() {
    for (unsigned k = 0; k < 16; ++k)
        hold(BoardControl::of_key(k), kKeyboard | kMouse, false);
    hold(BoardControl::of_button(Pushbuttons::Button::Left), kKeyboard | kMouse, false);
    hold(BoardControl::of_button(Pushbuttons::Button::Right), kKeyboard | kMouse, false);
    mouse_control_.reset();
}

} // namespace vorn::window
