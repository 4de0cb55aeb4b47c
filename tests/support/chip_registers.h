// S3C44B0X register addresses the firmware tests read and write from the host.
#pragma once

#include <cstdint>

namespace vorn::testing::reg {

// System configuration and bus priority.
constexpr uint32_t SYSCFG = 0x01C00000, SBUSCON = 0x01C40000;

// Clock and power.
constexpr uint32_t PLLCON = 0x01D80000, CLKCON = 0x01D80004, CLKSLOW = 0x01D80008,
                   LOCKTIME = 0x01D8000C;

// Watchdog.
constexpr uint32_t WTCON = 0x01D30000, WTDAT = 0x01D30004, WTCNT = 0x01D30008;

// Interrupt controller.
constexpr uint32_t INTCON = 0x01E00000, INTPND = 0x01E00004, INTMOD = 0x01E00008,
                   INTMSK = 0x01E0000C, I_PSLV = 0x01E00010, I_PMST = 0x01E00014,
                   I_ISPR = 0x01E00020, I_ISPC = 0x01E00024;

// I/O ports.
constexpr uint32_t PCONA = 0x01D20000, PDATA = 0x01D20004, PCONB = 0x01D20008, PDATB = 0x01D2000C,
                   PCONC = 0x01D20010, PDATC = 0x01D20014, PUPC = 0x01D20018, PCOND = 0x01D2001C,
                   PDATD = 0x01D20020, PUPD = 0x01D20024, PCONE = 0x01D20028, PDATE = 0x01D2002C,
                   PUPE = 0x01D20030, PCONF = 0x01D20034, PDATF = 0x01D20038, PUPF = 0x01D2003C,
                   PCONG = 0x01D20040, PDATG = 0x01D20044, PUPG = 0x01D20048, SPUCR = 0x01D2004C,
                   EXTINT = 0x01D20050, EXTINTPND = 0x01D20054;

// UART0.
constexpr uint32_t ULCON0 = 0x01D00000, UCON0 = 0x01D00004, UFCON0 = 0x01D00008,
                   UMCON0 = 0x01D0000C, UBRDIV0 = 0x01D00028;

// Timers.
constexpr uint32_t TCFG0 = 0x01D50000, TCFG1 = 0x01D50004, TCON = 0x01D50008, TCNTB0 = 0x01D5000C,
                   TCMPB0 = 0x01D50010, TCNTO0 = 0x01D50014, TCNTB3 = 0x01D50030,
                   TCNTO3 = 0x01D50038;

// The 8-segment latch.
constexpr uint32_t SEGS = 0x02140000;

} // namespace vorn::testing::reg
