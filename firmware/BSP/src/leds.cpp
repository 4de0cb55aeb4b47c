// The two LEDs on port B, active low. `state` mirrors them because PDATB is also written
// whole by the L3 bus driver, which rebuilds the LED bits from led_status.
#include "leds.h"

#include "power.h"
#include "s3c44b0x.h"

namespace {

uint8 state = 0; // bit 0: left lit, bit 1: right lit

uint32 pins(uint8 led) {
    return (uint32)led << 9;
}

} // namespace

extern "C" {

void leds_init(void) {
    power_on(GPIO);
    PCONB &= ~0x600u; // pins 9 and 10 as outputs
    led_off(RIGHT_LED);
    led_off(LEFT_LED);
}

void led_on(uint8 led) {
    state |= led;
    PDATB &= ~pins(led);
}

void led_off(uint8 led) {
    state &= ~led;
    PDATB |= pins(led);
}

void led_toggle(uint8 led) {
    state ^= led;
    PDATB ^= pins(led);
}

uint8 led_status(uint8 led) {
    const uint8 lit = state & led;
    return led == RIGHT_LED ? lit >> 1 : lit;
}

} // extern "C"
