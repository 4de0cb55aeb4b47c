// The memory controller alone: its reset values (BWSCON's ENDIAN and DW0 from the boot pins),
// a start-up's settings kept and read back, and the bits it has not: reserved ones dropped
// and reported, the pins' fields left as latched.
#include <gtest/gtest.h>

#include "board/chip/memory_controller.h"
#include "board/core/guest_log.h"

namespace vorn {
namespace {

constexpr MemoryController::BootPins kMemoryControllerBootPins{0b01, false}; // the S3CEV40's straps

TEST(MemoryControllerTest, ResetValues) {
    GuestLog log;
    MemoryController mc{kMemoryControllerBootPins, log};
    struct Case {
        uint32_t offset, value;
    };
    const Case cases[] = {
        {0x00, 0x00000002}, // BWSCON: DW0 = 01 (16-bit boot), little-endian
        {0x04, 0x00000700}, {0x08, 0x00000700}, {0x0C, 0x00000700}, // BANKCON0-5: Tacc 14
        {0x10, 0x00000700}, {0x14, 0x00000700}, {0x18, 0x00000700},
        {0x1C, 0x00018008}, {0x20, 0x00018008}, // BANKCON6-7: SDRAM, Trcd 4 clocks
        {0x24, 0x00AC0000},                     // REFRESH: on, Trp 4, Trc 7 clocks
        {0x28, 0x00000000},                     // BANKSIZE
        {0x2C, 0x00000000}, {0x30, 0x00000000}, // MRSRB6/7
    };
    for (const Case &c : cases)
        EXPECT_EQ(mc.read(c.offset, 4), c.value) << std::hex << c.offset;
    EXPECT_EQ(mc.bank_width(0), 2u);
    EXPECT_TRUE(log.messages().empty());
}

TEST(MemoryControllerTest, BwsconLatchesTheBootPins) {
    struct Case {
        MemoryController::BootPins pins;
        uint32_t bwscon;
        unsigned width;
    };
    const Case cases[] = {{{0b00, false}, 0x0, 1},
                          {{0b01, false}, 0x2, 2},
                          {{0b10, false}, 0x4, 4},
                          {{0b01, true}, 0x3, 2}};
    for (const Case &c : cases) {
        GuestLog log;
        MemoryController mc{c.pins, log};
        EXPECT_EQ(mc.read(MemoryController::BWSCON, 4), c.bwscon);
        EXPECT_EQ(mc.bank_width(0), c.width);
        // What a start-up writes leaves the pins' fields as latched.
        mc.write(MemoryController::BWSCON, 0x11111110 | c.bwscon, 4);
        EXPECT_EQ(mc.read(MemoryController::BWSCON, 4), 0x11111110 | c.bwscon);
        EXPECT_TRUE(log.messages().empty());
        mc.write(MemoryController::BWSCON, 0x11111110 | (c.bwscon ^ 0x7), 4);
        EXPECT_EQ(mc.read(MemoryController::BWSCON, 4), 0x11111110 | c.bwscon);
        EXPECT_TRUE(log.contains("memory controller: 4-byte write of 0x1111111"))
            << "a pin's field changed is reported";
    }
}

TEST(MemoryControllerTest, AStartUpsSettingsAreKept) {
    GuestLog log;
    MemoryController mc{kMemoryControllerBootPins, log};
    // A start-up's table: banks 1-5 8 and 16 bits wide, bank 6 a 32-bit SDRAM with SCAN 8
    // bits, a refresh count for 64 MHz, 8 MB banks 6/7, CAS latency 2.
    struct Case {
        uint32_t offset, value;
    };
    const Case setup[] = {
        {0x00, 0x11111002}, {0x04, 0x00000600}, {0x08, 0x00007FFC}, {0x0C, 0x00000700},
        {0x10, 0x00002B5C}, {0x14, 0x00000300}, {0x18, 0x00000700}, {0x1C, 0x00018000},
        {0x20, 0x00018001}, {0x24, 0x008E0459}, {0x28, 0x00000016}, {0x2C, 0x00000020},
        {0x30, 0x00000020},
    };
    for (const Case &c : setup)
        mc.write(c.offset, c.value, 4);
    for (const Case &c : setup)
        EXPECT_EQ(mc.read(c.offset, 4), c.value) << std::hex << c.offset;
    EXPECT_EQ(mc.bank_width(1), 1u);
    EXPECT_EQ(mc.bank_width(3), 2u);
    EXPECT_TRUE(log.messages().empty());
    mc.reset();
    EXPECT_EQ(mc.read(MemoryController::BANKCON0 + 4 * 6, 4), 0x00018008u);
    EXPECT_EQ(mc.read(MemoryController::REFRESH, 4), 0x00AC0000u);
}

TEST(MemoryControllerTest, ReservedBitsAreDroppedAndReported) {
    struct Case {
        uint32_t offset, written, kept;
        const char *report;
    };
    const Case cases[] = {
        {0x00, 0xFFFFFFFA, 0xFFFFFFF2, "to BWSCON: reserved bits 0x00000008 set"},
        {0x04, 0xFFFF8700, 0x00000700, "to BANKCON0: reserved bits 0xffff8000 set"},
        {0x1C, 0xFFFF8008, 0x00018008, "to BANKCON6: reserved bits 0xfffe0000 set"},
        {0x24, 0x01AC0800, 0x00AC0000, "to REFRESH: reserved bits 0x01000800 set"},
        {0x24, 0x00ACF800, 0x00AC0000, "to REFRESH: reserved bits 0x0000f800 set"},
        {0x28, 0x000000FF, 0x00000017, "to BANKSIZE: reserved bits 0x000000e8 set"},
        {0x30, 0x00000C30, 0x00000030, "to MRSRB7: reserved bits 0x00000c00 set"},
    };
    for (const Case &c : cases) {
        GuestLog log;
        MemoryController mc{kMemoryControllerBootPins, log};
        mc.write(c.offset, c.written, 4);
        EXPECT_EQ(mc.read(c.offset, 4), c.kept) << std::hex << c.offset;
        EXPECT_TRUE(log.contains(c.report)) << c.report;
    }
}

} // namespace
} // namespace vorn
