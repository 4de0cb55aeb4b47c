// The 4x4 keypad: rows read on the external bus (one of address bits 1..4 clear selects a
// row, a 0 contact bit is a pressed key), the any-key line on PG1, debounced by fixed waits.
#include "keypad.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

namespace {

// Row addresses: the scan's, and the single-key test's.
constexpr uint32 kScanOffset[4] = {0x1C, 0x1A, 0x16, 0x0E};
constexpr uint32 kStatusOffset[4] = {0xFD, 0xFB, 0xF7, 0xEF};

// Timer 3 counts tenths of a millisecond in 16 bits: longer limits are cut to 6553 ms.
inline uint16 timeout_ticks(uint16 ms) {
    return ms <= 6553 ? (uint16)(ms * 10) : (uint16)65530;
}

inline uint8 read_row(uint32 offset) {
    return KEYPAD_ADDR[offset] & 0xF;
}

// timer3_timeout() read in place: a wait that reads the line and the count in one
// branch-free test turns in a single loop the board can pass over until either changes.
inline bool timer3_counting(void) {
    return TCNTO3 != 0;
}

void wait_for_press(void) {
    while (!keypad_any_down()) {
    }
}

void wait_for_release(void) {
    while (keypad_any_down()) {
    }
}

} // namespace

extern "C" {

void keypad_init(void) {
    power_on(GPIO);
    PCONB |= 0x100;                    // PB8: nGCS3, the keypad's bank
    PCONG |= 0xC;                      // PG1: EINT1
    PUPG &= ~0x2u;                     // its pull-up on
    EXTINT = (EXTINT & ~0xF0u) | 0x20; // EINT1 on the falling edge: a press
    timers_init();
}

// The lowest pressed code wins; a row is read only if those before it showed nothing.
uint8 keypad_scan(void) {
    for (uint32 row = 0; row < 4; ++row) {
        const uint8 contacts = read_row(kScanOffset[row]);
        if (contacts == 0xF)
            continue;
        for (uint32 column = 0; column < 4; ++column)
            if (!(contacts & (0x8u >> column)))
                return (uint8)(4 * row + column);
    }
    return KEYPAD_FAILURE;
}

uint8 keypad_status(uint8 scancode) {
    if (scancode > KEYPAD_KEYF)
        return KEY_UP;
    const uint8 contacts = read_row(kStatusOffset[scancode / 4]);
    return (contacts & (0x8u >> (scancode % 4))) ? KEY_UP : KEY_DOWN;
}

void keypad_wait_keydown(uint8 scancode) {
    for (;;) {
        wait_for_press();
        sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
        if (keypad_scan() == scancode)
            return;
        wait_for_release();
        sw_delay_ms(KEYPAD_KEYUP_DELAY);
    }
}

void keypad_wait_keyup(uint8 scancode) {
    for (;;) {
        wait_for_press();
        sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
        const uint8 code = keypad_scan();
        wait_for_release();
        sw_delay_ms(KEYPAD_KEYUP_DELAY);
        if (code == scancode)
            return;
    }
}

void keypad_wait_any_keydown(void) {
    wait_for_press();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
}

void keypad_wait_any_keyup(void) {
    wait_for_press();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    wait_for_release();
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
}

uint8 keypad_getchar(void) {
    wait_for_press();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    const uint8 code = keypad_scan();
    wait_for_release();
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

uint8 keypad_getchartime(uint16 *ms) {
    wait_for_press();
    timer3_start();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    const uint8 code = keypad_scan();
    wait_for_release();
    *ms = timer3_stop() / 10;
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

uint8 keypad_timeout_getchar(uint16 ms) {
    timer3_start_timeout(timeout_ticks(ms));
    while (!keypad_any_down() & timer3_counting()) {
    }
    if (timer3_timeout())
        return KEYPAD_TIMEOUT;
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    const uint8 code = keypad_scan();
    while (keypad_any_down() & timer3_counting()) {
    }
    if (timer3_timeout())
        return KEYPAD_TIMEOUT;
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

void keypad_open(void (*isr)(void)) {
    install_isr(BIT_KEYPAD, isr);
}

void keypad_close(void) {
    remove_isr(BIT_KEYPAD, isr_KEYPAD_dummy);
}

} // extern "C"
