#ifndef PRESSES_H
#define PRESSES_H

// Key and pushbutton presses as edges, debounced on the millisecond clock: a key or button
// counts as pressed once when a poll first finds it down, and as released only once it has
// read up for PRESSES_RELEASE_MS, so contact chatter on press or release makes no second
// press. Nothing here waits for a release.

#include "common_types.h"

// Contacts chatter for 8 to 15 ms: longer than that, and short enough that a player's next
// tap of the same key (a roll at 8 a second leaves some 60 ms between taps) is a new press.
#define PRESSES_RELEASE_MS 30

#ifdef __cplusplus
extern "C" {
#endif

// One look at the keypad and the pushbuttons; a press found is kept until taken.
void presses_poll(void);
// The lowest key whose press has not been taken yet, or KEYPAD_FAILURE.
uint8 presses_take(void);
// A pushbutton press not taken yet, PB_LEFT before PB_RIGHT, or PB_FAILURE.
uint8 presses_take_button(void);
// Whether a key or a pushbutton counts as held (pressed and not yet released).
uint8 presses_any_held(void);
// Keys and pushbuttons down now count as pressed already and act only after a release;
// nothing kept.
void presses_ignore_held(void);
// Waits until every key has been up for the release time; nothing kept.
void presses_wait_release(void);
// A press that begins after the call: a key already down is let go first.
uint8 presses_wait_key(void);
// sw_delay_ms(ms) in steps of a millisecond, polling between them, so that no press or
// release during the wait goes unseen.
void presses_delay_ms(uint16 ms);

#ifdef __cplusplus
}
#endif

#endif
