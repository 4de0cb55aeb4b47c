// The boot flash alone on bank 0, driven by the stores start-up code makes: the unlock cycles
// at CPU offsets 0xAAAA/0x5554, the ID and CFI reads, programs and erases with their status
// while busy and their times, and what the part does with a broken or impossible command.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "board/devices/nor_flash.h"
#include "board/state/state_stream.h"

namespace vorn {
namespace {

// CPU offsets of the unlock words (word address times two: A1 drives the part's A0).
constexpr uint32_t kFlashUnlock1 = 0x5555 * 2, kFlashUnlock2 = 0x2AAA * 2;
// 14 us at the 8 MHz MCLK of reset.
constexpr uint64_t kFlashProgramCycles = 112;

class NorFlashTest : public ::testing::Test {
  protected:
    NorFlashTest() : content(NorFlash::kSize, 0xFF) {
        for (uint32_t i = 0; i < 64; ++i)
            content[i] = uint8_t(i * 7);
    }
    void store(uint32_t offset, uint32_t value, unsigned size = 2) {
        flash.write(offset, value, size);
    }
    void unlock() {
        store(kFlashUnlock1, 0xAA);
        store(kFlashUnlock2, 0x55);
    }
    void command(uint8_t code) {
        unlock();
        store(kFlashUnlock1, code);
    }
    void program(uint32_t offset, uint16_t value) {
        command(0xA0);
        store(offset, value);
    }
    void erase(uint32_t offset, uint8_t code) {
        command(0x80);
        unlock();
        store(offset, code);
    }
    // Runs the scheduler up to a cycle, with the events due on the way.
    void run_to(uint64_t cycle) {
        while (sched.next_event() <= cycle) {
            sched.advance_to(sched.next_event());
            sched.run_due();
        }
        sched.advance_to(cycle);
    }
    uint16_t half(uint32_t offset) { return uint16_t(flash.read(offset, 2)); }
    uint16_t stored(uint32_t offset) const {
        return uint16_t(content[offset] | content[offset + 1] << 8);
    }

    std::vector<uint8_t> content;
    Scheduler sched;
    Clock clock;
    GuestLog log;
    NorFlash flash{content.data(), sched, clock, log};
};

TEST_F(NorFlashTest, ReadArrayGivesTheContentAtEveryWidth) {
    EXPECT_EQ(flash.read(2, 2), uint32_t(14 | 21 << 8));
    EXPECT_EQ(flash.read(3, 1), 21u);
    EXPECT_EQ(flash.read(4, 4), uint32_t(28 | 35 << 8 | 42 << 16 | 49 << 24));
    EXPECT_TRUE(flash.reads_array.level());
    EXPECT_EQ(flash.read(NorFlash::kSize + 2, 2), uint32_t(14 | 21 << 8)) << "wraps at 2 MB";
}

TEST_F(NorFlashTest, SoftwareIdAndCfiAnswerUntilTheirExit) {
    struct Exit {
        const char *name;
        bool three_cycles;
    };
    for (const Exit exit : {Exit{"one-cycle F0", false}, Exit{"AA 55 F0", true}}) {
        SCOPED_TRACE(exit.name);
        command(0x90);
        EXPECT_FALSE(flash.reads_array.level());
        EXPECT_EQ(half(0), 0x00BF);
        EXPECT_EQ(half(2), 0x2782);
        if (exit.three_cycles)
            command(0xF0);
        else
            store(0x1234, 0xF0);
        EXPECT_EQ(half(0), uint16_t(0 | 7 << 8));
        EXPECT_TRUE(flash.reads_array.level());
    }
    command(0x98);
    EXPECT_EQ(half(0x10 * 2), 'Q');
    EXPECT_EQ(half(0x11 * 2), 'R');
    EXPECT_EQ(half(0x12 * 2), 'Y');
    EXPECT_EQ(half(0x27 * 2), 21) << "2^21 bytes";
    // Two erase regions: 512 x 4 KB and 32 x 64 KB, as (count - 1, size / 256).
    EXPECT_EQ(half(0x2C * 2), 2);
    EXPECT_EQ(half(0x2D * 2) | half(0x2E * 2) << 8, 511);
    EXPECT_EQ((half(0x2F * 2) | half(0x30 * 2) << 8) * 256, 4096);
    EXPECT_EQ(half(0x31 * 2) | half(0x32 * 2) << 8, 31);
    EXPECT_EQ((half(0x33 * 2) | half(0x34 * 2) << 8) * 256, 65536);
    store(0, 0xF0);
    store(0x55 * 2, 0x98); // the CFI standard's one-cycle entry
    EXPECT_EQ(half(0x10 * 2), 'Q');
}

TEST_F(NorFlashTest, CommandAddressesIgnoreTheBitsAboveA14) {
    // Start-up code for a 2 MB part at another bank base writes 0x5555 with A15..A19 set.
    const uint32_t high = 0x1F0000; // word address bits 15..19 are CPU bits 16..20
    store(high | kFlashUnlock1, 0xAA);
    store(high | kFlashUnlock2, 0x55);
    store(high | kFlashUnlock1, 0x90);
    EXPECT_EQ(half(2), 0x2782);
}

TEST_F(NorFlashTest, ProgramShowsStatusWhileBusyThenClearsBitsOnly) {
    content[0x100] = 0xF0, content[0x101] = 0x0F;
    program(0x100, 0x3C5A); // bit 7 of the data is 0
    EXPECT_FALSE(flash.reads_array.level());
    const uint16_t first = half(0x100), second = half(0x100);
    EXPECT_EQ(first & 0x80, 0x80) << "DQ7 is the complement of the data's bit 7";
    EXPECT_NE(first & 0x40, second & 0x40) << "DQ6 toggles on each read";
    EXPECT_EQ(stored(0x100), 0x0FF0) << "nothing changes before the program ends";
    run_to(kFlashProgramCycles - 1);
    EXPECT_FALSE(flash.reads_array.level());
    run_to(kFlashProgramCycles);
    EXPECT_TRUE(flash.reads_array.level());
    EXPECT_EQ(stored(0x100), 0x0FF0 & 0x3C5A) << "a 1 over a 0 stays 0";
    EXPECT_EQ(half(0x100), 0x0FF0 & 0x3C5A);
    EXPECT_EQ(half(0x100), half(0x100)) << "no toggling once done";
}

TEST_F(NorFlashTest, ErasesSetTheirSectorBlockOrChipToOnesWhenTheyEnd) {
    struct Case {
        const char *name;
        uint8_t code;
        uint32_t address, first, bytes;
        double seconds;
    };
    const Case cases[] = {
        {"sector", 0x30, 0x3456, 0x3000, 4096, 18e-3},
        {"block", 0x50, 0x23456, 0x20000, 65536, 18e-3},
        {"chip", 0x10, kFlashUnlock1, 0, NorFlash::kSize, 70e-3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(content.begin(), content.end(), 0x00);
        uint32_t reported_first = 1, reported_bytes = 0;
        flash.on_programmed = [&](uint32_t first, uint32_t bytes) {
            reported_first = first, reported_bytes = bytes;
        };
        const uint64_t start = sched.now();
        erase(c.address, c.code);
        EXPECT_EQ(half(c.first) & 0x80, 0) << "DQ7 reads 0 while erasing";
        run_to(start + clock.cycles_for(c.seconds) - 1);
        EXPECT_EQ(content[c.first], 0x00);
        run_to(start + clock.cycles_for(c.seconds));
        EXPECT_EQ(reported_first, c.first);
        EXPECT_EQ(reported_bytes, c.bytes);
        for (uint32_t at : {c.first, c.first + c.bytes - 1})
            EXPECT_EQ(content[at], 0xFF) << at;
        if (c.first > 0) {
            EXPECT_EQ(content[c.first - 1], 0x00);
        }
        if (c.first + c.bytes < NorFlash::kSize) {
            EXPECT_EQ(content[c.first + c.bytes], 0x00);
        }
    }
}

TEST_F(NorFlashTest, BrokenSequencesAndWritesWhileBusyChangeNothing) {
    const std::vector<uint8_t> before = content;
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, uint16_t>> stores; // halfword stores, then a program's data
    };
    const Case cases[] = {
        {"wrong second unlock",
         {{kFlashUnlock1, 0xAA}, {kFlashUnlock2, 0x56}, {kFlashUnlock1, 0xA0}, {0x10, 0}}},
        {"unlock at the wrong word",
         {{kFlashUnlock1, 0xAA}, {0x5556, 0x55}, {kFlashUnlock1, 0xA0}, {0x10, 0}}},
        {"unknown command",
         {{kFlashUnlock1, 0xAA}, {kFlashUnlock2, 0x55}, {kFlashUnlock1, 0x77}, {0x10, 0}}},
        {"erase without its second unlock",
         {{kFlashUnlock1, 0xAA}, {kFlashUnlock2, 0x55}, {kFlashUnlock1, 0x80}, {0x10, 0x30}}},
        {"a plain store", {{0x10, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &[offset, value] : c.stores)
            store(offset, value);
        run_to(sched.now() + clock.cycles_for(0.1));
        EXPECT_TRUE(flash.reads_array.level());
        EXPECT_EQ(content, before);
    }
    program(0x20, 0x0000);
    program(0x22, 0x0000); // during the first program: ignored
    run_to(sched.now() + kFlashProgramCycles);
    EXPECT_EQ(stored(0x20), 0);
    EXPECT_EQ(stored(0x22), uint16_t(content[0x22] | content[0x23] << 8));
    EXPECT_NE(stored(0x22), 0);
}

TEST_F(NorFlashTest, StoreWidthsReachThePartAsTheMemoryControllerMakesThem) {
    // A byte store puts its byte on both halves of the bus: a command still works.
    store(kFlashUnlock1, 0xAA, 1);
    store(kFlashUnlock2, 0x55, 1);
    store(kFlashUnlock1, 0x90, 1);
    EXPECT_EQ(half(0), 0x00BF);
    store(0, 0xF0, 1);
    // A word store is two cycles: its upper half at the next word breaks the sequence.
    flash.write(kFlashUnlock1, 0x000000AA, 4);
    store(kFlashUnlock2, 0x55);
    store(kFlashUnlock1, 0x90);
    EXPECT_TRUE(flash.reads_array.level());
    EXPECT_EQ(half(0), uint16_t(0 | 7 << 8));
}

TEST_F(NorFlashTest, AProgramSavedMidwayEndsAtTheSameCycleAfterLoading) {
    program(0x40, 0x1234);
    run_to(50);
    StateWriter out;
    flash.save_state(out);
    sched.save_state(out);
    std::vector<uint8_t> copy = content;
    Scheduler other_sched;
    GuestLog other_log;
    NorFlash other{copy.data(), other_sched, clock, other_log};
    StateReader in(out.data());
    other.load_state(in);
    other_sched.load_state(in);
    EXPECT_FALSE(other.reads_array.level());
    while (other_sched.next_event() <= kFlashProgramCycles) {
        other_sched.advance_to(other_sched.next_event());
        other_sched.run_due();
    }
    EXPECT_EQ(other_sched.now(), kFlashProgramCycles);
    EXPECT_EQ(uint16_t(copy[0x40] | copy[0x41] << 8),
              0x1234 & uint16_t(content[0x40] | content[0x41] << 8));
}

} // namespace
} // namespace vorn
