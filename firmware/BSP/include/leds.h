#ifndef LEDS_H
#define LEDS_H

// The two LEDs on port B pins 9 (left) and 10 (right), active low. PDATB is shared
// with the L3 bus, which rebuilds the LED bits from led_status.

#include "common_types.h"

#define LEFT_LED 1
#define RIGHT_LED 2

extern "C" {
void leds_init(void);
void led_on(uint8 led);
void led_off(uint8 led);
void led_toggle(uint8 led);
// 1 when a single LED is lit; for both (3) the two bits unshifted.
uint8 led_status(uint8 led);
}

#endif
