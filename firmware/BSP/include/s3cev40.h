#ifndef S3CEV40_H
#define S3CEV40_H

// S3CEV40 board: memory map, devices on the external bus, the monitor's
// interrupt vector table and the board's interrupt lines.

#include "common_types.h"

#define CPU "S3C44B0X"

// Flash holding the resident monitor (never written)
#define ROM_START_ADDRESS 0x00000000
#define ROM_END_ADDRESS 0x001FFFFF
#define ROM_SIZE (2 * 1024 * 1024)

// On-chip registers and external devices
#define DEVICES_START 0x01C00000
#define DEVICES_END 0x0BFFFFFF

// 8-segment display latch: write-only, so keep a copy if its state is needed
#define SEGS (*(volatile uint8 *)0x02140000)

// Keypad in bank 3: each row is read as a byte at an offset from here
#define KEYPAD_ADDR ((volatile uint8 *)0x06000000)

// SDRAM
#define RAM_START_ADDRESS 0x0C000000
#define RAM_END_ADDRESS 0x0C7FFFFF
#define RAM_SIZE (8 * 1024 * 1024)

// 8 KB internal SRAM (the cache memory, usable while the cache is off)
#define SP_START_ADDRESS 0x10000000

// Vector table at the top of SDRAM: the monitor jumps through these slots.
// Exceptions follow the ARM vector offsets (no slot at +0x14).
#define ISR_STARTADDRESS 0x0C7FFF00

#define pISR_RESET (*(volatile uint32 *)(ISR_STARTADDRESS + 0x00))
#define pISR_UNDEF (*(volatile uint32 *)(ISR_STARTADDRESS + 0x04))
#define pISR_SWI (*(volatile uint32 *)(ISR_STARTADDRESS + 0x08))
#define pISR_PABORT (*(volatile uint32 *)(ISR_STARTADDRESS + 0x0C))
#define pISR_DABORT (*(volatile uint32 *)(ISR_STARTADDRESS + 0x10))
#define pISR_IRQ (*(volatile uint32 *)(ISR_STARTADDRESS + 0x18))
#define pISR_FIQ (*(volatile uint32 *)(ISR_STARTADDRESS + 0x1C))

// Interrupt source n has its slot at +0x20 + 4n, n being its INTMSK bit
#define pISR_ADC (*(volatile uint32 *)(ISR_STARTADDRESS + 0x20))
#define pISR_RTC (*(volatile uint32 *)(ISR_STARTADDRESS + 0x24))
#define pISR_UTXD1 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x28))
#define pISR_UTXD0 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x2C))
#define pISR_SIO (*(volatile uint32 *)(ISR_STARTADDRESS + 0x30))
#define pISR_IIC (*(volatile uint32 *)(ISR_STARTADDRESS + 0x34))
#define pISR_URXD1 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x38))
#define pISR_URXD0 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x3C))
#define pISR_TIMER5 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x40))
#define pISR_TIMER4 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x44))
#define pISR_TIMER3 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x48))
#define pISR_TIMER2 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x4C))
#define pISR_TIMER1 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x50))
#define pISR_TIMER0 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x54))
#define pISR_UERR01 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x58))
#define pISR_WDT (*(volatile uint32 *)(ISR_STARTADDRESS + 0x5C))
#define pISR_BDMA1 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x60))
#define pISR_BDMA0 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x64))
#define pISR_ZDMA1 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x68))
#define pISR_ZDMA0 (*(volatile uint32 *)(ISR_STARTADDRESS + 0x6C))
#define pISR_TICK (*(volatile uint32 *)(ISR_STARTADDRESS + 0x70))
#define pISR_PB (*(volatile uint32 *)(ISR_STARTADDRESS + 0x74))
#define pISR_ETHERNET (*(volatile uint32 *)(ISR_STARTADDRESS + 0x78))
#define pISR_TS (*(volatile uint32 *)(ISR_STARTADDRESS + 0x7C))
#define pISR_KEYPAD (*(volatile uint32 *)(ISR_STARTADDRESS + 0x80))
#define pISR_USB (*(volatile uint32 *)(ISR_STARTADDRESS + 0x84))

// Interrupt source bits in INTPND, INTMOD, INTMSK and I_ISPC
#define BIT_ADC (1 << 0)
#define BIT_RTC (1 << 1)
#define BIT_UTXD1 (1 << 2)
#define BIT_UTXD0 (1 << 3)
#define BIT_SIO (1 << 4)
#define BIT_IIC (1 << 5)
#define BIT_URXD1 (1 << 6)
#define BIT_URXD0 (1 << 7)
#define BIT_TIMER5 (1 << 8)
#define BIT_TIMER4 (1 << 9)
#define BIT_TIMER3 (1 << 10)
#define BIT_TIMER2 (1 << 11)
#define BIT_TIMER1 (1 << 12)
#define BIT_TIMER0 (1 << 13)
#define BIT_UERR01 (1 << 14)
#define BIT_WDT (1 << 15)
#define BIT_BDMA1 (1 << 16)
#define BIT_BDMA0 (1 << 17)
#define BIT_ZDMA1 (1 << 18)
#define BIT_ZDMA0 (1 << 19)
#define BIT_TICK (1 << 20)
#define BIT_EINT4567 (1 << 21)
#define BIT_EINT3 (1 << 22)
#define BIT_EINT2 (1 << 23)
#define BIT_EINT1 (1 << 24)
#define BIT_EINT0 (1 << 25)
#define BIT_GLOBAL (1 << 26) // masks every source in INTMSK

// What the board wires to the external interrupt lines
#define BIT_PB (1 << 21) // EINT4..7: pushbuttons and IDE, told apart in EXTINTPND
#define BIT_ETHERNET (1 << 22)
#define BIT_TS (1 << 23)
#define BIT_KEYPAD (1 << 24)
#define BIT_USB (1 << 25)

// EXTINTPND bits of the lines behind BIT_PB (EINT4..7)
#define BIT_IDE_DMACK (1 << 0)
#define BIT_IDE_INTRQ (1 << 1)
#define BIT_LEFTPB (1 << 2)
#define BIT_RIGHTPB (1 << 3)

// Debounce waits in ms, taken after a press or a release is first seen
#define PB_KEYDOWN_DELAY 30
#define PB_KEYUP_DELAY 100
#define KEYPAD_KEYDOWN_DELAY 30
#define KEYPAD_KEYUP_DELAY 100

#endif
