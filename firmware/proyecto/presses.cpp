// The keypad scan returns the lowest key down, so a scan tells that every key below it is up
// and says nothing of the keys above it: those are taken to be still down.
#include "presses.h"

#include "keypad.h"
#include "sequencer.h"
#include "timers.h"
#include "uptime.h"

namespace {

uint16 held = 0;              // one bit per key counted as pressed and not yet released
uint16 pending = 0;           // presses not yet taken
uint16 last_down[NUM_TRACKS]; // ms of the last scan that did not show the key up

uint16 bit(uint8 key) {
    return (uint16)(1u << key);
}

} // namespace

extern "C" {

void presses_poll(void) {
    const uint16 now = (uint16)uptime_ms();
    const uint8 down = keypad_scan();
    for (uint8 k = 0; k < NUM_TRACKS; ++k) {
        if (!(held & bit(k)))
            continue;
        if (down != KEYPAD_FAILURE && k >= down)
            last_down[k] = now;
        else if ((uint16)(now - last_down[k]) >= PRESSES_RELEASE_MS)
            held &= (uint16)~bit(k);
    }
    if (down != KEYPAD_FAILURE && !(held & bit(down))) {
        held |= bit(down);
        pending |= bit(down);
        last_down[down] = now;
    }
}

uint8 presses_take(void) {
    for (uint8 k = 0; k < NUM_TRACKS; ++k)
        if (pending & bit(k)) {
            pending &= (uint16)~bit(k);
            return k;
        }
    return KEYPAD_FAILURE;
}

uint8 presses_any_held(void) {
    return held != 0;
}

void presses_ignore_held(void) {
    presses_poll();
    pending = 0;
}

void presses_wait_release(void) {
    do
        presses_poll();
    while (held != 0);
    pending = 0;
}

uint8 presses_wait_key(void) {
    presses_wait_release();
    uint8 key;
    do
        key = keypad_getchar();
    while (key == KEYPAD_FAILURE);
    return key;
}

void presses_delay_ms(uint16 ms) {
    for (uint16 i = 0; i < ms; ++i) {
        sw_delay_ms(1);
        presses_poll();
    }
}

} // extern "C"
