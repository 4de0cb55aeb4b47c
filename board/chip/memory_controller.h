// S3C44B0X memory controller (0x01C80000): BWSCON, BANKCON0-7, REFRESH, BANKSIZE, MRSRB6 and
// MRSRB7.
//
// Modelled: the registers, at their reset values and keeping what is written, with BWSCON's
// read-only ENDIAN and DW0 latched from the boot pins (little-endian, OM[1:0] = 01: bank 0 is
// the 16-bit flash, so BWSCON reads 0x00000002 until written).
// Left out: what the settings do. Every bank answers at the speed the board's cost model
// gives its memory whatever its widths, wait states and access times say; the SDRAM stays
// 8 MB at 0x0C000000 whatever BANKSIZE maps there, and never needs the refresh or the mode
// register set that REFRESH and MRSRB6/7 program.
// Not settled by the public references: the reset values of everything but BWSCON. These are
// the manual's as recalled (unverified): the slowest ROM/SRAM timing on banks 0-5 (Tacc = 14
// clocks, as a boot from any part needs), SDRAM on banks 6 and 7 with Trcd = 4 clocks,
// refresh on, BANKSIZE 0; MRSRB6/7 are undefined at reset and read 0 here.
#pragma once

#include <cstdint>

#include "board/core/guest_log.h"
#include "board/core/registers.h"

namespace vorn {

class MemoryController : public RegisterBank {
  public:
    enum Offset : uint32_t {
        BWSCON = 0x00,
        BANKCON0 = 0x04, // BANKCONn at 0x04 + 4n
        REFRESH = 0x24,
        BANKSIZE = 0x28,
        MRSRB6 = 0x2C,
        MRSRB7 = 0x30,
    };
    static constexpr uint32_t bankcon(unsigned bank) { return BANKCON0 + 4 * bank; }

    // The boot pins: OM[1:0] (bank 0's width code, as DW0 reads it) and the ENDIAN pin.
    struct BootPins {
        uint32_t om;
        bool big_endian;
    };
    MemoryController(BootPins pins, GuestLog &log);

    // DWn: bank n's width in bytes (1, 2 or 4; 0 for the reserved code 11).
    unsigned bank_width(unsigned bank) const;

  private:
    Register &bwscon_;
};

} // namespace vorn
