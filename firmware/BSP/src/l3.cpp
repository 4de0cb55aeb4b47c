// L3 bus: bytes clocked out LSB first, the codec taking each bit on the clock's rising edge.
#include "l3.h"

#include "leds.h"
#include "s3c44b0x.h"

namespace {

constexpr uint32 kMode = 0x10, kClock = 0x20;

// Four empty passes: at 64 MHz, longer than the codec's minimum L3 times.
inline void short_delay(void) {
    volatile int8 j = 0;
    while (j < 4)
        j = j + 1;
}

// The LED levels as the LED module holds them: a lit LED is a low pin.
uint32 led_bits(void) {
    const uint32 ld = led_status(RIGHT_LED) == 0 ? 1 : 0;
    const uint32 li = led_status(LEFT_LED) == 0 ? 1 : 0;
    return (ld << 10) | (li << 9);
}

} // namespace

extern "C" {

void L3_init(void) {
    const uint32 leds = led_bits();
    CLKCON |= 0x480;               // GPIO and BDMA clocks
    PCONA &= ~0x200u;              // PA9: data
    PCONB &= ~0x30u;               // PB4, PB5: mode, clock
    PDATB = leds | kMode | kClock; // idle
}

void L3_putByte(uint8 byte, uint8 mode) {
    const uint32 leds = led_bits();
    const uint32 mode_bit = (uint32)mode << 4;
    PDATB = leds | kClock | mode_bit;
    short_delay();
    for (int i = 0; i < 8; ++i) {
        PDATB = leds | mode_bit;          // clock low
        PDATA = ((uint32)byte >> i) << 9; // the data line takes bit i
        short_delay();
        PDATB = leds | kClock | mode_bit; // rising edge: the codec takes the bit
        short_delay();
    }
    PDATB = leds | kMode | kClock; // idle; ends address mode
}

} // extern "C"
