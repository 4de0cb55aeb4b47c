// The internal SRAM as SYSCFG's cache mode leaves it: the tag and LRU memories take a
// start-up's flush, the part the cache holds is reported at its first access once the cache
// is on (4 KB mode: the first 4 KB; 8 KB mode: all of it), and the SRAM is whole again, with
// what it held, once the cache is off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "support/files.h"
#include "support/hex.h"
#include "support/plain_image.h"

namespace vorn {
namespace {

constexpr uint32_t kCacheProbe = 0x0C100000; // over the plain image's own code
constexpr uint32_t kCacheSyscfg = 0x01C00000;

// A board on a plain image, the probe run over its code.
class CacheSramBoard {
  public:
    CacheSramBoard()
        : dir_("vorn-cache-sram"),
          board_({testing::write_plain_image(dir_.path() / "plain.elf").string(), false, false,
                  false}) {}

    Board &board() { return board_; }
    // Runs `code` from the probe's place with the registers given; true if it reached r8 = 7.
    bool run(const std::vector<uint32_t> &code, std::vector<std::pair<int, uint32_t>> regs) {
        board_.memory().write(kCacheProbe, code.data(), uint32_t(code.size() * 4));
        board_.cpu().forget_code();
        for (const auto &[reg, value] : regs)
            board_.cpu().set_reg(reg, value);
        board_.cpu().set_reg(UC_ARM_REG_R8, 0);
        board_.cpu().set_pc(kCacheProbe);
        board_.run_cycles(50000);
        return !board_.fault() && board_.cpu().reg(UC_ARM_REG_R8) == 7;
    }
    std::string fault() const { return board_.fault() ? board_.fault()->message : ""; }
    // What the board reports of the cache and the memories around it (the plain image's
    // own note aside).
    std::vector<std::string> reports(const char *fragment = "0x100") {
        std::vector<std::string> found;
        for (const std::string &m : board_.log().messages())
            if (m.find(fragment) != std::string::npos)
                found.push_back(m);
        return found;
    }

  private:
    testing::TestDirectory dir_;
    Board board_;
};

// SYSCFG = r5; a word store of r7 to [r6], read back into r0.
const std::vector<uint32_t> kCacheStoreAndLoad = {
    0xE5845000, // str r5, [r4]     SYSCFG
    0xE5867000, // str r7, [r6]
    0xE5960000, // ldr r0, [r6]
    0xE3A08007, // mov r8, #7
    0xEAFFFFFE, // b   .
};

TEST(CacheSramTest, TheFlushOfTheTagAndLruMemoriesIsTaken) {
    CacheSramBoard b;
    for (uint32_t a = 0x10002000; a < 0x10004800; a += 4)
        b.board().memory().write32(a, 0xA5A5A5A5);
    const std::vector<uint32_t> flush = {
        0xE3A00201, // mov r0, #0x10000000
        0xE2800A02, // add r0, r0, #0x2000    the tags
        0xE2801B0A, // add r1, r0, #0x2800    the end of the LRU memory
        0xE3A02000, // mov r2, #0
        0xE4802010, // str r2, [r0], #16
        0xE1500001, // cmp r0, r1
        0x1AFFFFFC, // bne the str
        0xE3A08007, // mov r8, #7
        0xEAFFFFFE, // b   .
    };
    ASSERT_TRUE(b.run(flush, {})) << b.fault();
    for (uint32_t a = 0x10002000; a < 0x10004800; a += 4)
        ASSERT_EQ(b.board().memory().read32(a), a % 16 == 0 ? 0u : 0xA5A5A5A5u) << testing::hex(a);
    EXPECT_TRUE(b.reports().empty());
}

TEST(CacheSramTest, TheFirstAccessToTheCachedPartIsReportedNamingTheInstruction) {
    struct Case {
        const char *what;
        uint32_t syscfg, address;
        const char *piece, *mode; // null: SRAM, nothing reported
    };
    const Case cases[] = {
        {"cache off", 0x0, 0x10000010, nullptr, nullptr},
        {"4 KB cache, its half", 0x2, 0x10000010, "0x10000000..0x10000fff",
         "CM = 01, a 4 KB cache"},
        {"4 KB cache, the SRAM half", 0x2, 0x10001010, nullptr, nullptr},
        {"8 KB cache, the first half", 0x6, 0x10000ff0, "0x10000000..0x10000fff",
         "CM = 11, an 8 KB cache"},
        {"8 KB cache, the second half", 0xE, 0x10001ffc, "0x10001000..0x10001fff",
         "CM = 11, an 8 KB cache"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const testing::TestDirectory dir("vorn-cache-case");
        CacheSramBoard b;
        ASSERT_TRUE(b.run(kCacheStoreAndLoad, {{UC_ARM_REG_R4, kCacheSyscfg},
                                               {UC_ARM_REG_R5, c.syscfg},
                                               {UC_ARM_REG_R6, c.address},
                                               {UC_ARM_REG_R7, 0x5EED1234}}))
            << b.fault();
        EXPECT_EQ(b.board().cpu().reg(UC_ARM_REG_R0), 0x5EED1234u) << "the board goes on";
        std::vector<std::string> expected;
        if (c.piece)
            expected.push_back(std::string("internal SRAM ") + c.piece +
                               " is the cache's since SYSCFG turned it on (" + c.mode +
                               "): on the chip this corrupts what the firmware keeps there; "
                               "the board goes on with the SRAM as it was; 4-byte write to " +
                               testing::hex(c.address) + "; at " + testing::hex(kCacheProbe + 4) +
                               " (main)");
        EXPECT_EQ(b.reports("is the cache's"), expected)
            << "one line: the load after it is not reported";
    }
}

TEST(CacheSramTest, CodeKeptInTheCachedPartIsReportedWhenItRuns) {
    CacheSramBoard b;
    const uint32_t kept[] = {0xE3A08007, 0xEAFFFFFE}; // mov r8, #7; b .
    b.board().memory().write(0x10000100, kept, sizeof kept);
    const std::vector<uint32_t> jump = {0xE5845000, 0xE1A0F006}; // SYSCFG = r5; mov pc, r6
    ASSERT_TRUE(b.run(
        jump, {{UC_ARM_REG_R4, kCacheSyscfg}, {UC_ARM_REG_R5, 0x6}, {UC_ARM_REG_R6, 0x10000100}}));
    const std::vector<std::string> reports = b.reports("is the cache's");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("; code fetched from 0x10000100; at 0x10000100 (internal SRAM)"),
              std::string::npos)
        << reports[0];
}

TEST(CacheSramTest, TheSramIsWholeAgainOnceTheCacheIsOff) {
    CacheSramBoard b;
    b.board().memory().write32(0x10000040, 0x0BADCAFE);
    // On, off, then a load of what was there before: the SRAM kept it, and nothing is reported.
    const std::vector<uint32_t> on_and_off = {
        0xE5845000, // str r5, [r4]     SYSCFG: 8 KB cache
        0xE5847000, // str r7, [r4]     SYSCFG: off
        0xE5960000, // ldr r0, [r6]
        0xE3A08007, // mov r8, #7
        0xEAFFFFFE, // b   .
    };
    ASSERT_TRUE(b.run(on_and_off, {{UC_ARM_REG_R4, kCacheSyscfg},
                                   {UC_ARM_REG_R5, 0x6},
                                   {UC_ARM_REG_R6, 0x10000040},
                                   {UC_ARM_REG_R7, 0x0}}));
    EXPECT_EQ(b.board().cpu().reg(UC_ARM_REG_R0), 0x0BADCAFEu);
    EXPECT_TRUE(b.reports("is the cache's").empty());
    // The chip's reset turns the cache off too.
    ASSERT_TRUE(b.run(kCacheStoreAndLoad, {{UC_ARM_REG_R4, kCacheSyscfg},
                                           {UC_ARM_REG_R5, 0x6},
                                           {UC_ARM_REG_R6, 0x10001000},
                                           {UC_ARM_REG_R7, 1}}));
    ASSERT_EQ(b.reports("is the cache's").size(), 1u);
    b.board().reset();
    const std::vector<uint32_t> load = {0xE5960000, 0xE3A08007, 0xEAFFFFFE};
    ASSERT_TRUE(b.run(load, {{UC_ARM_REG_R6, 0x10000040}}));
    EXPECT_EQ(b.board().cpu().reg(UC_ARM_REG_R0), 0x0BADCAFEu);
    EXPECT_EQ(b.reports("is the cache's").size(), 1u);
}

TEST(CacheSramTest, ASnapshotKeepsTheCacheOnAndTheTags) {
    CacheSramBoard saved;
    saved.board().memory().write32(0x01C00000, 0x6); // SYSCFG: 8 KB cache, by the host
    saved.board().memory().write32(0x10002010, 0x00000401);
    StateWriter out;
    saved.board().save_state(out);

    CacheSramBoard loaded;
    StateReader in(out.data());
    loaded.board().load_state(in);
    EXPECT_EQ(loaded.board().memory().read32(0x10002010), 0x00000401u);
    // No SYSCFG write here: the load alone took the cached SRAM out.
    const std::vector<uint32_t> load = {0xE5960000, 0xE3A08007, 0xEAFFFFFE};
    ASSERT_TRUE(loaded.run(load, {{UC_ARM_REG_R6, 0x10001000}})) << loaded.fault();
    EXPECT_EQ(loaded.reports("is the cache's").size(), 1u) << "the cache was on after the load";
}

} // namespace
} // namespace vorn
