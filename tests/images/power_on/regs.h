/* The S3C44B0X's registers this start-up image touches, at their little-endian addresses. */
#ifndef POWER_ON_REGS_H
#define POWER_ON_REGS_H

#include <stdint.h>

#define REG32(a) (*(volatile uint32_t *)(a))
#define REG16(a) (*(volatile uint16_t *)(a))
#define REG8(a) (*(volatile uint8_t *)(a))

/* UART0 */
#define ULCON0 REG32(0x01D00000)
#define UCON0 REG32(0x01D00004)
#define UFCON0 REG32(0x01D00008)
#define UMCON0 REG32(0x01D0000C)
#define UTRSTAT0 REG32(0x01D00010)
#define UFSTAT0 REG32(0x01D00018)
#define UTXH0 REG8(0x01D00020)
#define URXH0 REG8(0x01D00024)
#define UBRDIV0 REG32(0x01D00028)

/* I/O ports */
#define PCONE REG32(0x01D20028)
#define PUPE REG32(0x01D20030)
#define PCONF REG32(0x01D20034)
#define PUPF REG32(0x01D2003C)

/* Watchdog */
#define WTCON REG32(0x01D30000)
#define WTDAT REG32(0x01D30004)
#define WTCNT REG32(0x01D30008)

/* IIC */
#define IICCON REG32(0x01D60000)
#define IICSTAT REG32(0x01D60004)
#define IICADD REG32(0x01D60008)
#define IICDS REG32(0x01D6000C)

/* RTC: byte registers */
#define RTCCON REG8(0x01D70040)
#define BCDSEC REG8(0x01D70070)
#define BCDMIN REG8(0x01D70074)
#define BCDHOUR REG8(0x01D70078)
#define BCDDAY REG8(0x01D7007C)  /* day of the month on this chip */
#define BCDDATE REG8(0x01D70080) /* day of the week */
#define BCDMON REG8(0x01D70084)
#define BCDYEAR REG8(0x01D70088)

/* The boot flash on bank 0, seen as 16-bit words */
#define FLASH_BASE 0x00000000u
#define FLASH_WORD(offset) REG16(FLASH_BASE + (offset))

#endif
