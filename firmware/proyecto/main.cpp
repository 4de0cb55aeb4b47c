// Entry point: the monitor starts the image here in supervisor mode with IRQ disabled.
#include "sequencer.h"

int main(void) {
    // The start-up sequence and the performance loop come with the drivers they use; until
    // then the board's front end configures the interrupt controller and the IIS itself
    // and the tick runs against this idle loop.
    for (;;)
        asm volatile("");
}
