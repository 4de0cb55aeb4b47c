#ifndef S3C44B0X_H
#define S3C44B0X_H

// S3C44B0X special function registers.
// Each register is a volatile 32-bit word at its physical address (no MMU), but for the UART
// data ports UTXHn and URXHn, which the chip reaches by byte. The board runs little-endian,
// so those and the halfword FIFO IISFIF are given at their little-endian addresses.
// Macros only: the image has no start-up code to run constructors.

#include "common_types.h"

// Block base addresses
#define SYSCFG_BASE 0x01C00000
#define SBUS_BASE 0x01C40000
#define MEMCON_BASE 0x01C80000
#define UART0_BASE 0x01D00000
#define UART1_BASE 0x01D04000
#define SIO_BASE 0x01D14000 // registers not mapped: unused by the firmware
#define IIS_BASE 0x01D18000
#define IOPORT_BASE 0x01D20000
#define WDT_BASE 0x01D30000
#define ADC_BASE 0x01D40000 // registers not mapped: unused by the firmware
#define TIMER_BASE 0x01D50000
#define IIC_BASE 0x01D60000 // registers not mapped: unused by the firmware
#define RTC_BASE 0x01D70040 // registers not mapped: unused by the firmware
#define CLKPOW_BASE 0x01D80000
#define INTC_BASE 0x01E00000
#define ZDMA0_BASE 0x01E80000
#define ZDMA1_BASE 0x01E80020
#define LCD_BASE 0x01F00000
#define BDMA0_BASE 0x01F80000
#define BDMA1_BASE 0x01F80020

// System configuration: cache, write buffer, non-cacheable areas
#define SYSCFG (*(volatile uint32 *)0x01C00000)
#define NCACHBE0 (*(volatile uint32 *)0x01C00004)
#define NCACHBE1 (*(volatile uint32 *)0x01C00008)

// System bus priority among LCD DMA, ZDMA, BDMA and external masters
#define SBUSCON (*(volatile uint32 *)0x01C40000)

// Memory controller (left as the monitor programmed it)
#define BWSCON (*(volatile uint32 *)0x01C80000)
#define BANKCON0 (*(volatile uint32 *)0x01C80004)
#define BANKCON1 (*(volatile uint32 *)0x01C80008)
#define BANKCON2 (*(volatile uint32 *)0x01C8000C)
#define BANKCON3 (*(volatile uint32 *)0x01C80010)
#define BANKCON4 (*(volatile uint32 *)0x01C80014)
#define BANKCON5 (*(volatile uint32 *)0x01C80018)
#define BANKCON6 (*(volatile uint32 *)0x01C8001C)
#define BANKCON7 (*(volatile uint32 *)0x01C80020)
#define REFRESH (*(volatile uint32 *)0x01C80024)
#define BANKSIZE (*(volatile uint32 *)0x01C80028)
#define MRSRB6 (*(volatile uint32 *)0x01C8002C)
#define MRSRB7 (*(volatile uint32 *)0x01C80030)

// UART0
#define ULCON0 (*(volatile uint32 *)0x01D00000)
#define UCON0 (*(volatile uint32 *)0x01D00004)
#define UFCON0 (*(volatile uint32 *)0x01D00008)
#define UMCON0 (*(volatile uint32 *)0x01D0000C)
#define UTRSTAT0 (*(volatile uint32 *)0x01D00010)
#define UERSTAT0 (*(volatile uint32 *)0x01D00014)
#define UFSTAT0 (*(volatile uint32 *)0x01D00018)
#define UMSTAT0 (*(volatile uint32 *)0x01D0001C)
#define UTXH0 (*(volatile uint8 *)0x01D00020)
#define URXH0 (*(volatile uint8 *)0x01D00024)
#define UBRDIV0 (*(volatile uint32 *)0x01D00028)

// UART1: same layout as UART0
#define ULCON1 (*(volatile uint32 *)0x01D04000)
#define UCON1 (*(volatile uint32 *)0x01D04004)
#define UFCON1 (*(volatile uint32 *)0x01D04008)
#define UMCON1 (*(volatile uint32 *)0x01D0400C)
#define UTRSTAT1 (*(volatile uint32 *)0x01D04010)
#define UERSTAT1 (*(volatile uint32 *)0x01D04014)
#define UFSTAT1 (*(volatile uint32 *)0x01D04018)
#define UMSTAT1 (*(volatile uint32 *)0x01D0401C)
#define UTXH1 (*(volatile uint8 *)0x01D04020)
#define URXH1 (*(volatile uint8 *)0x01D04024)
#define UBRDIV1 (*(volatile uint32 *)0x01D04028)

// IIS audio interface (no interrupt source; fed by BDMA or polling)
#define IISCON (*(volatile uint32 *)0x01D18000)
#define IISMOD (*(volatile uint32 *)0x01D18004)
#define IISPSR (*(volatile uint32 *)0x01D18008)
#define IISFCON (*(volatile uint32 *)0x01D1800C)
// A halfword register, reached by word: the iis module's interface writes each sample
// sign-extended to a 32-bit word and reads the low 16 bits of a word.
#define IISFIF (*(volatile uint32 *)0x01D18010)

// I/O ports A..G, pull-ups and external interrupt lines
#define PCONA (*(volatile uint32 *)0x01D20000)
#define PDATA (*(volatile uint32 *)0x01D20004)
#define PCONB (*(volatile uint32 *)0x01D20008)
#define PDATB (*(volatile uint32 *)0x01D2000C)
#define PCONC (*(volatile uint32 *)0x01D20010)
#define PDATC (*(volatile uint32 *)0x01D20014)
#define PUPC (*(volatile uint32 *)0x01D20018)
#define PCOND (*(volatile uint32 *)0x01D2001C)
#define PDATD (*(volatile uint32 *)0x01D20020)
#define PUPD (*(volatile uint32 *)0x01D20024)
#define PCONE (*(volatile uint32 *)0x01D20028)
#define PDATE (*(volatile uint32 *)0x01D2002C)
#define PUPE (*(volatile uint32 *)0x01D20030)
#define PCONF (*(volatile uint32 *)0x01D20034)
#define PDATF (*(volatile uint32 *)0x01D20038)
#define PUPF (*(volatile uint32 *)0x01D2003C)
#define PCONG (*(volatile uint32 *)0x01D20040)
#define PDATG (*(volatile uint32 *)0x01D20044)
#define PUPG (*(volatile uint32 *)0x01D20048)
#define SPUCR (*(volatile uint32 *)0x01D2004C)
#define EXTINT (*(volatile uint32 *)0x01D20050)
#define EXTINTPND (*(volatile uint32 *)0x01D20054) // EINT4..7 pending, write 1 to clear

// Watchdog (running from reset: disable or feed it early)
#define WTCON (*(volatile uint32 *)0x01D30000)
#define WTDAT (*(volatile uint32 *)0x01D30004)
#define WTCNT (*(volatile uint32 *)0x01D30008)

// PWM timers 0..5 (timer 5 has no compare register)
#define TCFG0 (*(volatile uint32 *)0x01D50000)
#define TCFG1 (*(volatile uint32 *)0x01D50004)
#define TCON (*(volatile uint32 *)0x01D50008)
#define TCNTB0 (*(volatile uint32 *)0x01D5000C)
#define TCMPB0 (*(volatile uint32 *)0x01D50010)
#define TCNTO0 (*(volatile uint32 *)0x01D50014)
#define TCNTB1 (*(volatile uint32 *)0x01D50018)
#define TCMPB1 (*(volatile uint32 *)0x01D5001C)
#define TCNTO1 (*(volatile uint32 *)0x01D50020)
#define TCNTB2 (*(volatile uint32 *)0x01D50024)
#define TCMPB2 (*(volatile uint32 *)0x01D50028)
#define TCNTO2 (*(volatile uint32 *)0x01D5002C)
#define TCNTB3 (*(volatile uint32 *)0x01D50030)
#define TCMPB3 (*(volatile uint32 *)0x01D50034)
#define TCNTO3 (*(volatile uint32 *)0x01D50038)
#define TCNTB4 (*(volatile uint32 *)0x01D5003C)
#define TCMPB4 (*(volatile uint32 *)0x01D50040)
#define TCNTO4 (*(volatile uint32 *)0x01D50044)
#define TCNTB5 (*(volatile uint32 *)0x01D50048)
#define TCNTO5 (*(volatile uint32 *)0x01D5004C)

// Clock and power management (PLLCON must be written once for the PLL to take over)
#define PLLCON (*(volatile uint32 *)0x01D80000)
#define CLKCON (*(volatile uint32 *)0x01D80004)
#define CLKSLOW (*(volatile uint32 *)0x01D80008)
#define LOCKTIME (*(volatile uint32 *)0x01D8000C)

// Interrupt controller (nothing at +0x28..+0x34)
#define INTCON (*(volatile uint32 *)0x01E00000)
#define INTPND (*(volatile uint32 *)0x01E00004)
#define INTMOD (*(volatile uint32 *)0x01E00008)
#define INTMSK (*(volatile uint32 *)0x01E0000C)
#define I_PSLV (*(volatile uint32 *)0x01E00010)
#define I_PMST (*(volatile uint32 *)0x01E00014)
#define I_CSLV (*(volatile uint32 *)0x01E00018)
#define I_CMST (*(volatile uint32 *)0x01E0001C)
#define I_ISPR (*(volatile uint32 *)0x01E00020)
#define I_ISPC (*(volatile uint32 *)0x01E00024)
#define F_ISPR (*(volatile uint32 *)0x01E00038)
#define F_ISPC (*(volatile uint32 *)0x01E0003C)

// ZDMA0: general DMA with external request pins
#define ZDCON0 (*(volatile uint32 *)0x01E80000)
#define ZDISRC0 (*(volatile uint32 *)0x01E80004)
#define ZDIDES0 (*(volatile uint32 *)0x01E80008)
#define ZDICNT0 (*(volatile uint32 *)0x01E8000C)
#define ZDCSRC0 (*(volatile uint32 *)0x01E80010)
#define ZDCDES0 (*(volatile uint32 *)0x01E80014)
#define ZDCCNT0 (*(volatile uint32 *)0x01E80018)

// ZDMA1: same layout as ZDMA0
#define ZDCON1 (*(volatile uint32 *)0x01E80020)
#define ZDISRC1 (*(volatile uint32 *)0x01E80024)
#define ZDIDES1 (*(volatile uint32 *)0x01E80028)
#define ZDICNT1 (*(volatile uint32 *)0x01E8002C)
#define ZDCSRC1 (*(volatile uint32 *)0x01E80030)
#define ZDCDES1 (*(volatile uint32 *)0x01E80034)
#define ZDCCNT1 (*(volatile uint32 *)0x01E80038)

// LCD controller (LCDCON3 sits after the dither registers)
#define LCDCON1 (*(volatile uint32 *)0x01F00000)
#define LCDCON2 (*(volatile uint32 *)0x01F00004)
#define LCDSADDR1 (*(volatile uint32 *)0x01F00008)
#define LCDSADDR2 (*(volatile uint32 *)0x01F0000C)
#define LCDSADDR3 (*(volatile uint32 *)0x01F00010)
#define REDLUT (*(volatile uint32 *)0x01F00014)
#define GREENLUT (*(volatile uint32 *)0x01F00018)
#define BLUELUT (*(volatile uint32 *)0x01F0001C)
#define DP1_2 (*(volatile uint32 *)0x01F00020)
#define DP4_7 (*(volatile uint32 *)0x01F00024)
#define DP3_5 (*(volatile uint32 *)0x01F00028)
#define DP2_3 (*(volatile uint32 *)0x01F0002C)
#define DP5_7 (*(volatile uint32 *)0x01F00030)
#define DP3_4 (*(volatile uint32 *)0x01F00034)
#define DP4_5 (*(volatile uint32 *)0x01F00038)
#define DP6_7 (*(volatile uint32 *)0x01F0003C)
#define LCDCON3 (*(volatile uint32 *)0x01F00040)
#define DITHMODE (*(volatile uint32 *)0x01F00044)

// BDMA0: bridge DMA between memory and the bridged peripherals (IIS, UART, SIO)
#define BDCON0 (*(volatile uint32 *)0x01F80000)
#define BDISRC0 (*(volatile uint32 *)0x01F80004)
#define BDIDES0 (*(volatile uint32 *)0x01F80008)
#define BDICNT0 (*(volatile uint32 *)0x01F8000C)
#define BDCSRC0 (*(volatile uint32 *)0x01F80010)
#define BDCDES0 (*(volatile uint32 *)0x01F80014)
#define BDCCNT0 (*(volatile uint32 *)0x01F80018)

// BDMA1: same layout as BDMA0
#define BDCON1 (*(volatile uint32 *)0x01F80020)
#define BDISRC1 (*(volatile uint32 *)0x01F80024)
#define BDIDES1 (*(volatile uint32 *)0x01F80028)
#define BDICNT1 (*(volatile uint32 *)0x01F8002C)
#define BDCSRC1 (*(volatile uint32 *)0x01F80030)
#define BDCDES1 (*(volatile uint32 *)0x01F80034)
#define BDCCNT1 (*(volatile uint32 *)0x01F80038)

#endif
