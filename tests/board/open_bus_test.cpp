// The chip's buses where nothing answers: an empty bank, the parts of banks 1 and 3 the
// board's devices leave, bank 6/7 beyond the 8 MB of SDRAM, and the holes between the
// special registers' blocks. A read gives the open bus (all ones outside the chip, 0 in the
// special registers), a write goes nowhere, nothing aborts, and each region is reported once,
// naming the first instruction that reached it.
#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "support/files.h"
#include "support/hex.h"
#include "support/plain_image.h"

namespace vorn {
namespace {

// The probe, in internal SRAM: r4 the address under test, r5 a value to write.
constexpr uint32_t kOpenBusProbe = 0x10000000;
constexpr uint32_t kOpenBusProbeCode[] = {
    0xE5940000, // ldr  r0, [r4]
    0xE5D41001, // ldrb r1, [r4, #1]
    0xE1D420B2, // ldrh r2, [r4, #2]
    0xE5845000, // str  r5, [r4]
    0xE5C45003, // strb r5, [r4, #3]
    0xE5943000, // ldr  r3, [r4]
    0xE3A06007, // mov  r6, #7
    0xEAFFFFFE, // b    .
};

struct OpenBusCase {
    const char *what;
    uint32_t address, value;
    const char *region;
};

const OpenBusCase kOpenBusCases[] = {
    {"bank 0 past the flash", 0x00200000, 0xFFFFFFFF,
     "open bus on nGCS0 at 0x00200000..0x01bfffff"},
    {"bank 2, empty", 0x04000100, 0xFFFFFFFF, "open bus on nGCS2 at 0x04000000..0x05ffffff"},
    {"bank 4, empty", 0x08000000, 0xFFFFFFFF, "open bus on nGCS4 at 0x08000000..0x09ffffff"},
    {"bank 5, empty", 0x0BFFFFF0, 0xFFFFFFFF, "open bus on nGCS5 at 0x0a000000..0x0bffffff"},
    {"bank 1 below the latch", 0x02000000, 0xFFFFFFFF,
     "open bus on nGCS1 at 0x02000000..0x0213ffff"},
    {"bank 1 above the latch", 0x02140400, 0xFFFFFFFF,
     "open bus on nGCS1 at 0x02140400..0x03ffffff"},
    {"bank 3 beyond the keypad", 0x06000400, 0xFFFFFFFF,
     "open bus on nGCS3 at 0x06000400..0x07ffffff"},
    {"bank 6 beyond the SDRAM", 0x0C800000, 0xFFFFFFFF,
     "open bus on nGCS6/7 at 0x0c800000..0x0fffffff"},
    {"bank 7", 0x0E000000, 0xFFFFFFFF, "open bus on nGCS6/7 at 0x0c800000..0x0fffffff"},
    {"between SYSCFG and SBUSCON", 0x01C01000, 0,
     "open bus in the special registers at 0x01c01000..0x01c3ffff"},
    {"between UART1 and SIO", 0x01D10000, 0,
     "open bus in the special registers at 0x01d05000..0x01d13fff"},
    {"above BDMA", 0x01FFFFF0, 0, "open bus in the special registers at 0x01f81000..0x01ffffff"},
};

class OpenBusTest : public ::testing::Test {
  protected:
    OpenBusTest()
        : dir_("vorn-open-bus"),
          board_({testing::write_plain_image(dir_.path() / "plain.elf").string(), false, false,
                  false}) {}

    // Runs the probe at `at` on `address`; false if it did not reach its end.
    bool probe(uint32_t at, uint32_t address) {
        board_.memory().write(at, kOpenBusProbeCode, sizeof kOpenBusProbeCode);
        board_.cpu().forget_code();
        board_.cpu().set_reg(UC_ARM_REG_R4, address);
        board_.cpu().set_reg(UC_ARM_REG_R5, 0x12345678);
        board_.cpu().set_reg(UC_ARM_REG_R6, 0);
        board_.cpu().set_pc(at);
        board_.run_cycles(2000);
        return board_.cpu().reg(UC_ARM_REG_R6) == 7;
    }

    std::vector<std::string> open_bus_reports() {
        std::vector<std::string> found;
        for (const std::string &m : board_.log().messages())
            if (m.find("open bus") != std::string::npos)
                found.push_back(m);
        return found;
    }

    testing::TestDirectory dir_;
    Board board_;
};

TEST_F(OpenBusTest, ReadsGiveTheOpenBusWritesGoNowhereAndTheRegionIsReportedOnce) {
    for (const OpenBusCase &c : kOpenBusCases) {
        SCOPED_TRACE(c.what);
        const testing::TestDirectory dir("vorn-open-bus-case");
        Board board(
            {testing::write_plain_image(dir.path() / "plain.elf").string(), false, false, false});
        board.memory().write(kOpenBusProbe, kOpenBusProbeCode, sizeof kOpenBusProbeCode);
        board.cpu().forget_code();
        board.cpu().set_reg(UC_ARM_REG_R4, c.address);
        board.cpu().set_reg(UC_ARM_REG_R5, 0x12345678);
        board.cpu().set_pc(kOpenBusProbe);
        EXPECT_EQ(board.run_cycles(2000), RunResult::Completed);
        ASSERT_FALSE(board.fault()) << board.fault()->message;
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_R6), 7u) << "no abort on the way";
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_R0), c.value);
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_R1), c.value & 0xFF);
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_R2), c.value & 0xFFFF);
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_R3), c.value) << "the writes were not kept";
        EXPECT_EQ(board.memory().read32(c.address), c.value) << "the host reads it too";

        // Five accesses by five instructions: one line, naming the first.
        std::vector<std::string> reports;
        for (const std::string &m : board.log().messages())
            if (m.find("open bus") != std::string::npos)
                reports.push_back(m);
        const std::string expected =
            std::string(c.region) + ": nothing answers there (open bus): reads give " +
            testing::hex(c.value) + ", writes are ignored; first a " + "4-byte read of " +
            testing::hex(c.address) + "; at " + testing::hex(kOpenBusProbe) + " (internal SRAM)";
        EXPECT_EQ(reports, std::vector<std::string>{expected});
    }
}

TEST_F(OpenBusTest, EachRegionIsReportedOnceWhateverReachesItAfterwards) {
    ASSERT_TRUE(probe(kOpenBusProbe, 0x04000000));
    ASSERT_TRUE(probe(kOpenBusProbe + 0x100, 0x05000000)); // other code, the same bank
    EXPECT_EQ(open_bus_reports().size(), 1u);
    ASSERT_TRUE(probe(kOpenBusProbe + 0x200, 0x08000000)); // another bank
    EXPECT_EQ(open_bus_reports().size(), 2u);
    board_.reset();
    ASSERT_TRUE(probe(kOpenBusProbe, 0x04000000));
    EXPECT_EQ(open_bus_reports().size(), 2u) << "kept over the chip's reset";
}

TEST_F(OpenBusTest, CodeFetchedFromAnEmptyBankStopsTheBoardSayingWhy) {
    const uint32_t jump[] = {0xE3A06001, 0xE1A0F004}; // mov r6, #1; mov pc, r4
    board_.memory().write(kOpenBusProbe, jump, sizeof jump);
    board_.cpu().forget_code();
    board_.cpu().set_reg(UC_ARM_REG_R4, 0x04000000);
    board_.cpu().set_pc(kOpenBusProbe);
    EXPECT_EQ(board_.run_cycles(2000), RunResult::Faulted);
    ASSERT_TRUE(board_.fault());
    EXPECT_EQ(board_.fault()->message,
              "execution from 0x04000000 (open bus on nGCS2 at 0x04000000..0x05ffffff), which is "
              "not memory: the engine cannot run code from there (the chip would run the words "
              "the bus answers), reached from the code at " +
                  testing::hex(kOpenBusProbe + 4) + " (internal SRAM)");
    EXPECT_EQ(board_.fault()->pc, kOpenBusProbe + 4);
    EXPECT_EQ(board_.fault()->address, 0x04000000u);
}

TEST_F(OpenBusTest, OutsideTheChipsAddressSpaceAnAccessStillAborts) {
    // Nothing decodes 0x20000000: the engine has nothing there and the abort is the board's.
    ASSERT_FALSE(probe(kOpenBusProbe, 0x20000000));
    EXPECT_TRUE(board_.log().contains("data abort: access to unmapped 0x20000000"));
    EXPECT_TRUE(open_bus_reports().empty());
}

} // namespace
} // namespace vorn
