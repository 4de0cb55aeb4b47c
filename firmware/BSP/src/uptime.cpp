// Timer 4 as a free-running 16-bit counter: mclk / 250 / 16, 16000 ticks a second at 64 MHz.
// Nothing else in the system uses timer 4 or its prescaler (TCFG0 bits 23..16), and its
// interrupt stays masked.
#include "uptime.h"

#include "power.h"
#include "s3c44b0x.h"

namespace {

constexpr unsigned kTimer4Field = 20;
constexpr uint32 kStart = 0x1, kManualUpdate = 0x2, kAutoReload = 0x8;
constexpr uint32 kTicksPerMs = 16;

uint16 last_count = 0xFFFF; // TCNTO4 at the last reading
uint32 ticks_left = 0;      // ticks counted but not yet a whole millisecond
uint32 ms = 0;

void set_timer4_tcon(uint32 bits) {
    TCON = (TCON & ~(0xFu << kTimer4Field)) | (bits << kTimer4Field);
}

} // namespace

extern "C" {

void uptime_init(void) {
    power_on(TIMER);
    TCFG0 = (TCFG0 & ~0xFF0000u) | (249u << 16); // prescaler 2: / 250
    TCFG1 = (TCFG1 & ~0xF0000u) | (3u << 16);    // timer 4: / 16
    TCNTB4 = 0xFFFF;                             // a period of 65536 ticks
    set_timer4_tcon(kAutoReload | kManualUpdate);
    set_timer4_tcon(kAutoReload | kStart);
    last_count = 0xFFFF;
    ticks_left = 0;
    ms = 0;
}

uint32 uptime_ms(void) {
    const uint16 count = uptime_count();
    ticks_left += (uint16)(last_count - count); // the counter runs down
    last_count = count;
    ms += ticks_left / kTicksPerMs;
    ticks_left %= kTicksPerMs;
    return ms;
}

} // extern "C"
