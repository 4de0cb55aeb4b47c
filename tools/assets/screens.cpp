/*
 * Draws the four firmware screens as palette indices, from whole pages down to single pixels.
 * draw_screen makes a white canvas and hands it to one painter. The painters build on page,
 * key_cap and push_button, which use the Canvas shapes and text, and all drawing ends in
 * Canvas::set, where clipping happens. Later calls paint over earlier ones, so order matters:
 * shadows come before the shapes above them, and bars before their text.
 */
#include "tools/assets/screens.h"

#include <algorithm>
#include <span>
#include <string>

namespace vorn::assets {

namespace {

// A few greys of the palette, by what they are used for.
constexpr uint8_t kDark = 3;   // shadows, inverse bars
constexpr uint8_t kMid = 8;    // secondary text, half-filled pads
constexpr uint8_t kLight = 13; // panels behind text

enum class Mark { None, Acute, Tilde };

// One font cell to draw, by its index in the font, and the accent to lay over it.
struct Glyph {
    uint8_t code;
    Mark mark;
};

// UTF-8 into font cells. Only the letters Spanish needs are decoded; anything else outside
// ASCII shows as '?'.
std::vector<Glyph> glyphs(std::string_view s) {
    std::vector<Glyph> out;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = uint8_t(s[i]);
        if (c < 0x80) {
            out.push_back({c, Mark::None});
            continue;
        }
        // 0xC3 leads the two-byte forms of U+00C0 to U+00FF, so the next byte alone picks the
        // letter: 0xC3 0xA1 is a small a with an acute. Each continue below moves on the outer
        // loop. A 0xC3 that ends the string skips this block and becomes '?'.
        if (c == 0xC3 && i + 1 < s.size()) {
            const auto d = uint8_t(s[++i]);
            switch (d) {
            case 0xA1:
                out.push_back({'a', Mark::Acute});
                continue;
            case 0xA9:
                out.push_back({'e', Mark::Acute});
                continue;
            case 0xB3:
                out.push_back({'o', Mark::Acute});
                continue;
            case 0xBA:
                out.push_back({'u', Mark::Acute});
                continue;
            case 0xB1:
                // The small letter has a cell of its own at 0xF1, so it needs no mark; the capital
                // is built from N and a drawn tilde.
                out.push_back({0xF1, Mark::None});
                continue;
            case 0x81:
                out.push_back({'A', Mark::Acute});
                continue;
            case 0x89:
                out.push_back({'E', Mark::Acute});
                continue;
            case 0x93:
                out.push_back({'O', Mark::Acute});
                continue;
            case 0x9A:
                out.push_back({'U', Mark::Acute});
                continue;
            case 0x91:
                out.push_back({'N', Mark::Tilde});
                continue;
            default:
                break;
            }
        }
        // Skips the remaining continuation bytes, so an undecoded character costs one '?' and not
        // one per byte: the three bytes of a euro sign take a single cell.
        while (i + 1 < s.size() && (uint8_t(s[i + 1]) & 0xC0) == 0x80)
            ++i;
        out.push_back({'?', Mark::None});
    }
    return out;
}

// Accent pixels (column, row) in the cell: over the x-height for small letters, in the two
// empty rows above the capitals.
struct Dot {
    unsigned x, y;
};
constexpr Dot kAcuteSmall[] = {{4, 3}, {5, 3}, {3, 4}, {4, 4}};
constexpr Dot kAcuteCapital[] = {{4, 0}, {5, 0}, {3, 1}, {4, 1}};
constexpr Dot kTildeCapital[] = {{1, 0}, {2, 0}, {5, 0}, {0, 1}, {3, 1}, {4, 1}};

} // namespace

Canvas::Canvas(unsigned width, unsigned height, uint8_t paper)
    : width_(width), height_(height), pixels_(size_t(width) * height, paper) {}

// Unlike set, this does not clip: an index beyond the buffer throws std::out_of_range.
uint8_t Canvas::at(int x, int y) const {
    return pixels_.at(size_t(y) * width_ + size_t(x));
}

// The sign tests come first, so the unsigned comparisons never see a wrapped negative. The mask
// keeps drawn values within 0..15, which the 4-bit encoding relies on.
void Canvas::set(int x, int y, uint8_t v) {
    if (x >= 0 && y >= 0 && unsigned(x) < width_ && unsigned(y) < height_)
        pixels_[size_t(y) * width_ + size_t(x)] = v & 0xF;
}

// A zero or negative width or height draws nothing.
void Canvas::fill(int x, int y, int w, int h, uint8_t v) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            set(i, j, v);
}

// The border lies wholly inside the w x h box. The corners are painted twice, harmlessly, as the
// value is the same.
void Canvas::frame(int x, int y, int w, int h, uint8_t v, int thickness) {
    fill(x, y, w, thickness, v);
    fill(x, y + h - thickness, w, thickness, v);
    fill(x, y, thickness, h, v);
    fill(x + w - thickness, y, thickness, h, v);
}

// For whole numbers, r * r + r is the same bound as (r + 0.5) squared, which rounds the outline
// better than r * r. With r = 4 the limit is 20, so (4, 2) is drawn and (4, 3), at 25, is not.
void Canvas::disc(int cx, int cy, int r, uint8_t v) {
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x)
            if (x * x + y * y <= r * r + r)
                set(cx + x, cy + y, v);
}

void Canvas::ring(int cx, int cy, int r, int thickness, uint8_t v) {
    const int inner = r - thickness;
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) {
            const int d = x * x + y * y;
            // Both edges use the bound of disc, so a disc of radius inner would fill the hole with
            // neither gap nor overlap. Radius 30 and thickness 4 keep distances squared from 703
            // to 930.
            if (d <= r * r + r && d > inner * inner + inner)
                set(cx + x, cy + y, v);
        }
}

// x and y are the top left corner of the first cell. There is no wrapping: a line that is too long
// is cut at the canvas edge.
void Canvas::text(int x, int y, std::string_view utf8, uint8_t ink, const Font &font,
                  unsigned scale) {
    const int s = int(scale);
    // Letters and accents both go through here, so an accent grows and moves with its letter.
    auto dot = [&](int cx, unsigned col, unsigned row) {
        fill(cx + int(col) * s, y + int(row) * s, s, s, ink);
    };
    int cx = x;
    for (const Glyph &g : glyphs(utf8)) {
        for (unsigned row = 0; row < Font::kHeight; ++row)
            for (unsigned col = 0; col < Font::kWidth; ++col)
                if (font.ink(g.code, col, row))
                    dot(cx, col, row);
        const bool capital = g.code >= 'A' && g.code <= 'Z';
        if (g.mark == Mark::Acute)
            for (const Dot &d :
                 capital ? std::span<const Dot>(kAcuteCapital) : std::span<const Dot>(kAcuteSmall))
                dot(cx, d.x, d.y);
        if (g.mark == Mark::Tilde)
            for (const Dot &d : kTildeCapital)
                dot(cx, d.x, d.y);
        cx += int(Font::kWidth) * s;
    }
}

// Counts decoded glyphs, not bytes, to agree with the advance in text: "MENÚ" is five bytes but
// four cells, 64 pixels at scale 2.
int Canvas::text_width(std::string_view utf8, unsigned scale) {
    return int(glyphs(utf8).size() * Font::kWidth * scale);
}

void Canvas::text_centred(int y, std::string_view utf8, uint8_t ink, const Font &font,
                          unsigned scale) {
    // Text wider than the canvas gives a negative x and loses both ends to clipping.
    text((int(width_) - text_width(utf8, scale)) / 2, y, utf8, ink, font, scale);
}

namespace {

// Signed like the Canvas coordinates, so differences may fall below zero without wrapping.
constexpr int kW = int(kScreenWidth), kH = int(kScreenHeight);
constexpr int kTitleHeight = 38;
constexpr int kFooterTop = 214;

// The frame shared by the three inner screens: a black title bar with the title in double
// size, a thin border, and a grey footer line with the prompt.
void page(Canvas &c, const Font &font, std::string_view title, std::string_view prompt) {
    c.frame(0, 0, kW, kH, kBlack, 2);
    c.fill(0, 0, kW, kTitleHeight, kBlack);
    c.fill(0, kTitleHeight, kW, 2, kMid);
    // Double-size text is 32 pixels high, which leaves 3 above and 3 below in the 38-pixel bar.
    c.text_centred(3, title, kWhite, font, 2);
    // Inset by the border's 2 pixels at the sides and bottom, so the frame drawn first stays
    // visible: rows 214 to 237.
    c.fill(2, kFooterTop, kW - 4, kH - 2 - kFooterTop, kLight);
    c.fill(2, kFooterTop, kW - 4, 1, kBlack);
    c.text_centred(kFooterTop + 4, prompt, kBlack, font);
}

// A key cap: a raised square with its label.
void key_cap(Canvas &c, const Font &font, int x, int y, int size, std::string_view label,
             unsigned scale, bool dark) {
    // The face covers all but a 2-pixel edge at the right and bottom, so a cap takes up size + 2
    // pixels each way.
    c.fill(x + 2, y + 2, size, size, kMid); // shadow
    c.fill(x, y, size, size, dark ? kBlack : kLight);
    c.frame(x, y, size, size, kBlack);
    // Centres the label by its cell, not its ink: one letter at scale 1 in a 22-pixel cap sits 7
    // pixels in and 3 down.
    const int tw = Canvas::text_width(label, scale), th = int(Font::kHeight * scale);
    c.text(x + (size - tw) / 2, y + (size - th) / 2, label, dark ? kWhite : kBlack, font, scale);
}

void push_button(Canvas &c, int cx, int cy) {
    c.disc(cx + 1, cy + 1, 7, kMid);
    c.disc(cx, cy, 7, kBlack);
    c.disc(cx, cy, 4, kLight);
}

void draw_inicio(Canvas &c, const Font &font) {
    c.frame(0, 0, kW, kH, kBlack, 3);
    c.frame(6, 6, kW - 12, kH - 12, kBlack, 1);

    // Sixteen pads across the top, lit as a four-on-the-floor bar with off-beat hats.
    constexpr int kPad = 14, kGap = 4, kPadsX = (kW - (16 * kPad + 15 * kGap)) / 2;
    // The row is 16 * 14 + 15 * 4 = 284 pixels wide, so it starts at x = 18 with an equal margin
    // on the right.
    for (int i = 0; i < 16; ++i) {
        const int x = kPadsX + i * (kPad + kGap), y = 20;
        c.frame(x, y, kPad, kPad, kBlack);
        if (i % 4 == 0)
            c.fill(x + 2, y + 2, kPad - 4, kPad - 4, kBlack);
        else if (i % 4 == 2)
            c.fill(x + 3, y + 3, kPad - 6, kPad - 6, kMid);
    }

    // The name, four times the font's size, over a grey shadow.
    const int name_x = (kW - Canvas::text_width("VORN", 4)) / 2;
    c.text(name_x + 4, 52 + 4, "VORN", kMid, font, 4);
    c.text(name_x, 52, "VORN", kBlack, font, 4);

    c.text_centred(124, "secuenciador y sampler", kBlack, font);
    c.fill(60, 146, kW - 120, 1, kMid);
    c.text_centred(154, "16 pistas", kBlack, font, 2);

    // Fits just inside the thin frame: it starts at x = 7 and ends at row 232, above the frame's
    // lower line at 233.
    c.fill(7, 196, kW - 14, kH - 196 - 7, kBlack);
    c.text_centred(205, "pulse una tecla", kWhite, font);
}

void draw_instrucciones(Canvas &c, const Font &font) {
    page(c, font, "INSTRUCCIONES", "pulse una tecla");

    // The keypad as it is laid out: key k plays track k, in the cells of the grid.
    constexpr int kKey = 22, kPitch = 26, kPadX = 16, kPadY = 52;
    static constexpr const char *kLabels = "0123456789ABCDEF";
    // Four keys to a row: key 6 falls in column 2, row 1, at x = 68, y = 78. The pitch of 26
    // leaves 2 pixels between one key's shadow and the next key.
    for (int k = 0; k < 16; ++k)
        key_cap(c, font, kPadX + (k % 4) * kPitch, kPadY + (k / 4) * kPitch, kKey,
                std::string_view(kLabels + k, 1), 1, false);

    struct Line {
        const char *text;
        bool bold;
        int gap; // pixels before the line
    };
    static constexpr Line kLines[] = {
        {"Teclas 0 a F", true, 0},        {"= pistas 0 a F", false, 0},
        {"En bucle: la tecla", true, 6},  {"la activa o la para.", false, 0},
        {"Sin bucle: la tecla", true, 6}, {"la hace sonar.", false, 0},
    };
    constexpr int kTextX = 136;
    // The last of the six lines starts at 145 and ends at row 160, above the rule at 168; another
    // line would run into it.
    int y = 48;
    for (const Line &line : kLines) {
        y += line.gap;
        c.text(kTextX, y, line.text, kBlack, font);
        // A second strike one pixel to the right thickens the strokes, as the font has a single
        // weight.
        if (line.bold)
            c.text(kTextX + 1, y, line.text, kBlack, font);
        y += 17;
    }

    c.fill(12, 168, kW - 24, 1, kMid);
    // Each button is centred 8 pixels below the top of its text line, the middle of a 16-pixel
    // cell.
    push_button(c, 22, 184);
    c.text(38, 176, "Botón derecho: abre el menú", kBlack, font);
    push_button(c, 22, 202);
    c.text(38, 194, "Botón izquierdo: pausa y reanuda", kBlack, font);
}

void draw_menu(Canvas &c, const Font &font) {
    page(c, font, "MENÚ", "pulse 0, 1 o 2");
    struct Option {
        const char *key, *name, *detail;
    };
    static constexpr Option kOptions[] = {
        {"0", "editar secuencia", "los pasos de una pista"},
        {"1", "grabar pista", "5 segundos de la entrada"},
        {"2", "volumen", "de 0 a F con el teclado"},
    };
    constexpr int kTop = 52, kRow = 52, kCap = 38;
    // The count must follow kOptions. The caps start at 52, 104 and 156, and the last one's shadow
    // ends at row 195, clear of the footer.
    for (int i = 0; i < 3; ++i) {
        const int y = kTop + i * kRow;
        key_cap(c, font, 24, y, kCap, kOptions[i].key, 2, true);
        // Both 16-pixel lines fit within the cap's 38 rows, at 2 to 17 and 20 to 35.
        c.text(24 + kCap + 16, y + 2, kOptions[i].name, kBlack, font);
        c.text(24 + kCap + 16, y + 20, kOptions[i].detail, kMid, font);
    }
}

void draw_grabando(Canvas &c, const Font &font) {
    page(c, font, "GRABANDO", "al terminar vuelve la secuencia");

    // The recording light and the word beside it.
    c.ring(70, 96, 30, 4, kBlack);
    // Radius 20 within a hole of radius 26 leaves a band of white paper between the light and its
    // ring.
    c.disc(70, 96, 20, kBlack);
    c.text(124, 66, "5 segundos", kBlack, font, 2);
    c.text(124, 104, "de la entrada", kBlack, font);
    c.text(124, 122, "de audio", kBlack, font);

    // The firmware only shows this page while it records: nothing on it may move or fill.
    c.fill(40, 160, kW - 80, 1, kMid);
    c.text_centred(172, "las teclas no responden", kBlack, font);
}

} // namespace

// Each call starts from a fresh canvas, so screens share no state. A value that matches no case
// comes back as a blank white page.
Canvas draw_screen(Screen screen, const Font &font) {
    Canvas c(kScreenWidth, kScreenHeight, kWhite);
    switch (screen) {
    case Screen::Inicio:
        draw_inicio(c, font);
        break;
    case Screen::Menu:
        draw_menu(c, font);
        break;
    case Screen::Instrucciones:
        draw_instrucciones(c, font);
        break;
    case Screen::Grabando:
        draw_grabando(c, font);
        break;
    }
    return c;
}

} // namespace vorn::assets
