#ifndef UDA1341TS_H
#define UDA1341TS_H

// The UDA1341TS codec over L3: reset and format, volume, mute and converter power. The codec
// cannot be read back, so the last volume and power setting are kept here.

#include "common_types.h"

#define UDA_DAC 1
#define UDA_ADC 2

#define VOL_MAX 0x3F
#define VOL_MED 0x20
#define VOL_MIN 0x0

#define MUTE_ON 1
#define MUTE_OFF 0

extern "C" {
void uda1341ts_init(void);
void uda1341ts_mute(uint8 on);
void uda1341ts_on(uint8 converter);
void uda1341ts_off(uint8 converter);
uint8 uda1341ts_status(uint8 converter);
void uda1341ts_setvol(uint8 vol);
uint8 uda1341ts_getvol(void);
}

#endif
