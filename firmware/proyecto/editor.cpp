// The sequence editor: a track's even steps on the grid, one cell each, switched by the keys
// until the right pushbutton is pressed.
#include "keypad.h"
#include "lcd.h"
#include "pbs.h"
#include "presses.h"
#include "sequencer.h"

extern "C" {

void menuSec(void) {
    lcd_clear();
    lcd_puts(0, 120, BLACK, " Selecciona la pista del teclado ... ");
    const uint8 track_number = presses_wait_key(); // as every prompt: a press made after it
    lcd_puthex(220, 16, BLACK, track_number);
    menuEditSeq(track_number);
}

// A cell switches once per press: when its key goes down, not while it is held, nor when its
// contact chatters. A key already down when the editor opens is ignored until let go, and so
// is the right pushbutton that leaves it: it has acted.
void menuEditSeq(uint8 track) {
    lcd_clear();
    lcd_draw_grid();
    presses_ignore_held();
    while (pb_status(PB_RIGHT) == PB_UP) {
        showSec(track);
        presses_poll();
        const uint8 track_number = presses_take();
        if (track_number != KEYPAD_FAILURE) {
            volatile uint8 &step = tracks[track].slot[2 * track_number];
            step = step ? 0 : 1;
        }
    }
    presses_ignore_held();
}

void showSec(uint8 track) {
    static const uint16 x[16] = {32, 112, 192, 272, 32, 112, 192, 272,
                                 32, 112, 192, 272, 32, 112, 192, 272};
    static const uint16 y[16] = {16,  16,  16,  16,  76,  76,  76,  76,
                                 136, 136, 136, 136, 196, 196, 196, 196};
    for (uint8 i = 0; i < 16; ++i) {
        const uint8 color = tracks[track].slot[2 * i] ? BLACK : WHITE;
        lcd_putchar_x2(x[i], y[i], color, '1');
    }
}

} // extern "C"
