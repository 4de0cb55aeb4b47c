#ifndef IIS_H
#define IIS_H

// IIS link to the UDA1341TS: master, IIS format, 16 bits a channel, 256 fs, 15625 frames a
// second at 64 MHz. Buffers hold interleaved stereo int16 frames; lengths count bytes.

#include "common_types.h"

#define IIS_DMA 1
#define IIS_POLLING 2

extern "C" {
void iis_init(uint8 mode);

// One stereo frame through the IIS FIFOs, channel 0 first; both block while the
// interface cannot take or give a whole frame.
void iis_putSample(int16 ch0, int16 ch1);
void iis_getSample(int16 *ch0, int16 *ch1);

// Whole frames only: a partial frame at the end of `length` is not moved. In DMA mode the
// buffer must lie below 0x10000000 and `length` below 0x100000, or nothing happens.
void iis_play(int16 *buffer, uint32 length, uint8 loop);
void iis_rec(int16 *buffer, uint32 length);
void iis_pause(void);
void iis_continue(void);
uint8 iis_status(void);
// Plays the data chunk of a WAV image once.
void iis_playwawFile(uint8 *fileAddr);

void isr_bdma0(void);
}

#endif
