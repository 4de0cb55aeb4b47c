// The main menu: edit a pattern, record a track, set the volume.
#include "iis.h"
#include "keypad.h"
#include "lcd.h"
#include "presses.h"
#include "recording.h"
#include "sequencer.h"
#include "timers.h"
#include "uda1341ts.h"

extern "C" {

void menuPr(void) {
    lcd_clear();
    lcd_putWallpaper(MENU);
    const uint8 option = presses_wait_key();
    switch (option) {
    case 0:
        menuSec();
        break;
    case 1:
        lcd_clear();
        recTrack();
        break;
    case 2:
        lcd_clear();
        vol();
        break;
    default:
        break;
    }
    lcd_clear();
    lcd_draw_grid();
    lcd_refresh();
    presses_delay_ms(1000);
}

// Keys 0..F give 0, 4, .. 60. Kept a function of its own, as the other prompts are: the host
// tells the prompts apart by the function the CPU waits in.
__attribute__((noinline)) void vol(void) {
    lcd_puts(0, 120, BLACK, " Selecciona el volumen con el teclado... ");
    const uint8 track_number = presses_wait_key();
    uint8 aux = (uint8)(track_number * 4);
    if (aux > VOL_MAX)
        aux = VOL_MAX;
    uda1341ts_setvol(aux);
}

// Five seconds from the codec into the track, which becomes an off loop track on the default
// pattern. The track is rebuilt while the tick runs; the capture has the codec interface to
// itself, and the tick goes on after it only if the left pushbutton had not paused it.
void recTrack(void) {
    lcd_puts(0, 120, BLACK, " Selecciona la pista para grabar..: ");
    const uint8 track_number = presses_wait_key();
    lcd_puthex(220, 16, BLACK, track_number);
    const uint32 len = RECORDING_SAMPLES;
    int16 *record = recording_buffer(track_number);

    track_rebuild(track_number, record, len);

    timer0_close();
    lcd_clear();
    lcd_putWallpaper(GRABANDO);
    iis_rec(record, len * 2);
    if (!tick_paused())
        timer0_open_tick(isr_timer0, FS);
}

} // extern "C"
