/*
 * Lays out the board's picture for an integer scale, fits that picture into a window of any size
 * and paints it. A BoardView holds one BoardLayout: draw paints the requested parts into its
 * rectangles, and control_at tests the same key and button rectangles, so what is seen and what is
 * clicked agree. WindowFit picks the scale and converts between the canvas, which the layout
 * measures, and the window; a mouse position has to go through to_canvas before control_at. A
 * partial draw relies on an earlier kAll draw for the board's background and the bezel.
 */
#include "tools/vorn/window/board_view.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "tools/vorn/window/sequencer_pane.h"

namespace vorn::window {

namespace {

constexpr uint32_t kBoard = rgb(0x1F, 0x4D, 0x36); // the PCB
constexpr uint32_t kSilk = rgb(0xE8, 0xE8, 0xE0);  // silk-screen text
constexpr uint32_t kBezel = rgb(0x20, 0x22, 0x24); // around the panel and the display
constexpr uint32_t kKeyInk = rgb(0x18, 0x18, 0x18);
constexpr uint32_t kPcKeyInk = rgb(0x1E, 0x50, 0xB4); // the PC key's name on a key
constexpr uint32_t kKeyEdge = rgb(0x50, 0x50, 0x4C);
constexpr uint32_t kSegmentLit = rgb(0xFF, 0x30, 0x20);
constexpr uint32_t kSegmentDark = rgb(0x3C, 0x14, 0x10);
constexpr uint32_t kLedLit = rgb(0xFF, 0x40, 0x30);
constexpr uint32_t kLedDark = rgb(0x48, 0x1C, 0x18);
constexpr uint32_t kConsoleBack = rgb(0x10, 0x12, 0x10);
constexpr uint32_t kConsoleInk = rgb(0xB8, 0xE0, 0xB0);
constexpr uint32_t kStatusInk = rgb(0xF0, 0xF0, 0xE0);

constexpr int kPanelWidth = 320, kPanelHeight = 240;
// Signed copies of the font's unsigned sizes: beside an unsigned operand, a negative int in the
// layout sums would turn into a huge value.
constexpr int kGlyphW = int(Font::kWidth), kGlyphH = int(Font::kHeight);
constexpr int kMinConsoleRows = 8;

// The mask keeps the index within the sixteen digits, so 16 gives "0".
std::string hex_digit(unsigned k) {
    return std::string(1, "0123456789ABCDEF"[k & 15]);
}

} // namespace

// Works down the controls column with y as the next free row, so the order of the steps fixes the
// positions. At scale 1 the margin is 10, the panel ends at x 330, the controls start at 340 and
// the sequencer at 679.
BoardLayout BoardLayout::for_scale(unsigned scale) {
    if (scale < 1 || scale > kMaxScale)
        throw std::invalid_argument("window scale " + std::to_string(scale) + " is not 1.." +
                                    std::to_string(kMaxScale));
    BoardLayout l;
    l.scale = scale;
    const int s = int(scale);
    const int margin = 8 + 2 * s;
    const int key = 20 + 12 * s, gap = 2 + s;
    // A key holds its code and PC key, its sound's name in two lines and loop or one-shot.
    const int key_w = std::max(key, int(BoardView::kNameColumns) * kGlyphW + 8);
    // Four text rows need 4 * 16 + 8 = 72 pixels, more than the 32 that `key` gives at scale 1;
    // the rows in draw_key rely on this minimum.
    const int key_h = std::max(key, int(2 + BoardView::kNameLines) * kGlyphH + 8);
    l.panel = {margin, margin, kPanelWidth * s, kPanelHeight * s};

    // Beside the panel a column of the controls (display and LEDs, keypad, pushbuttons, hint),
    // and beside that the sequencer's pane: the window stays wide and low, as screens are.
    const int column_x = l.panel.x + l.panel.w + margin;
    const int keypad_w = 4 * key_w + 3 * gap;
    int y = margin;
    const int digit_h = 2 * key, digit_w = key + key / 3;
    l.digit = {column_x, y, digit_w, digit_h};
    const int led = key / 2;
    for (int i = 0; i < 2; ++i)
        l.leds[i] = {column_x + digit_w + gap + key / 3 + i * (led + key / 2),
                     y + digit_h / 2 - led / 2, led, led};
    // Leaves a text row for the captions that draw_controls puts under the display and the LEDs.
    y += digit_h + kGlyphH + 2 * gap;
    for (int k = 0; k < 16; ++k)
        l.keys[k] = {column_x + (k % 4) * (key_w + gap), y + (k / 4) * (key_h + gap), key_w, key_h};
    y += 4 * key_h + 3 * gap + 2 * gap;
    const int button_w = (keypad_w - 3 * gap) / 2;
    for (int i = 0; i < 2; ++i)
        l.buttons[i] = {column_x + gap / 2 + i * (button_w + 2 * gap), y, button_w, key * 2 / 3};
    y += key * 2 / 3 + kGlyphH + gap;
    // Ends where the hint begins and reaches one gap past the keypad on each side, so refilling it
    // for a redraw touches neither the hint nor the panel's bezel.
    l.controls = {column_x - gap, margin, keypad_w + 2 * gap, y - margin};
    l.hint = {column_x, y, keypad_w, 2 * kGlyphH + 2};
    y += l.hint.h;
    const int sequencer_x = column_x + keypad_w + margin;
    l.sequencer = {sequencer_x, margin, SequencerPane::kWidth, SequencerPane::kHeight};
    const int columns_bottom = std::max(y, l.sequencer.y + l.sequencer.h);
    l.width = sequencer_x + SequencerPane::kWidth + margin;

    // Under the panel the console, down to the columns' foot: no empty board under the panel.
    const int console_y = l.panel.y + l.panel.h + margin;
    // Rounds up, so the console reaches the columns' foot: with the foot at 473 and console_y at
    // 260, (473 - 260 - 8 + 15) / 16 gives 13 rows. When the panel reaches lower than the columns,
    // the count is negative or small and kMinConsoleRows takes over.
    const int fill_rows = (columns_bottom - console_y - 8 + kGlyphH - 1) / kGlyphH;
    l.console_rows = size_t(std::max(kMinConsoleRows, fill_rows));
    l.console_columns = size_t((l.panel.w - 8) / kGlyphW);
    l.console = {margin, console_y, l.panel.w, int(l.console_rows) * kGlyphH + 8};
    const int top_h = std::max(columns_bottom, l.console.y + l.console.h);
    l.status = {margin, top_h + gap, l.width - 2 * margin, kGlyphH + 4};
    l.height = l.status.y + l.status.h + margin;
    return l;
}

WindowFit WindowFit::for_window(int width, int height) {
    WindowFit fit;
    // The first scale that fits in both directions wins. Scale 1 is not tested, being the default
    // left in `fit` when nothing larger fits.
    for (unsigned s = BoardLayout::kMaxScale; s > 1; --s) {
        const BoardLayout l = BoardLayout::for_scale(s);
        if (l.width <= width && l.height <= height) {
            fit.scale = s;
            break;
        }
    }
    const BoardLayout l = BoardLayout::for_scale(fit.scale);
    fit.canvas_width = l.width;
    fit.canvas_height = l.height;
    // The largest picture of the canvas's own aspect that the window holds, centred.
    if (int64_t(width) * l.height <= int64_t(height) * l.width) {
        // The width is the tighter limit here, found by cross-multiplying in 64 bits to avoid
        // rounding and overflow. A 1000 x 1000 window around an 800 x 600 canvas gives a 1000 x
        // 750 picture at y 125. The minimum of 1 keeps to_canvas from dividing by zero when the
        // window has no size.
        fit.picture.w = std::max(1, width);
        fit.picture.h = std::max(1, int(int64_t(width) * l.height / l.width));
    } else {
        fit.picture.h = std::max(1, height);
        fit.picture.w = std::max(1, int(int64_t(height) * l.width / l.height));
    }
    fit.picture.x = (width - fit.picture.w) / 2;
    fit.picture.y = (height - fit.picture.h) / 2;
    return fit;
}

// Maps both edges and subtracts, instead of scaling the width, so that neighbouring rectangles
// still meet without a gap. With 2 canvas columns over 3 window pixels, the columns become 1 and 2
// pixels wide.
Rect WindowFit::to_window(const Rect &r) const {
    const auto x = [&](int cx) { return picture.x + int(int64_t(cx) * picture.w / canvas_width); };
    const auto y = [&](int cy) { return picture.y + int(int64_t(cy) * picture.h / canvas_height); };
    return {x(r.x), y(r.y), x(r.x + r.w) - x(r.x), y(r.y + r.h) - y(r.y)};
}

std::pair<int, int> WindowFit::to_canvas(int x, int y) const {
    // Plain division rounds toward zero and would put a point just left of the picture in column
    // 0. This rounds down: -1 over 3 gives (-1 - 3 + 1) / 3 = -1, which stays outside. The divisor
    // must be positive.
    const auto floor_div = [](int64_t a, int64_t b) {
        return int(a >= 0 ? a / b : (a - b + 1) / b);
    };
    return {floor_div(int64_t(x - picture.x) * canvas_width, picture.w),
            floor_div(int64_t(y - picture.y) * canvas_height, picture.h)};
}

BoardView::BoardView(unsigned scale, Font font)
    : layout_(BoardLayout::for_scale(scale)), font_(std::move(font)) {
    // The labels are taken once, here. key_label gives the keyboard layout's names only if SDL's
    // video subsystem is already initialised, so that has to come before the view is built.
    for (unsigned k = 0; k < 16; ++k)
        key_labels_[k] = key_label(scancode_for(BoardControl::of_key(k)));
    for (int i = 0; i < 2; ++i)
        button_labels_[i] = key_label(scancode_for(BoardControl::of_button(
            i == 0 ? Pushbuttons::Button::Left : Pushbuttons::Button::Right)));
}

Rect BoardView::part_rect(Part part) const {
    switch (part) {
    case kPanel:
        return layout_.panel;
    case kControls:
        return layout_.controls;
    case kConsole:
        return layout_.console;
    case kStatus:
        return layout_.status;
    case kHint:
        return layout_.hint;
    case kSequencer:
        return layout_.sequencer;
    // kAll and any combination of parts give the whole picture.
    default:
        return {0, 0, layout_.width, layout_.height};
    }
}

void BoardView::draw(Canvas &canvas, const BoardScene &scene, unsigned parts) const {
    const BoardLayout &l = layout_;
    if (parts == kAll) {
        canvas.fill({0, 0, canvas.width(), canvas.height()}, kBoard);
        const int bezel = 2 + int(l.scale);
        canvas.fill(
            {l.panel.x - bezel, l.panel.y - bezel, l.panel.w + 2 * bezel, l.panel.h + 2 * bezel},
            kBezel);
    }
    // Without a panel in the scene, this area keeps what the canvas held, which is the bezel
    // colour after a full draw.
    if ((parts & kPanel) && scene.panel)
        canvas.panel(*scene.panel, l.panel.x, l.panel.y, int(l.scale));
    if (parts & kControls)
        draw_controls(canvas, scene);
    if (parts & kConsole)
        draw_console(canvas, scene.console);
    if (parts & kHint) {
        canvas.fill(l.hint, kBoard);
        for (int i = 0; i < 2; ++i)
            canvas.text(font_, l.hint.x, l.hint.y + i * kGlyphH,
                        scene.hint[i].substr(0, size_t(l.hint.w / kGlyphW)), kHintInk);
    }
    if (parts & kSequencer)
        SequencerPane::draw(canvas, font_, l.sequencer,
                            scene.sequencer ? &*scene.sequencer : nullptr);
    if (parts & kStatus) {
        canvas.fill(l.status, kBoard);
        canvas.text(font_, l.status.x, l.status.y + 2, scene.status, kStatusInk);
    }
}

void BoardView::draw_controls(Canvas &canvas, const BoardScene &scene) const {
    const BoardLayout &l = layout_;
    // Text adds ink only, so the old captions and key faces have to be cleared before the new
    // state is drawn.
    canvas.fill(l.controls, kBoard);
    draw_digit(canvas, scene.segments);
    canvas.text(font_, l.digit.x + (l.digit.w - Canvas::text_width("SEGS")) / 2,
                l.digit.y + l.digit.h + 2, "SEGS", kSilk);
    const char *led_names[2] = {"L", "R"};
    for (int i = 0; i < 2; ++i) {
        const Rect &r = l.leds[i];
        canvas.disc(r.x + r.w / 2, r.y + r.h / 2, r.w / 2, scene.leds_lit[i] ? kLedLit : kLedDark);
        canvas.text(font_, r.x + r.w / 2 - kGlyphW / 2, r.y + r.h + 4, led_names[i], kSilk);
    }

    for (unsigned k = 0; k < 16; ++k)
        draw_key(canvas, l.keys[k], scene.keys_down & (1u << k), hex_digit(k), key_labels_[k],
                 &scene.sounds[k]);
    const char *button_names[2] = {"LEFT", "RIGHT"};
    for (int i = 0; i < 2; ++i) {
        const Rect &r = l.buttons[i];
        draw_key(canvas, r, scene.buttons_down[i], "", "", nullptr);
        // A held face loses 2 pixels at its top, which moves its centre down by 1; the name
        // follows it.
        canvas.text(font_, r.x + (r.w - Canvas::text_width(button_names[i])) / 2,
                    r.y + (r.h - kGlyphH) / 2 + (scene.buttons_down[i] ? 1 : 0), button_names[i],
                    kKeyInk);
        const std::string pc = "[" + button_labels_[i] + "]";
        canvas.text(font_, r.x + (r.w - Canvas::text_width(pc)) / 2, r.y + r.h + 2, pc, kSilk);
    }
}

// The horizontal bars fit between the vertical ones and leave the corners empty. At scale 1 the
// display is 42 x 64, the thickness 5 and the horizontal bars 19 long.
void BoardView::draw_digit(Canvas &canvas, uint8_t segments) const {
    const Rect &d = layout_.digit;
    canvas.fill(d, kBezel);
    const int t = std::max(3, d.w / 8); // segment thickness
    const int x0 = d.x + d.w / 5, x1 = d.x + d.w - d.w / 5 - t / 2;
    const int y0 = d.y + d.h / 8, y2 = d.y + d.h - d.h / 8 - t, y1 = (y0 + y2) / 2;
    const int len = x1 - x0 - t;
    const Rect shape[7] = {
        {x0 + t, y0, len, t},         // a
        {x1, y0 + t, t, y1 - y0 - t}, // b
        {x1, y1 + t, t, y2 - y1 - t}, // c
        {x0 + t, y2, len, t},         // d
        {x0, y1 + t, t, y2 - y1 - t}, // e
        {x0, y0 + t, t, y1 - y0 - t}, // f
        {x0 + t, y1, len, t},         // g
    };
    // A clear bit lights its segment: 0xC0 lights a to f and shows a 0, while 0xFF leaves all
    // dark.
    for (int i = 0; i < 7; ++i)
        canvas.fill(shape[i], (segments & (1u << i)) ? kSegmentDark : kSegmentLit);
    canvas.fill({x1 + t + t / 2, y2, t, t}, (segments & 0x80) ? kSegmentDark : kSegmentLit);
}

std::array<std::string, BoardView::kNameLines> BoardView::name_lines(const std::string &name) {
    std::array<std::string, kNameLines> lines;
    std::string rest = name;
    for (std::string &line : lines) {
        while (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        if (rest.size() <= kNameColumns) {
            line = rest;
            rest.clear();
            break;
        }
        // The search includes index 9, so a nine-letter line followed by a space stays whole:
        // "Bass Drum Loop" becomes "Bass Drum" and "Loop". A word too long for the line is cut at
        // 9 characters.
        const size_t space = rest.rfind(' ', kNameColumns);
        const size_t cut = space == std::string::npos || space == 0 ? kNameColumns : space;
        line = rest.substr(0, cut);
        rest.erase(0, cut);
    }
    // "Bass Drum Loop Two Bars" leaves "Bars" over, so its second line becomes "Loop Two~", still
    // within 9 characters.
    if (!rest.empty()) // too long: the last line ends in '~'
        lines.back() = lines.back().substr(0, kNameColumns - 1) + "~";
    return lines;
}

void BoardView::draw_key(Canvas &canvas, const Rect &r, bool held, const std::string &code,
                         const std::string &pc_key, const KeySound *sound) const {
    const int sink = held ? 2 : 0; // a held key sits lower and darker
    canvas.fill(r, kKeyEdge);
    // The bottom edge stays put while the top sinks, and the text moves along because its position
    // comes from the face.
    const Rect face = {r.x + 2, r.y + 2 + sink, r.w - 4, r.h - 4 - sink};
    canvas.fill(face, held ? kKeyHeld : kKeyFace);
    const int left = face.x + 3, top = face.y + 2;
    if (!code.empty())
        canvas.text(font_, left, top, code, kKeyInk);
    if (!pc_key.empty()) {
        const std::string label = pc_key.substr(0, 1);
        canvas.text(font_, face.x + face.w - kGlyphW - 3, top, label, kPcKeyInk);
    }
    // The pushbuttons pass no sound; a key whose sound has no name also goes without the loop or
    // one-shot line.
    if (!sound || sound->name.empty())
        return;
    const auto lines = name_lines(sound->name);
    for (unsigned i = 0; i < kNameLines; ++i)
        canvas.text(font_, left, top + int(1 + i) * kGlyphH, lines[i], kKeyInk);
    canvas.text(font_, left, top + int(1 + kNameLines) * kGlyphH, sound->loop ? "loop" : "one-shot",
                sound->loop ? kLoopInk : kOneShotInk);
}

void BoardView::draw_console(Canvas &canvas, const ConsolePane *console) const {
    const Rect &c = layout_.console;
    canvas.fill(c, kConsoleBack);
    if (!console)
        return;
    int y = c.y + 4;
    // Draws every line the pane holds and cuts only their length, so the ConsolePane must have no
    // more rows than layout_.console_rows, or text runs on below the rectangle.
    for (const std::string &line : console->lines()) {
        canvas.text(font_, c.x + 4, y, line.substr(0, layout_.console_columns), kConsoleInk);
        y += kGlyphH;
    }
}

// Takes canvas coordinates, not window ones. The gaps between keys belong to no control.
std::optional<BoardControl> BoardView::control_at(int x, int y) const {
    for (unsigned k = 0; k < 16; ++k)
        if (layout_.keys[k].contains(x, y))
            return BoardControl::of_key(k);
    for (int i = 0; i < 2; ++i)
        if (layout_.buttons[i].contains(x, y))
            return BoardControl::of_button(i == 0 ? Pushbuttons::Button::Left
                                                  : Pushbuttons::Button::Right);
    return std::nullopt;
}

} // namespace vorn::window
