#ifndef L3_H
#define L3_H

// The UDA1341TS's L3 control bus, bit-banged: mode on PB4, clock on PB5, data on PA9.
// PDATB also carries the LEDs (PB9, PB10), rebuilt from led_status on every write.

#include "common_types.h"

#define L3_ADDR_MODE 0
#define L3_DATA_MODE 1

extern "C" {
void L3_init(void);
void L3_putByte(uint8 byte, uint8 mode);
}

#endif
