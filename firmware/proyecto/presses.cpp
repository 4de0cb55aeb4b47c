// The keypad scan returns the lowest key down, so a scan tells that every key below it is up
// and says nothing of the keys above it: those are taken to be still down. The pushbuttons
// are read each on its own line.
#include "presses.h"

#include "keypad.h"
#include "pbs.h"
#include "sequencer.h"
#include "timers.h"
#include "uptime.h"

namespace {

constexpr uint8 kButtons = 2;
constexpr uint8 kButtonCode[kButtons] = {PB_LEFT, PB_RIGHT}; // in the order they are taken

uint16 held = 0;              // one bit per key counted as pressed and not yet released
uint16 pending = 0;           // presses not yet taken
uint16 last_down[NUM_TRACKS]; // ms of the last scan that did not show the key up
uint8 buttons_held = 0;       // the same for the pushbuttons, a bit each
uint8 buttons_pending = 0;
uint16 button_last_down[kButtons];

uint16 bit(uint8 key) {
    return (uint16)(1u << key);
}

bool released_long_enough(uint16 now, uint16 since) {
    return (uint16)(now - since) >= PRESSES_RELEASE_MS;
}

void poll_keys(uint16 now) {
    const uint8 down = keypad_scan();
    for (uint8 k = 0; k < NUM_TRACKS; ++k) {
        if (!(held & bit(k)))
            continue;
        if (down != KEYPAD_FAILURE && k >= down)
            last_down[k] = now;
        else if (released_long_enough(now, last_down[k]))
            held &= (uint16)~bit(k);
    }
    if (down != KEYPAD_FAILURE && !(held & bit(down))) {
        held |= bit(down);
        pending |= bit(down);
        last_down[down] = now;
    }
}

void poll_buttons(uint16 now) {
    for (uint8 b = 0; b < kButtons; ++b) {
        const uint8 mask = (uint8)(1u << b);
        if (pb_status(kButtonCode[b]) == PB_DOWN) {
            if (!(buttons_held & mask)) {
                buttons_held |= mask;
                buttons_pending |= mask;
            }
            button_last_down[b] = now;
        } else if ((buttons_held & mask) && released_long_enough(now, button_last_down[b])) {
            buttons_held &= (uint8)~mask;
        }
    }
}

} // namespace

extern "C" {

void presses_poll(void) {
    const uint16 now = (uint16)uptime_ms();
    poll_keys(now);
    poll_buttons(now);
}

uint8 presses_take(void) {
    for (uint8 k = 0; k < NUM_TRACKS; ++k)
        if (pending & bit(k)) {
            pending &= (uint16)~bit(k);
            return k;
        }
    return KEYPAD_FAILURE;
}

uint8 presses_take_button(void) {
    for (uint8 b = 0; b < kButtons; ++b) {
        const uint8 mask = (uint8)(1u << b);
        if (buttons_pending & mask) {
            buttons_pending &= (uint8)~mask;
            return kButtonCode[b];
        }
    }
    return PB_FAILURE;
}

uint8 presses_any_held(void) {
    return held != 0 || buttons_held != 0;
}

void presses_ignore_held(void) {
    presses_poll();
    pending = 0;
    buttons_pending = 0;
}

void presses_wait_release(void) {
    do
        presses_poll();
    while (held != 0);
    pending = 0;
    buttons_pending = 0;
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
