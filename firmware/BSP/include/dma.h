#ifndef DMA_H
#define DMA_H

// BDMA channel 0, which moves audio frames between memory and the IIS FIFOs.

#include "common_types.h"

extern "C" {
void bdma0_init(void);
void bdma0_open(void (*isr)(void));
void bdma0_close(void);
}

#endif
