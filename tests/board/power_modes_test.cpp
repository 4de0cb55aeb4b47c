// The chip's power modes on the whole board, entered by a program's store to CLKCON: the
// core stops right after that store (the instructions after it in the same block run only
// after the wake-up); IDLE ends with an interrupt request; STOP stops the blocks' clocks
// (the timers stand still) and ends only with an EINT request or the RTC's alarm, after
// which MCLK waits for the PLL's LOCKTIME count.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/files.h"
#include "support/plain_image.h"

namespace vorn {
namespace {

constexpr uint32_t kPowerImageBase = 0x0C100000;
constexpr uint32_t kPowerClkcon = 0x01D80004, kPowerPllcon = 0x01D80000;
constexpr uint32_t kPowerIntcon = 0x01E00000, kPowerIntmsk = 0x01E0000C;
constexpr uint32_t kPowerTcon = 0x01D50008, kPowerTcntb0 = 0x01D5000C;
constexpr uint32_t kPowerPcong = 0x01D20040, kPowerIntpnd = 0x01E00004;
constexpr uint32_t kPowerRtccon = 0x01D70040, kPowerRtcalm = 0x01D70050, kPowerAlmsec = 0x01D70054,
                   kPowerAlmmin = 0x01D70058;
constexpr unsigned kPowerRtcSource = 1;
constexpr unsigned kPowerTimer0 = 13, kPowerGlobalMask = 26; // INTMSK bits
constexpr uint32_t kPowerStoreAt = kPowerImageBase + 0x14;

// main: r2 = r3 = 0; CLKCON = 0x7F00 | low (every gate on, and the mode's bits); then in
// the same block r2 = 1, r3 = 2; b .
std::vector<uint32_t> power_mode_program(uint8_t low) {
    return {
        0xE3A00776,       // mov r0, #0x01D80000
        0xE3A01C7F,       // mov r1, #0x7F00
        0xE3811000 | low, // orr r1, r1, #low
        0xE3A02000,       // mov r2, #0
        0xE3A03000,       // mov r3, #0
        0xE5801004,       // str r1, [r0, #4]      CLKCON (kPowerStoreAt)
        0xE3A02001,       // mov r2, #1
        0xE3A03002,       // mov r3, #2
        0xEAFFFFFE,       // b .
    };
}

BoardOptions power_mode_options(const std::filesystem::path &image, int64_t rtc_power_on) {
    BoardOptions options;
    options.image = image.string();
    options.rtc_power_on = rtc_power_on;
    return options;
}

struct PowerModeBoard {
    explicit PowerModeBoard(uint8_t clkcon_low, int64_t rtc_power_on = 0)
        : dir("power-modes"),
          board(power_mode_options(
              testing::write_code_image(dir.path() / "power.elf", power_mode_program(clkcon_low)),
              rtc_power_on)) {
        // TIMER0's request reaches the core's IRQ input (the CPSR's I bit keeps it out).
        board.memory().write32(kPowerIntcon, 0x5);
        board.memory().write32(kPowerIntmsk,
                               0x07FFFFFF & ~(1u << kPowerGlobalMask) & ~(1u << kPowerTimer0));
    }
    uint32_t reg(int id) { return board.cpu().reg(id); }
    bool run_to_power_mode() {
        return board.run_until([this] { return board.idle(); }, 0.01);
    }

    testing::TestDirectory dir;
    Board board;
};

TEST(PowerModes, IdleTakesEffectRightAfterTheStoreAndTheRestRunsAfterTheWakeUp) {
    PowerModeBoard p(0xFC); // IDLE
    ASSERT_TRUE(p.run_to_power_mode());
    EXPECT_EQ(p.reg(UC_ARM_REG_R2), 0u) << "an instruction after the store ran before the halt";
    EXPECT_EQ(p.reg(UC_ARM_REG_R3), 0u);
    EXPECT_EQ(p.board.cpu().pc(), kPowerStoreAt + 4);

    p.board.raise_interrupt(kPowerTimer0);
    p.board.run_for(0.001);
    EXPECT_FALSE(p.board.idle());
    EXPECT_EQ(p.reg(UC_ARM_REG_R2), 1u);
    EXPECT_EQ(p.reg(UC_ARM_REG_R3), 2u);
    EXPECT_EQ(p.board.memory().read32(kPowerClkcon), 0x7FF8u) << "the IDLE bit cleared";
    EXPECT_EQ(p.board.cpu().pc(), kPowerStoreAt + 12);
}

TEST(PowerModes, StopStandsTheTimersStillAndOnlyAnEintEndsIt) {
    PowerModeBoard p(0xF9); // STOP
    // Timer 0 counting down from 0xFFFF, reloading; the PLL at 64 MHz from an 8 MHz input.
    p.board.memory().write32(kPowerPllcon, 0x38021);
    p.board.memory().write32(kPowerTcntb0, 0xFFFF);
    p.board.memory().write32(kPowerTcon, 0x2); // manual update
    p.board.memory().write32(kPowerTcon, 0x9); // start, auto-reload
    // The left pushbutton's pin, GPG6, in its EINT6 function (low level: held down).
    p.board.memory().write32(kPowerPcong, 0x3u << 12);
    ASSERT_TRUE(p.run_to_power_mode());
    EXPECT_EQ(p.reg(UC_ARM_REG_R2), 0u);

    const uint16_t count = p.board.timers().count(0);
    p.board.raise_interrupt(kPowerTimer0); // reaches the core, but STOP has no such wake-up
    p.board.run_for(0.005);
    EXPECT_TRUE(p.board.idle()) << "a timer's request woke STOP";
    EXPECT_EQ(p.board.timers().count(0), count) << "the timer counted in STOP";
    EXPECT_EQ(p.reg(UC_ARM_REG_R2), 0u);

    const uint64_t cycle = p.board.now();
    const double seconds = p.board.seconds();
    p.board.buttons().press(Pushbuttons::Button::Left);
    p.board.run_for(0.002);
    EXPECT_FALSE(p.board.idle());
    EXPECT_EQ(p.reg(UC_ARM_REG_R2), 1u);
    EXPECT_EQ(p.reg(UC_ARM_REG_R3), 2u);
    EXPECT_EQ(p.board.memory().read32(kPowerClkcon), 0x7FF8u) << "the STOP bit cleared";
    EXPECT_NE(p.board.timers().count(0), count) << "the timer counts again";
    // LOCKTIME (0xFFF input cycles at reset) passed with MCLK held off, after the wake-up.
    const double held =
        (p.board.seconds() - seconds) - double(p.board.now() - cycle) / p.board.clock().mclk_hz();
    EXPECT_NEAR(held, 0xFFF / 8e6, 1e-9);
}

TEST(PowerModes, TheRtcAlarmWakesStop) {
    PowerModeBoard p(0xF9, 951782400 + 10);   // STOP; the RTC at 2000-02-29 00:00:10
    p.board.memory().write8(kPowerRtccon, 1); // RTCEN
    p.board.memory().write8(kPowerAlmsec, 0x12);
    p.board.memory().write8(kPowerAlmmin, 0x00);
    p.board.memory().write8(kPowerRtcalm, 0x43); // ALMEN, MINEN, SECEN: at 00:00:12
    ASSERT_TRUE(p.run_to_power_mode());
    p.board.run_for(1.5); // 00:00:11
    EXPECT_TRUE(p.board.idle());
    EXPECT_EQ(p.reg(UC_ARM_REG_R2), 0u);
    p.board.run_for(1.0); // the alarm at 2 s
    EXPECT_FALSE(p.board.idle());
    EXPECT_EQ(p.reg(UC_ARM_REG_R2), 1u);
    EXPECT_TRUE(p.board.memory().read32(kPowerIntpnd) & (1u << kPowerRtcSource));
}

} // namespace
} // namespace vorn
