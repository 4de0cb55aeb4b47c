#ifndef PBS_H
#define PBS_H

// The board's two pushbuttons on port G pins 6 (left, EINT6) and 7 (right, EINT7), each
// reading 0 while held; polled and debounced like the keypad.

#include "common_types.h"
#include "s3c44b0x.h"

#define PB_LEFT 0x40
#define PB_RIGHT 0x80
#define PB_FAILURE 0xff
#define PB_TIMEOUT 0xfe

#define PB_DOWN 1
#define PB_UP 0

extern "C" {
void pbs_init(void);
uint8 pb_scan(void);
uint8 pb_status(uint8 scancode);
void pb_wait_keydown(uint8 scancode);
void pb_wait_keyup(uint8 scancode);
void pb_wait_any_keydown(void);
void pb_wait_any_keyup(void);
uint8 pb_getchar(void);
uint8 pb_getchartime(uint16 *ms);
uint8 pb_timeout_getchar(uint16 ms);
void pbs_open(void (*isr)(void));
void pbs_close(void);
}

// Whether either button is down (its line reads 0). Only a read, inline, so that a wait on it
// stays a single loop the board can pass over until a line changes.
inline bool pb_either_down(void) {
    return (PDATG & (PB_LEFT | PB_RIGHT)) != (PB_LEFT | PB_RIGHT);
}

#endif
