// Peripheral clock gates. CLKCON is the only state.
#include "power.h"

#include "s3c44b0x.h"

namespace {

constexpr uint32 kBdmaBit = 1u << BDMA;
constexpr uint32 kGpioBit = 1u << GPIO;
// Devices whose clocks share the bridge's (BDMA) clock.
constexpr uint32 kBridgeUsers = 0x7F68; // bits 3, 5, 6, 8..14

bool is_device(uint8 device) {
    return device >= TIMER && device <= IIS;
}

// Clocks a device needs besides its own.
uint32 companions(uint8 device) {
    switch (device) {
    case ZDMA:
    case BDMA:
        return 0;
    case GPIO:
    case RTC:
        return kBdmaBit;
    default:
        return kBdmaBit | kGpioBit;
    }
}

} // namespace

extern "C" {

void power_on(uint8 device) {
    if (!is_device(device))
        return;
    CLKCON |= (1u << device) | companions(device);
}

void power_off(uint8 device) {
    if (!is_device(device))
        return;
    CLKCON &= ~(1u << device);
    if (device == ZDMA || device == BDMA)
        return;
    if (!(CLKCON & kBridgeUsers))
        CLKCON &= ~kBdmaBit;
}

uint8 power_status(uint8 device) {
    if (device > 31)
        return 0;
    return (CLKCON >> device) & 1;
}

} // extern "C"
