#include "board/chip/memory_controller.h"

#include <string>

#include "board/machine/s3c44b0x.h"

namespace vorn {

namespace {

// BWSCON, a nibble a bank from bank 1 on: DWn [4n+1:4n], WSn [4n+2], STn [4n+3]; bank 0 has
// only ENDIAN [0] and DW0 [2:1], both latched from pins.
Register &bwscon_fields(Register &r) {
    static const char *const kNames[8][3] = {
        {}, // bank 0
        {"DW1", "WS1", "ST1"},
        {"DW2", "WS2", "ST2"},
        {"DW3", "WS3", "ST3"},
        {"DW4", "WS4", "ST4"},
        {"DW5", "WS5", "ST5"},
        {"DW6", "WS6", "ST6"},
        {"DW7", "WS7", "ST7"},
    };
    r.field("ENDIAN", 0, Access::ReadOnly).field("DW0", {2, 1}, Access::ReadOnly);
    for (unsigned n = 1; n < 8; ++n)
        r.field(kNames[n][0], {4 * n + 1, 4 * n})
            .field(kNames[n][1], 4 * n + 2)
            .field(kNames[n][2], 4 * n + 3);
    return r;
}

// A ROM/SRAM bank's timing: the access cycle's set-up, access and hold times and the page mode.
Register &rom_timing_fields(Register &r) {
    return r.field("PMC", {1, 0})
        .field("Tacp", {3, 2})
        .field("Tcah", {5, 4})
        .field("Toch", {7, 6})
        .field("Tacc", {10, 8})
        .field("Tcos", {12, 11})
        .field("Tacs", {14, 13});
}

} // namespace

MemoryController::MemoryController(BootPins pins, GuestLog &log)
    : RegisterBank(std::string(chip::kMemoryController.name), log),
      bwscon_(bwscon_fields(define(BWSCON, "BWSCON"))
                  .reset_value((pins.om & 3) << 1 | uint32_t(pins.big_endian))) {
    static const char *const kBankcon[8] = {"BANKCON0", "BANKCON1", "BANKCON2", "BANKCON3",
                                            "BANKCON4", "BANKCON5", "BANKCON6", "BANKCON7"};
    for (unsigned n = 0; n < 6; ++n)
        rom_timing_fields(define(bankcon(n), kBankcon[n])).reset_value(0x00000700);
    // Banks 6 and 7 take DRAM too: MT [16:15] chooses (00 ROM/SRAM, 01 FP DRAM, 10 EDO DRAM,
    // 11 SDRAM) how [14:0] reads; for SDRAM, Trcd [3:2] and the column address count [1:0].
    for (unsigned n = 6; n < 8; ++n)
        define(bankcon(n), kBankcon[n])
            .field("timing", {14, 0})
            .field("MT", {16, 15})
            .reset_value(0x00018008);
    define(REFRESH, "REFRESH")
        .field("refresh count", {10, 0})
        .field("Tchr", {17, 16})
        .field("Trc", {19, 18})
        .field("Trp", {21, 20})
        .field("TREFMD", 22)
        .field("REFEN", 23)
        .reset_value(0x00AC0000);
    define(BANKSIZE, "BANKSIZE").field("BK76MAP", {2, 0}).field("SCLKEN", 4);
    for (const auto &[offset, name] : {std::pair{MRSRB6, "MRSRB6"}, std::pair{MRSRB7, "MRSRB7"}})
        define(offset, name)
            .field("BL", {2, 0})
            .field("BT", 3)
            .field("CL", {6, 4})
            .field("TM", {8, 7})
            .field("WBL", 9);
}

unsigned MemoryController::bank_width(unsigned bank) const {
    const unsigned code = (bwscon_.value() >> (bank == 0 ? 1 : 4 * bank)) & 3;
    return code == 3 ? 0 : 1u << code;
}

} // namespace vorn
