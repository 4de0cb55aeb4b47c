// IIS controller: frame transfer through the 8-entry FIFOs.
#include "iis.h"
#include "s3c44b0x.h"

static inline uint32 tx_fifo_count(void) {
    return (IISFCON & 0xF0) >> 4;
}
static inline uint32 rx_fifo_count(void) {
    return IISFCON & 0xF;
}

extern "C" void iis_putSample(int16 ch0, int16 ch1) {
    // Room for both halves, so a frame never straddles a wait.
    while (tx_fifo_count() > 6)
        ;
    IISFIF = (int32)ch0;
    IISFIF = (int32)ch1;
}

extern "C" void iis_getSample(int16 *ch0, int16 *ch1) {
    while (rx_fifo_count() < 2)
        ;
    *ch0 = (int16)IISFIF;
    *ch1 = (int16)IISFIF;
}
