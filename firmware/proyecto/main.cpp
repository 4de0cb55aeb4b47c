// Entry point: the monitor starts the image here in supervisor mode with IRQ disabled.
#include "iis.h"
#include "keypad.h"
#include "lcd.h"
#include "pbs.h"
#include "sequencer.h"
#include "system.h"
#include "timers.h"
#include "uda1341ts.h"

int main(void) {
    sys_init();
    timers_init();
    keypad_init();
    uda1341ts_init();
    iis_init(IIS_POLLING);
    pbs_init();
    uda1341ts_setvol(VOL_MAX);
    lcd_init();
    lcd_clear();
    lcd_on();
    timer0_open_tick(isr_timer0, FS);
    for (;;)
        asm volatile("");
}
