// UDA1341TS control: one address byte, then data bytes for the group it selects.
#include "uda1341ts.h"

#include "l3.h"

namespace {

constexpr uint8 ADDRESS = 0x05;               // the codec's L3 device address
constexpr uint8 DATA0 = 0x0;                  // volume, tone, mute, extended registers
[[maybe_unused]] constexpr uint8 DATA1 = 0x1; // peak level read-back; never sent
constexpr uint8 STATUS = 0x2;                 // reset, clocks, format, gains, converter power
constexpr uint8 EA = 0x18 << 3;               // extended register address prefix
constexpr uint8 ED = 0x7 << 5;                // extended register data prefix

uint8 volume = 0;
uint8 state = 0; // converters switched on: UDA_DAC, UDA_ADC

void send(uint8 group, uint8 data) {
    L3_putByte((uint8)((ADDRESS << 2) | group), L3_ADDR_MODE);
    L3_putByte(data, L3_DATA_MODE);
}

void send_power(void) {
    // Status register 1: output gain 0 dB, input gain +6 dB, polarities straight, single
    // speed, and the converters' power bits.
    send(STATUS, (uint8)(0xA0 | state));
}

} // namespace

extern "C" {

void uda1341ts_init(void) {
    L3_init();
    // Status register 0: reset, 256 fs system clock, IIS format, no DC filter.
    L3_putByte((uint8)((ADDRESS << 2) | STATUS), L3_ADDR_MODE);
    L3_putByte(0x60, L3_DATA_MODE);
    L3_putByte(0x20, L3_DATA_MODE); // reset released
    // Extended register 2: microphone sensitivity 000, mixer on input channel 1.
    L3_putByte((uint8)((ADDRESS << 2) | DATA0), L3_ADDR_MODE);
    L3_putByte((uint8)(EA | 2), L3_DATA_MODE);
    L3_putByte((uint8)(ED | 1), L3_DATA_MODE);
    uda1341ts_setvol(VOL_MAX);
    uda1341ts_on(UDA_DAC);
    uda1341ts_on(UDA_ADC);
}

void uda1341ts_mute(uint8 on) {
    send(DATA0, on ? 0x84 : 0x80);
}

void uda1341ts_on(uint8 converter) {
    state |= converter;
    send_power();
}

void uda1341ts_off(uint8 converter) {
    state &= (uint8)~converter;
    send_power();
}

uint8 uda1341ts_status(uint8 converter) {
    const uint8 on = state & converter;
    return converter == UDA_ADC ? on >> 1 : on;
}

void uda1341ts_setvol(uint8 vol) {
    volume = vol & 0x3F;
    send(DATA0, (uint8)(63 - volume)); // 0 is no attenuation
}

uint8 uda1341ts_getvol(void) {
    return volume;
}

} // extern "C"
