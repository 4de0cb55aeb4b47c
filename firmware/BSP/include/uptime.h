#ifndef UPTIME_H
#define UPTIME_H

// Milliseconds counted on timer 4, free-running at 16 kHz: a time base apart from the tick on
// timer 0 and from timer 3's users, so it runs while the tick is stopped.

#include "common_types.h"
#include "s3c44b0x.h"

extern "C" {
// Starts timer 4; after the last timers_init, which stops every timer.
void uptime_init(void);
// Milliseconds since uptime_init. Timer 4 wraps every 4.096 s: a caller that lets more time
// pass between two calls loses whole wraps, so the count then runs behind.
uint32 uptime_ms(void);
}

// Timer 4's count as it runs down, 16 a millisecond, wrapping every 4.096 s. Only a read,
// inline (uptime_ms keeps state), for a wait the board can pass over.
inline uint16 uptime_count(void) {
    return (uint16)TCNTO4;
}

#endif
