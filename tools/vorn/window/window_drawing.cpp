// The window's picture: the board's scene drawn where it changed, at most kFramePeriod apart,
// the screenshots of it and of the panel, and the status line.
#include "tools/vorn/window/window_front_end.h"

#include <algorithm>
#include <cstdio>

#include "tools/vorn/window/png_file.h"
#include "tools/vorn/window/waiting_place.h"
#include "tools/vorn/window/window_pacing.h"

namespace vorn::window {

namespace {

constexpr double kFramePeriod = 1.0 / 60; // host seconds between two pictures
constexpr double kMeterPeriod = 0.25;     // host seconds between two readings of the meter

} // namespace

// The meter and the picture have separate periods, so the meter is read even when no picture is
// due. A negative last time makes either of them due at once.
void WindowFrontEnd::render_if_due() {
    const double host = host_now();
    if (last_meter_host_ < 0 || host - last_meter_host_ >= kMeterPeriod) {
        meter_.sample(host, board_.seconds(), board_.cycle(), board_.handler_cycles());
        last_meter_host_ = host;
    }
    if (last_frame_host_ >= 0 && host - last_frame_host_ < kFramePeriod)
        return;
    // Noted before the comparison, so an unchanged scene also waits a full period until it is
    // gathered again; otherwise the stack walk and the memory reads would run at each call.
    last_frame_host_ = host;
    update_hint();
    const BoardScene now = scene();
    const unsigned parts = changed(now);
    if (parts == 0)
        return;
    draw(now, parts);
    present(parts);
}

// Gathers what one picture needs. The panel and the console are pointers to the live objects, so a
// scene has to be compared and drawn before the board runs on.
BoardScene WindowFrontEnd::scene() const {
    BoardScene scene;
    scene.panel = &board_.panel();
    for (unsigned k = 0; k < 16; ++k)
        if (board_.key_down(k))
            scene.keys_down |= uint16_t(1u << k);
    scene.buttons_down = {board_.button_down(Pushbuttons::Button::Left),
                          board_.button_down(Pushbuttons::Button::Right)};
    scene.leds_lit = board_.leds_lit();
    scene.segments = board_.segments();
    scene.console = &shown_console();
    scene.status = status_text();
    scene.sequencer = read_sequencer(board_);
    if (scene.sequencer)
        for (unsigned k = 0; k < 16; ++k)
            scene.sounds[k] = key_sound(loaded_sounds_, k, scene.sequencer->tracks[k]);
    scene.hint = hint_;
    return scene;
}

uint64_t WindowFrontEnd::draws(BoardView::Part part) const {
    // Bit i of a part belongs to draws_[i]: part 4 reads draws_[2]. A combination of several bits
    // matches none and gives 0.
    for (unsigned i = 0; i < draws_.size(); ++i)
        if (part == 1u << i)
            return draws_[i];
    return 0;
}

void WindowFrontEnd::update_hint() {
    if (!board_.firmware().holds())
        return;
    // During an exception there is no place, and the last hint stays; clearing it would make the
    // line flicker whenever a picture fell inside an interrupt.
    if (const std::optional<WaitingPlace> place = waiting_place(board_))
        hint_ = hint_for(*place);
}

unsigned WindowFrontEnd::changed(const BoardScene &s) const {
    if (!shown_.valid)
        return BoardView::kAll;
    unsigned parts = 0;
    if (shown_.lit != s.panel->lit() || shown_.levels != s.panel->levels())
        parts |= BoardView::kPanel;
    if (shown_.keys != s.keys_down || shown_.buttons != s.buttons_down ||
        shown_.leds != s.leds_lit || shown_.segments != s.segments || shown_.sounds != s.sounds)
        parts |= BoardView::kControls;
    if (shown_.hint != s.hint)
        parts |= BoardView::kHint;
    if (shown_.sequencer != s.sequencer)
        parts |= BoardView::kSequencer;
    // The console is compared by its revision instead of its text. The choice of UART is compared
    // too, since the numbers alone might not tell the two consoles apart.
    if (shown_.console != shown_console().revision() || shown_.uart1 != showing_uart1_)
        parts |= BoardView::kConsole;
    if (shown_.status != s.status)
        parts |= BoardView::kStatus;
    return parts;
}

void WindowFrontEnd::draw(const BoardScene &s, unsigned parts) {
    // After a relayout the canvas is new, and a partial draw would leave the rest of it blank.
    if (!shown_.valid)
        parts = BoardView::kAll;
    view_.draw(canvas_, s, parts);
    for (unsigned i = 0; i < draws_.size(); ++i)
        draws_[i] += (parts >> i) & 1;
    // This record must cover whatever changed() compares: a field compared there but not stored
    // here would make its part count as changed again and again.
    shown_.valid = true;
    shown_.lit = s.panel->lit();
    shown_.levels = s.panel->levels();
    shown_.keys = s.keys_down;
    shown_.buttons = s.buttons_down;
    shown_.leds = s.leds_lit;
    shown_.segments = s.segments;
    shown_.console = shown_console().revision();
    shown_.uart1 = showing_uart1_;
    shown_.status = s.status;
    shown_.sounds = s.sounds;
    shown_.hint = s.hint;
    shown_.sequencer = s.sequencer;
}

// Only the parts drawn anew go to the texture; the renderer then shows all of it.
void WindowFrontEnd::present(unsigned parts, std::vector<uint8_t> *read_back) {
    // Uploads one rectangle straight out of the canvas: the source starts at its top left pixel
    // and the pitch is a whole canvas row. On a canvas 400 wide, a rectangle at x 10, y 2 starts
    // at pixel 810 with a pitch of 1600 bytes.
    const auto upload = [&](const Rect &r) {
        const SDL_Rect rect{r.x, r.y, r.w, r.h};
        SDL_UpdateTexture(texture_, &rect,
                          canvas_.pixels().data() + size_t(r.y) * canvas_.width() + r.x,
                          canvas_.width() * 4);
    };
    // The full picture goes up in one piece, otherwise one rectangle per set bit: parts 5 uploads
    // parts 1 and 4. With no bit set the texture stays as it is and is shown again.
    if (parts == BoardView::kAll)
        upload(view_.part_rect(BoardView::kAll));
    else
        for (unsigned part = 1; part < BoardView::kAll; part <<= 1)
            if (parts & part)
                upload(view_.part_rect(BoardView::Part(part)));
    const SDL_Rect picture{fit_.picture.x, fit_.picture.y, fit_.picture.w, fit_.picture.h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &picture);
    // Read before SDL_RenderPresent, after which the back buffer's contents are no longer defined.
    // The rows are packed, three bytes a pixel.
    if (read_back) {
        read_back->assign(size_t(picture.w) * picture.h * 3, 0);
        if (SDL_RenderReadPixels(renderer_, &picture, SDL_PIXELFORMAT_RGB24, read_back->data(),
                                 picture.w * 3) != 0)
            throw std::runtime_error(std::string("cannot read the window back: ") + SDL_GetError());
    }
    SDL_RenderPresent(renderer_);
}

// Does not wait for the frame period, and presents even if nothing changed, because the pixels
// come from the renderer. The file therefore has the size of the picture in the window, not the
// canvas's.
void WindowFrontEnd::window_shot(const std::string &path) {
    update_hint();
    const BoardScene now = scene();
    const unsigned parts = changed(now);
    draw(now, parts);
    std::vector<uint8_t> rgb;
    present(parts, &rgb);
    write_rgb_png(path, unsigned(fit_.picture.w), unsigned(fit_.picture.h), rgb);
}

void WindowFrontEnd::take_due_shots() {
    // The added nanosecond absorbs rounding: a board that stops a hair short of a shot's time
    // still takes it now.
    const double now = board_.seconds() + 1e-9;
    while (next_panel_shot_ < panel_shots_.size() && now >= panel_shots_[next_panel_shot_].at)
        session_.screenshot(session_.output_path(panel_shots_[next_panel_shot_++].name));
    while (next_window_shot_ < window_shots_.size() && now >= window_shots_[next_window_shot_].at) {
        const std::string path = session_.output_path(window_shots_[next_window_shot_++].name);
        window_shot(path);
        written_.push_back(path);
    }
}

std::string WindowFrontEnd::status_text() const {
    char text[160];
    const int n = std::snprintf(text, sizeof text, "%.1f s  speed %.2fx  tick %.1f%% CPU",
                                board_.seconds(), meter_.speed(), 100.0 * meter_.handler_share());
    std::string s(text, size_t(std::max(n, 0)));
    if (audio_)
        s += "  underruns " + std::to_string(audio_->underruns());
    else
        s += "  no sound";
    if (microphone_)
        s += "  mic";
    if (showing_uart1_)
        s += "  console UART1 (F2: UART0)";
    // A message takes the place of the key help until its time, by the host's clock, has passed.
    if (!message_.empty() && host_now() < message_until_)
        return s + "  " + message_;
    return s + "  F5 save  F9 load";
}

} // namespace vorn::window
