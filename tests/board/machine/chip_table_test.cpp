// The chip's table against the data sheet: the interrupt source each block's outputs drive,
// the blocks' places and gates, and the board's pins. The numbers here are the manual's,
// written out again on purpose.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "board/machine/s3c44b0x.h"

namespace vorn {
namespace {

TEST(ChipTableTest, EachOutputDrivesTheSourceTheManualGivesIt) {
    struct Case {
        const chip::Block *block;
        const char *output;
        unsigned source;
        const char *name;
    };
    // There are 27 outputs for 26 sources, because the error outputs of both UARTs share source
    // 14.
    const Case cases[] = {
        {&chip::kIoPorts, "eint0", 25, "EINT0"},
        {&chip::kIoPorts, "eint1", 24, "EINT1"},
        {&chip::kIoPorts, "eint2", 23, "EINT2"},
        {&chip::kIoPorts, "eint3", 22, "EINT3"},
        {&chip::kIoPorts, "eint4567", 21, "EINT4567"},
        {&chip::kRtc, "tick", 20, "TICK"},
        {&chip::kZdma, "zdma0", 19, "ZDMA0"},
        {&chip::kZdma, "zdma1", 18, "ZDMA1"},
        {&chip::kBdma, "bdma0", 17, "BDMA0"},
        {&chip::kBdma, "bdma1", 16, "BDMA1"},
        {&chip::kWatchdog, "interrupt", 15, "WDT"},
        {&chip::kUart0, "error_interrupt", 14, "UERR01"},
        {&chip::kUart1, "error_interrupt", 14, "UERR01"},
        {&chip::kTimers, "timer0", 13, "TIMER0"},
        {&chip::kTimers, "timer1", 12, "TIMER1"},
        {&chip::kTimers, "timer2", 11, "TIMER2"},
        {&chip::kTimers, "timer3", 10, "TIMER3"},
        {&chip::kTimers, "timer4", 9, "TIMER4"},
        {&chip::kTimers, "timer5", 8, "TIMER5"},
        {&chip::kUart0, "rx_interrupt", 7, "URXD0"},
        {&chip::kUart1, "rx_interrupt", 6, "URXD1"},
        {&chip::kIic, "interrupt", 5, "IIC"},
        {&chip::kSio, "interrupt", 4, "SIO"},
        {&chip::kUart0, "tx_interrupt", 3, "UTXD0"},
        {&chip::kUart1, "tx_interrupt", 2, "UTXD1"},
        {&chip::kRtc, "alarm", 1, "RTC"},
        {&chip::kAdc, "interrupt", 0, "ADC"},
    };
    // The loop goes from these rows to the chip's table, so an additional output there would pass
    // unnoticed without this count.
    ASSERT_EQ(std::size(chip::kInterrupts), std::size(cases)) << "an output the manual lacks";
    for (const Case &c : cases) {
        const std::string what = std::string(c.block->name) + " " + c.output;
        EXPECT_EQ(chip::source_of(*c.block, c.output), c.source) << what;
        // The names are indexed by source number, so this also pins the order of `kSourceNames`.
        EXPECT_STREQ(chip::kSourceNames[c.source], c.name) << what;
    }
}

TEST(ChipTableTest, EverySourceIsDrivenAndNoneLiesOutsideTheTwentySix) {
    // A set, because source 14 appears twice in the table and must count once.
    std::set<unsigned> driven;
    for (const chip::Interrupt &request : chip::kInterrupts) {
        EXPECT_LT(unsigned(request.source), 26u) << request.output;
        driven.insert(request.source);
    }
    // With each number below 26, 26 distinct ones can only be 0 to 25 with no gap.
    EXPECT_EQ(driven.size(), 26u);
    EXPECT_EQ(chip::kSources, 26u);
    // The global mask bit comes directly after the last source, 25, so the two share one mask word
    // without colliding.
    EXPECT_EQ(chip::kGlobalMaskBit, 26u);
}

TEST(ChipTableTest, BlocksSitWhereTheManualPutsThemWithTheirClockGates) {
    struct Case {
        const chip::Block *block;
        uint32_t base;
        int clkcon_bit; // -1: no gate
    };
    // Rows point at their blocks, so their order here is free; the count below catches a block
    // that was added to the table without a row.
    const Case cases[] = {
        {&chip::kSystemConfig, 0x01C00000, -1},
        {&chip::kBusPriority, 0x01C40000, -1},
        {&chip::kMemoryController, 0x01C80000, -1},
        {&chip::kUart0, 0x01D00000, 8},
        {&chip::kUart1, 0x01D04000, 9},
        {&chip::kSio, 0x01D14000, 5},
        {&chip::kIis, 0x01D18000, 14},
        {&chip::kIoPorts, 0x01D20000, 10},
        {&chip::kWatchdog, 0x01D30000, -1},
        {&chip::kAdc, 0x01D40000, 12},
        {&chip::kTimers, 0x01D50000, 3},
        {&chip::kIic, 0x01D60000, 13},
        {&chip::kRtc, 0x01D70000, 11},
        {&chip::kClockPower, 0x01D80000, -1},
        {&chip::kIntc, 0x01E00000, -1},
        {&chip::kZdma, 0x01E80000, 4},
        {&chip::kLcd, 0x01F00000, 6},
        {&chip::kBdma, 0x01F80000, 7},
        {&chip::kSegments, 0x02140000, -1},
        {&chip::kKeypad, 0x06000000, -1},
    };
    ASSERT_EQ(std::size(chip::kBlocks), std::size(cases));
    for (const Case &c : cases) {
        EXPECT_EQ(c.block->base, c.base) << c.block->name;
        // `clock_gate` holds a mask and not a bit number: UART0's bit 8 is expected as 0x100. A
        // block without a gate holds 0, and the test for a negative bit keeps -1 from being used
        // as a shift count, which is undefined.
        EXPECT_EQ(c.block->clock_gate, c.clkcon_bit < 0 ? 0u : 1u << c.clkcon_bit) << c.block->name;
    }
}

TEST(ChipTableTest, BlocksHaveOneNameEachAndTheirWindowsDoNotOverlap) {
    std::set<std::string> names;
    for (const chip::Block *a : chip::kBlocks) {
        // `insert` reports false in `second` when the name is already in the set, so a duplicate
        // fails at its second appearance.
        EXPECT_TRUE(names.insert(std::string(a->name)).second) << a->name;
        // A window ends just before `base + window`, so blocks that touch are allowed. Blocks are
        // told apart by address: one listed twice is skipped here, but the name check above
        // catches it.
        for (const chip::Block *b : chip::kBlocks)
            if (a != b)
                EXPECT_TRUE(a->base + a->window <= b->base || b->base + b->window <= a->base)
                    << a->name << " and " << b->name;
    }
    // This needs the complete set of names, so it follows the loop above: a block that raises an
    // interrupt must itself be listed in `kBlocks`.
    for (const chip::Interrupt &request : chip::kInterrupts)
        EXPECT_TRUE(names.count(std::string(request.block->name))) << request.output;
}

// Bank ends are exclusive. The only gap between neighbours runs from 0x01C00000 to 0x02000000,
// where the special registers sit.
TEST(ChipTableTest, TheBanksTileTheAddressSpaceAroundTheSpecialRegisters) {
    struct Case {
        const char *name;
        uint32_t base, end;
    };
    // 32 MB a chip select from 0, the top 4 MB of bank 0's slot taken by the special
    // registers; banks 6 and 7 share what is left below 0x10000000.
    const Case cases[] = {
        {"nGCS0", 0x00000000, 0x01C00000},   {"nGCS1", 0x02000000, 0x04000000},
        {"nGCS2", 0x04000000, 0x06000000},   {"nGCS3", 0x06000000, 0x08000000},
        {"nGCS4", 0x08000000, 0x0A000000},   {"nGCS5", 0x0A000000, 0x0C000000},
        {"nGCS6/7", 0x0C000000, 0x10000000},
    };
    // This must stop the test when it fails, since the loop indexes both tables together and would
    // read past the end of a shorter `kBanks`. It also means that the banks must keep this order.
    ASSERT_EQ(std::size(chip::kBanks), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(chip::kBanks[i].name, cases[i].name);
        EXPECT_EQ(chip::kBanks[i].base, cases[i].base) << cases[i].name;
        EXPECT_EQ(chip::kBanks[i].end, cases[i].end) << cases[i].name;
    }
    // Every block of the table lies in the special registers or in a bank.
    for (const chip::Block *block : chip::kBlocks) {
        // The whole window has to fit, not just its base. The keypad at 0x06000000, for example,
        // is outside this range and must be found in nGCS3 instead.
        const bool registers =
            block->base >= 0x01C00000 && block->base + block->window <= 0x02000000;
        // One single bank must contain the whole window; a block that straddles two banks, or a
        // bank and the special registers, satisfies neither condition.
        bool in_bank = false;
        for (const Case &c : cases)
            in_bank |= block->base >= c.base && block->base + block->window <= c.end;
        EXPECT_TRUE(registers || in_bank) << block->name;
    }
}

TEST(ChipTableTest, TheMonitorNamesTheExternalLinesAfterWhatDrivesThemOnTheBoard) {
    struct Case {
        unsigned source;
        const char *name;
    };
    // Sources 25 to 21 are EINT0 to EINT4567 in the chip's own names and get the board's names
    // here, while internal sources such as 13 and 0 keep the chip's. 26 is one past the last
    // source and must give "?" rather than a read beyond the names.
    const Case cases[] = {{25, "USB"}, {24, "KEYPAD"}, {23, "TS"}, {22, "ETHERNET"},
                          {21, "PB"},  {13, "TIMER0"}, {0, "ADC"}, {26, "?"}};
    for (const Case &c : cases)
        EXPECT_STREQ(s3cev40::source_name(c.source), c.name) << c.source;
}

} // namespace
} // namespace vorn
