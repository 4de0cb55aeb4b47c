// The two pushbuttons on PG6 and PG7 (0 while held), debounced by fixed waits.
#include "pbs.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

namespace {

constexpr uint32 kBoth = PB_LEFT | PB_RIGHT;

// Timer 3 counts tenths of a millisecond in 16 bits: longer limits are cut to 6553 ms.
inline uint16 timeout_ticks(uint16 ms) {
    return ms <= 6553 ? (uint16)(ms * 10) : (uint16)65530;
}

inline uint32 buttons_up(void) {
    return PDATG & kBoth; // a set bit is a released button
}

// timer3_timeout() read in place: a wait that reads the buttons and the count in one
// branch-free test turns in a single loop the board can pass over until either changes.
inline bool timer3_counting(void) {
    return TCNTO3 != 0;
}

} // namespace

extern "C" {

void pbs_init(void) {
    power_on(GPIO);
    PCONG |= 0xF000;                             // PG6, PG7: EINT6, EINT7
    PUPG &= ~0xC0u;                              // their pull-ups on
    EXTINT = (EXTINT & 0x00FFFFFF) | 0x22000000; // both on the falling edge: a press
    timers_init();
}

// The left button wins.
uint8 pb_scan(void) {
    if (!(PDATG & PB_LEFT))
        return PB_LEFT;
    if (!(PDATG & PB_RIGHT))
        return PB_RIGHT;
    return PB_FAILURE;
}

uint8 pb_status(uint8 scancode) {
    return (PDATG & scancode) == 0 ? PB_DOWN : PB_UP;
}

void pb_wait_keydown(uint8 scancode) {
    while (PDATG & scancode) {
    }
    sw_delay_ms(PB_KEYDOWN_DELAY);
}

void pb_wait_keyup(uint8 scancode) {
    while (PDATG & scancode) {
    }
    sw_delay_ms(PB_KEYDOWN_DELAY);
    while (!(PDATG & scancode)) {
    }
    sw_delay_ms(PB_KEYUP_DELAY);
}

// Both buttons held together.
void pb_wait_any_keydown(void) {
    while (buttons_up() != 0) {
    }
    sw_delay_ms(PB_KEYDOWN_DELAY);
}

void pb_wait_any_keyup(void) {
    while (buttons_up() != 0) {
    }
    sw_delay_ms(PB_KEYDOWN_DELAY);
    while (buttons_up() == 0) {
    }
    sw_delay_ms(PB_KEYUP_DELAY);
}

uint8 pb_getchar(void) {
    while (!pb_either_down()) {
    }
    sw_delay_ms(PB_KEYDOWN_DELAY);
    const uint8 code = pb_scan();
    while (pb_either_down()) {
    }
    sw_delay_ms(PB_KEYUP_DELAY);
    return code;
}

uint8 pb_getchartime(uint16 *ms) {
    while (!pb_either_down()) {
    }
    timer3_start();
    sw_delay_ms(PB_KEYDOWN_DELAY);
    const uint8 code = pb_scan();
    while (pb_either_down()) {
    }
    *ms = timer3_stop() / 10;
    sw_delay_ms(PB_KEYUP_DELAY);
    return code;
}

uint8 pb_timeout_getchar(uint16 ms) {
    timer3_start_timeout(timeout_ticks(ms));
    while (!pb_either_down() & timer3_counting()) {
    }
    if (timer3_timeout())
        return PB_TIMEOUT;
    sw_delay_ms(PB_KEYDOWN_DELAY);
    const uint8 code = pb_scan();
    while (pb_either_down() & timer3_counting()) {
    }
    if (timer3_timeout())
        return PB_TIMEOUT;
    sw_delay_ms(PB_KEYUP_DELAY);
    return code;
}

void pbs_open(void (*isr)(void)) {
    // The lines' pending bits first: while set they keep the shared source's request up.
    EXTINTPND = BIT_LEFTPB | BIT_RIGHTPB;
    install_isr(BIT_PB, isr);
}

void pbs_close(void) {
    remove_isr(BIT_PB, isr_PB_dummy);
}

} // extern "C"
