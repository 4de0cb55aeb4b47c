// Entry point: the monitor starts the image here in supervisor mode with IRQ disabled.
#include "iis.h"
#include "keypad.h"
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
    // The display joins the start-up order when its driver is written; the step clock
    // starts last.
    timer0_open_tick(isr_timer0, 16000);
    for (;;)
        asm volatile("");
}
