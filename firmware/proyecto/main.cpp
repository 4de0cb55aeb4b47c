// Entry point: the monitor starts the image here in supervisor mode with IRQ disabled.
#include "sequencer.h"
#include "system.h"
#include "timers.h"

int main(void) {
    sys_init();
    timers_init();
    // The audio, input and display drivers and the step clock come next in the start-up
    // order, as they are written.
    for (;;)
        asm volatile("");
}
