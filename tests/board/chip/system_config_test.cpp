// The system configuration and bus priority blocks alone: reset values, registers read back,
// the cache modes and the SRAM each leaves, and SBUSCON's read-only current order.
#include <gtest/gtest.h>

#include <vector>

#include "board/chip/bus_priority.h"
#include "board/chip/system_config.h"
#include "board/core/guest_log.h"

namespace vorn {
namespace {

// Checks two register blocks that need no scheduler: each test writes registers, reads back what
// was kept and looks in the GuestLog for what was reported. SystemConfig also announces through
// cache_changed how many bytes the cache takes, and BusPriority shows its ranks twice, as
// programmed and as the current order. Both drop reserved bits and log them, while an ordinary
// write must leave the log empty.
TEST(SystemConfigTest, ResetValuesAndReadBack) {
    GuestLog log;
    SystemConfig sc{log};
    EXPECT_EQ(sc.read(SystemConfig::SYSCFG, 4), 0x1u);
    EXPECT_EQ(sc.read(SystemConfig::NCACHBE0, 4), 0u);
    EXPECT_EQ(sc.read(SystemConfig::NCACHBE1, 4), 0u);
    EXPECT_EQ(sc.cache_mode(), 0u);

    sc.write(SystemConfig::SYSCFG, 0x0, 4); // stall off, as the start-up code does
    sc.write(SystemConfig::NCACHBE0, 0xC0000000, 4);
    sc.write(SystemConfig::NCACHBE1, 0x0C800C40, 4);
    EXPECT_EQ(sc.read(SystemConfig::SYSCFG, 4), 0x0u);
    EXPECT_EQ(sc.read(SystemConfig::NCACHBE0, 4), 0xC0000000u);
    EXPECT_EQ(sc.read(SystemConfig::NCACHBE1, 4), 0x0C800C40u);
    EXPECT_TRUE(log.messages().empty());

    // Bits 31:6 are the reserved ones: 0xFFFFFFC8 & 0x3F leaves 0x08.
    sc.write(SystemConfig::SYSCFG, 0xFFFFFFC8, 4); // write buffer on, reserved bits set
    EXPECT_EQ(sc.read(SystemConfig::SYSCFG, 4), 0x8u);
    EXPECT_TRUE(log.contains("system configuration: 4-byte write of 0xffffffc8 to SYSCFG: reserved "
                             "bits 0xffffffc0 set"));
    sc.reset();
    EXPECT_EQ(sc.read(SystemConfig::NCACHBE0, 4), 0u);
}

TEST(SystemConfigTest, TheCacheModesTellHowMuchOfTheSramTheCacheHolds) {
    struct Case {
        // The mode follows from the value written: (0x0A >> 1) & 3 = 1. Each value also has bit 3,
        // the write buffer, set and bit 0, the stall, clear.
        uint32_t syscfg, mode, cached;
        const char *message; // null: nothing logged
    };
    // CM is [2:1].
    const Case cases[] = {
        {0x08, 0, 0, nullptr},                                                  // 00: 8 KB SRAM
        {0x0A, 1, 4096, nullptr},                                               // 01: 4 KB cache
        {0x0C, 2, 0, "SYSCFG: CM (bits 2:1) set to 2: not modelled; reserved"}, // 10
        {0x0E, 3, 8192, nullptr},                                               // 11: 8 KB cache
    };
    for (const auto &c : cases) {
        GuestLog log;
        SystemConfig sc{log};
        std::vector<uint32_t> heard;
        sc.cache_changed.listen([&heard](uint32_t bytes) { heard.push_back(bytes); });
        sc.write(SystemConfig::SYSCFG, c.syscfg, 4);
        EXPECT_EQ(sc.cache_mode(), c.mode);
        EXPECT_EQ(sc.cached_bytes(), c.cached);
        EXPECT_EQ(sc.read(SystemConfig::SYSCFG, 4), c.syscfg);
        // The braces make a vector of one element holding c.cached. One announcement is expected
        // even for 0x08, where the size stays 0.
        EXPECT_EQ(heard, std::vector<uint32_t>{c.cached});
        sc.reset();
        EXPECT_EQ(heard.back(), 0u) << "the reset turns the cache off";
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << c.syscfg;
            // The reset in between must not make the message come a second time.
            sc.write(SystemConfig::SYSCFG, c.syscfg, 4);
            EXPECT_EQ(log.messages().size(), 1u) << "logged once";
        } else {
            EXPECT_TRUE(log.messages().empty()) << c.syscfg;
        }
    }
}

// Bits 7:0 hold four 2-bit ranks and bits 15:8 repeat them as the current order: 0x1B is 00 01 10
// 11, and 0xE4 is the reverse. A write changes the upper copy only through the ranks.
TEST(BusPriorityTest, CurrentOrderIsReadOnlyAndFollowsTheProgrammedRanks) {
    GuestLog log;
    BusPriority bp{log};
    EXPECT_EQ(bp.read(BusPriority::SBUSCON, 4), 0x80001B1Bu);
    EXPECT_TRUE(bp.fixed_priority());

    // A read-modify-write hands the current order back unremarked.
    bp.write(BusPriority::SBUSCON, bp.read(BusPriority::SBUSCON, 4), 4);
    EXPECT_TRUE(log.messages().empty());
    // Ranks reversed (nBREQ first: 11 10 01 00); the 0x55 written to [15:8] is ignored.
    bp.write(BusPriority::SBUSCON, 0x800055E4, 4);
    EXPECT_EQ(bp.read(BusPriority::SBUSCON, 4), 0x8000E4E4u);
    EXPECT_TRUE(log.contains("bus priority: 4-byte write of 0x800055e4 to SBUSCON: read-only field "
                             "current order (bits 15:8) changed"));
    // Empties the log that bp was given, so that the checks below can't be met by earlier
    // messages.
    log = GuestLog{};

    bp.write(BusPriority::SBUSCON, 0x0000001B, 4); // round robin
    EXPECT_EQ(bp.read(BusPriority::SBUSCON, 4), 0x00001B1Bu);
    EXPECT_FALSE(bp.fixed_priority());
    EXPECT_TRUE(log.contains("bus priority: SBUSCON: FIX (bit 31) set to 0: not modelled"));

    // Bits 15:8 match the current order here, so the reserved bit 16 is all there is to report.
    bp.write(BusPriority::SBUSCON, 0x80011B1B, 4);
    EXPECT_EQ(bp.read(BusPriority::SBUSCON, 4), 0x80001B1Bu);
    EXPECT_TRUE(log.contains(
        "bus priority: 4-byte write of 0x80011b1b to SBUSCON: reserved bits 0x00010000 set"));
    // Clears FIX and reverses the ranks, so that the reset has both to restore.
    bp.write(BusPriority::SBUSCON, 0x000000E4, 4);
    bp.reset();
    EXPECT_EQ(bp.read(BusPriority::SBUSCON, 4), 0x80001B1Bu);
}

} // namespace
} // namespace vorn
