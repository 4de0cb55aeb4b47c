// The performance screen's layout: a 4x4 grid of boxes, one per track and key, each with
// one double-size character at a fixed place.
#include "lcd.h"
#include "sequencer.h"

namespace {

// Column and row edges; neighbouring boxes share their lines.
constexpr uint16 kColumnEdges[5] = {0, 79, 159, 239, 319};
constexpr uint16 kRowEdges[5] = {0, 49, 109, 169, 229};

} // namespace

extern "C" {

void lcd_draw_grid(void) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            lcd_draw_box(kColumnEdges[column], kRowEdges[row], kColumnEdges[column + 1],
                         kRowEdges[row + 1], BLACK, 1);
}

// A black X for each loop track that is on; every other cell blank (a white X).
void lcd_refresh(void) {
    static const uint16 x[16] = {32, 112, 192, 272, 32, 112, 192, 272,
                                 32, 112, 192, 272, 32, 112, 192, 272};
    static const uint16 y[16] = {16,  16,  16,  16,  76,  76,  76,  76,
                                 136, 136, 136, 136, 196, 196, 196, 196};
    for (uint8 track_number = 0; track_number < NUM_TRACKS; ++track_number) {
        const volatile track_t &t = tracks[track_number];
        const uint8 color = (t.on && t.loop) ? BLACK : WHITE;
        lcd_putchar_x2(x[track_number], y[track_number], color, 'X');
    }
}

} // extern "C"
