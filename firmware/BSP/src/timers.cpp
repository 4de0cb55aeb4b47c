// The six PWM timers: a busy loop calibrated against timer 3, timer 3's delays, stopwatch
// and time-out in ticks of 100 us, and timer 0 as the interrupt source of the tick.
#include "timers.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

namespace {

uint32 loop_s = 0;  // delay-loop passes per second
uint32 loop_ms = 0; // passes per millisecond

// TCON control bits of one timer, at the timer's field.
constexpr uint32 kStart = 0x1, kManualUpdate = 0x2, kAutoReload = 0x8;
constexpr unsigned kTimer0Field = 0, kTimer3Field = 16;

void set_tcon_field(unsigned field, uint32 bits) {
    TCON = (TCON & ~(0xFu << field)) | (bits << field);
}

// Prescaler of timers 2 and 3, and timer 3's divider code.
void timer3_clock(uint32 prescaler, uint32 divider_code) {
    TCFG0 = (TCFG0 & ~0xFF00u) | ((prescaler & 0xFF) << 8);
    TCFG1 = (TCFG1 & ~0xF000u) | (divider_code << 12);
}

// Loads TCNTB3 and runs timer 3 once, waiting until its count is live.
void timer3_run_once(uint32 count) {
    TCNTB3 = count & 0xFFFF;
    set_tcon_field(kTimer3Field, kManualUpdate);
    set_tcon_field(kTimer3Field, kStart);
    while (TCNTO3 == 0) {
    }
}

// The one delay loop of the module: each pass loads, decrements, stores and tests a
// counter in memory, so a pass costs the same wherever it is used.
__attribute__((noinline)) void delay_loop(uint32 passes) {
    volatile uint32 counter = passes;
    while (counter != 0)
        counter = counter - 1;
}

void timer0_install(void (*isr)(void)) {
    CLKCON |= 0x88; // timer and bridge clocks
    install_isr(BIT_TIMER0, isr);
}

void timer0_clock(uint32 prescaler, uint32 divider_code) {
    TCFG0 = (TCFG0 & ~0xFFu) | prescaler;
    TCFG1 = (TCFG1 & ~0xFu) | divider_code;
}

} // namespace

extern "C" {

void timers_init(void) {
    power_on(TIMER);
    TCFG0 = 0;
    TCFG1 = 0;
    TCNTB0 = 0;
    TCMPB0 = 0;
    TCNTB1 = 0;
    TCMPB1 = 0;
    TCNTB2 = 0;
    TCMPB2 = 0;
    TCNTB3 = 0;
    TCMPB3 = 0;
    TCNTB4 = 0;
    TCMPB4 = 0;
    TCNTB5 = 0;
    TCON = 0x2222202; // manual update of all six
    TCON = 0;
    sw_delay_init();
}

void sw_delay_init(void) {
    timer3_start();
    delay_loop(1000000);
    uint32 t = timer3_stop();
    if (t == 0)
        t = 1; // cannot happen at 100 us a tick, but never divide by it
    loop_s = (uint32)(10000000000ULL / t);
    loop_ms = loop_s / 1000;
}

void sw_delay_ms(uint16 n) {
    delay_loop(n * loop_ms);
}

void sw_delay_s(uint16 n) {
    // Second by second, so that long waits do not overflow the pass count.
    for (uint16 i = 0; i < n; ++i)
        delay_loop(loop_s);
}

void timer3_delay_ms(uint16 n) {
    for (uint16 i = 0; i < n; ++i) {
        timer3_clock(0, 0); // mclk / 2
        timer3_run_once(mclk / 2000);
        while (TCNTO3 != 0) {
        }
    }
}

void timer3_delay_s(uint16 n) {
    for (uint16 i = 0; i < n; ++i) {
        timer3_clock(0x3F, 4); // mclk / 64 / 32
        timer3_run_once(mclk / 2048);
        while (TCNTO3 != 0) {
        }
    }
}

void timer3_start(void) {
    timer3_clock((uint8)((uint8)(mclk / 320000) - 1), 4); // 10000 ticks a second
    timer3_run_once(0xFFFF);
}

uint16 timer3_stop(void) {
    TCON &= ~(kStart << kTimer3Field);
    return (uint16)(0xFFFF - (TCNTO3 & 0xFFFF));
}

void timer3_start_timeout(uint16 n) {
    // A count of 0 would never start: the shortest time-out is one tick.
    if (n == 0)
        n = 1;
    timer3_clock((uint8)((uint8)(mclk / 320000) - 1), 4);
    timer3_run_once(n);
}

uint16 timer3_timeout(void) {
    return TCNTO3 == 0 ? 1 : 0;
}

void timer0_open_tick(void (*isr)(void), uint16 tps) {
    timer0_install(isr);
    // The numerators assume a 64 MHz clock.
    if (tps >= 1 && tps <= 10) {
        timer0_clock(0x31, 4); // 40 kHz
        TCNTB0 = (uint16)(40000 / tps);
    } else if (tps >= 11 && tps <= 100) {
        timer0_clock(0x04, 4); // 400 kHz
        TCNTB0 = 400000 / tps;
    } else if (tps >= 101 && tps <= 1000) {
        timer0_clock(0x00, 3); // 4 MHz
        TCNTB0 = 4000000 / tps;
    } else if (tps >= 1001) {
        timer0_clock(0x00, 0); // 32 MHz
        TCNTB0 = 32000000 / tps;
    }
    set_tcon_field(kTimer0Field, kAutoReload | kManualUpdate);
    set_tcon_field(kTimer0Field, kAutoReload | kStart);
}

void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode) {
    timer0_install(isr);
    timer0_clock(0xC7, 4); // 10 kHz
    // 10 x ms must fit the 16-bit counter: longer waits are cut to 6.5535 s.
    TCNTB0 = ms <= 6553 ? 10u * ms : 0xFFFFu;
    const uint32 reload = (uint32)(mode & 1) << 3;
    set_tcon_field(kTimer0Field, reload | kManualUpdate);
    set_tcon_field(kTimer0Field, reload | kStart);
}

void timer0_close(void) {
    TCNTB0 = 0;
    TCMPB0 = 0;
    set_tcon_field(kTimer0Field, kManualUpdate);
    set_tcon_field(kTimer0Field, 0);
    remove_isr(BIT_TIMER0, isr_TIMER0_dummy);
}

} // extern "C"
