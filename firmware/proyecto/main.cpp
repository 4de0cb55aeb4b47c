// Entry point: the monitor starts the image here in supervisor mode with IRQ disabled.
// Start-up, the two opening screens, then the performance loop: keys switch or start their
// tracks, the right pushbutton opens the menu, the left one pauses and resumes the tick, and
// idle turns move the playhead under the grid.
#include "iis.h"
#include "keypad.h"
#include "lcd.h"
#include "pbs.h"
#include "presses.h"
#include "sequencer.h"
#include "system.h"
#include "timers.h"
#include "uda1341ts.h"
#include "uptime.h"

namespace {

void start_up(void) {
    sys_init();
    timers_init();
    keypad_init();
    uda1341ts_init();
    iis_init(IIS_POLLING);
    pbs_init();
    uptime_init(); // after the last timers_init, which stops every timer
    uda1341ts_setvol(VOL_MAX);
    lcd_init();
    lcd_clear();
    lcd_on();
    timer0_open_tick(isr_timer0, FS); // the step clock runs from here, silently
    lcd_putWallpaper(INICIO);
    keypad_wait_any_keyup();
    lcd_putWallpaper(INSTRUCCIONES);
    keypad_wait_any_keyup();
    lcd_clear();
    lcd_draw_grid();
}

// The bar of position p (1..32) in rows 229..238; position 32 runs past the right edge into
// the start of the next rows, as the drawing does not clip.
void draw_playhead(uint8 p) {
    lcd_draw_hline(0, 319, 230, WHITE, 9);
    lcd_draw_hline((uint16)(p * 10), (uint16)((p + 1) * 10), 229, BLACK, 10);
}

void play_key(uint8 k) {
    track_key(k);
    lcd_refresh();
}

// While no button or key is down, none is held and the playhead is drawn, a turn of the loop
// changes nothing: wait, reading the lines in one branch-free test (a loop the board passes
// over), until a button or a key goes down or the tick moves the playhead. The uptime clock
// must be read within half timer 4's period: the playhead moves far more often while the tick
// runs, and while it is paused timer 4 ends the wait.
void wait_while_idle(uint8 drawn, uint8 paused) {
    // Port G holds both buttons and the keypad's any-key line, each high while released: one
    // read a turn, or the loop is no longer one the board can pass over.
    constexpr uint32 kLines = PB_LEFT | PB_RIGHT | KEYPAD_ANY_KEY_LINE;
    if (!paused) {
        while (((port_g_levels() & kLines) == kLines) & (flag == drawn)) {
        }
        return;
    }
    const uint16 start = uptime_count();
    while (((port_g_levels() & kLines) == kLines) & (flag == drawn) &
           ((uint16)(start - uptime_count()) < 0x8000)) {
    }
}

} // namespace

int main(void) {
    start_up();
    // The position whose bar the strip shows, 0 for none. The strip is drawn only when the
    // position moves, so that between changes it stays whole instead of flickering.
    uint8 drawn = 0;
    for (;;) {
        // Keys and pushbuttons act once per press, a key before a button: a button pressed
        // in the same turn as a key acts in the next.
        presses_poll();
        const uint8 track_number = presses_take();
        const uint8 pb = track_number == KEYPAD_FAILURE ? presses_take_button() : PB_FAILURE;
        if (pb == PB_FAILURE && track_number == KEYPAD_FAILURE) {
            const uint8 p = flag;
            if (p != drawn) {
                draw_playhead(p);
                drawn = p;
            } else if (!presses_any_held()) {
                wait_while_idle(drawn, tick_paused());
            }
        } else if (track_number != KEYPAD_FAILURE) {
            play_key(track_number);
        } else if (pb == PB_RIGHT) {
            menuPr();
            drawn = 0; // the menu cleared the strip
        } else if (pb == PB_LEFT) {
            if (tick_paused())
                tick_resume();
            else
                tick_pause();
            presses_delay_ms(1000);
        }
    }
}
