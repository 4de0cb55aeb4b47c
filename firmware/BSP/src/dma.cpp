// BDMA channel 0: clock, registers cleared, and its interrupt slot.
#include "dma.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

extern "C" {

void bdma0_init(void) {
    power_on(BDMA);
    BDCON0 = 0;
    BDISRC0 = 0;
    BDIDES0 = 0;
    BDICNT0 = 0;
}

void bdma0_open(void (*isr)(void)) {
    install_isr(BIT_BDMA0, isr);
}

void bdma0_close(void) {
    remove_isr(BIT_BDMA0, isr_BDMA0_dummy);
}

} // extern "C"
