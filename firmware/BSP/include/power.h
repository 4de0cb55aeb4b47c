#ifndef POWER_H
#define POWER_H

// Peripheral clock gates in CLKCON. A device number is its bit in CLKCON.

#include "common_types.h"

#define TIMER 3
#define ZDMA 4
#define SIO 5
#define LCD 6
#define BDMA 7
#define UART0 8
#define UART1 9
#define GPIO 10
#define RTC 11
#define ADC 12
#define IIC 13
#define IIS 14

extern "C" {
// Switches the device's clock on, with the clocks it needs (BDMA, GPIO).
void power_on(uint8 device);
// Switches the device's clock off, and BDMA's when no device of its group is left on.
void power_off(uint8 device);
// 1 if bit `device` of CLKCON is set.
uint8 power_status(uint8 device);
}

#endif
