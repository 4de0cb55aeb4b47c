// Clock and power management alone: the PLL setting MCLK, and the register reset values.
#include <gtest/gtest.h>

#include "board/chip/clock_power.h"
#include "board/machine/s3c44b0x.h"
#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"

namespace vorn {
namespace {

class ClockPowerTest : public ::testing::Test {
  protected:
    Scheduler sched;
    Clock clock;
    GuestLog log;
    ClockPower cp{clock, sched, log};
};

TEST_F(ClockPowerTest, RegistersHoldTheirResetValues) {
    EXPECT_EQ(cp.read(ClockPower::PLLCON, 4), 0x38080u);
    EXPECT_EQ(cp.read(ClockPower::CLKCON, 4), 0x7FF8u);
    EXPECT_EQ(cp.read(ClockPower::CLKSLOW, 4), 0x9u);
    EXPECT_EQ(cp.read(ClockPower::LOCKTIME, 4), 0xFFFu);
}

TEST_F(ClockPowerTest, MclkIsTheCrystalUntilPllconIsWritten) {
    // The reset value stands for 51.2 MHz, but the PLL output is only used once written.
    EXPECT_EQ(clock.mclk_hz(), 8'000'000u);
    cp.write(ClockPower::PLLCON, 0x38080, 4);
    // m = 0x38 + 8 = 64, p = 8 + 2 = 10, s = 0: 64 x 8 MHz / 10.
    EXPECT_EQ(clock.mclk_hz(), 51'200'000u);
}

TEST_F(ClockPowerTest, PllconSetsMclkFromItsDividers) {
    struct Case {
        uint32_t pllcon, hz;
    };
    // Fout = (MDIV + 8) x 8 MHz / ((PDIV + 2) x 2^SDIV), worked out by hand.
    const Case cases[] = {
        {0x38021, 64'000'000}, // m 64, p 4, s 1: the start-up setting
        {0x00000, 32'000'000}, // m 8, p 2, s 0
        {0x34031, 48'000'000}, // m 60, p 5, s 1
        {0x48032, 32'000'000}, // m 80, p 5, s 2
        {0x5C080, 80'000'000}, // m 100, p 10, s 0
    };
    for (const auto &c : cases) {
        cp.write(ClockPower::PLLCON, c.pllcon, 4);
        EXPECT_EQ(clock.mclk_hz(), c.hz) << std::hex << "PLLCON 0x" << c.pllcon;
        EXPECT_EQ(cp.read(ClockPower::PLLCON, 4), c.pllcon);
    }
}

TEST_F(ClockPowerTest, TheNewRateStartsAfterThePllLocks) {
    sched.advance_to(8'000'000); // one second at 8 MHz
    cp.write(ClockPower::PLLCON, 0x38021, 4);
    // The clock is held off for LOCKTIME (0xFFF) cycles of the 8 MHz input: 511.875 us in
    // which no cycle passes.
    const double lock = 4095 / 8e6;
    EXPECT_DOUBLE_EQ(clock.seconds_at(8'000'000 + 64'000'000), 2.0 + lock);
    EXPECT_DOUBLE_EQ(clock.seconds_at(4'000'000), 0.5);
    cp.write(ClockPower::LOCKTIME, 0x10, 4);
    sched.advance_to(8'000'000 + 64'000'000);
    cp.write(ClockPower::PLLCON, 0x38021, 4);
    EXPECT_DOUBLE_EQ(clock.seconds_at(8'000'000 + 128'000'000), 3.0 + lock + 16 / 8e6);
}

TEST_F(ClockPowerTest, SlowModeRunsFromTheInputDividedBySlowVal) {
    cp.write(ClockPower::PLLCON, 0x38021, 4);
    struct Case {
        uint32_t clkslow, hz;
    };
    // SLOW_BIT (4) set: Fin / (2 x SLOW_VAL), or Fin for 0; clear: back to the PLL.
    const Case cases[] = {
        {0x18, 500'000},    {0x11, 4'000'000},      {0x10, 8'000'000},
        {0x08, 64'000'000}, {0x1F, 8'000'000 / 30},
    };
    for (const Case &c : cases) {
        cp.write(ClockPower::CLKSLOW, c.clkslow, 4);
        EXPECT_EQ(clock.mclk_hz(), c.hz) << std::hex << "CLKSLOW 0x" << c.clkslow;
    }
}

TEST_F(ClockPowerTest, GatesAreReportedAndIdleIsEnteredAndLeft) {
    uint32_t gates = 0;
    int idles = 0;
    cp.gates_written.listen([&](uint32_t g) { gates = g; });
    cp.idle_request.listen([&](bool) { ++idles; });
    cp.write(ClockPower::CLKCON, 0x4488, 4);
    EXPECT_EQ(gates, 0x4488u);
    EXPECT_TRUE(cp.gate_on(chip::kGateIis));
    EXPECT_FALSE(cp.gate_on(chip::kGateLcd));
    EXPECT_EQ(idles, 0);
    // SL_IDLE alone selects nothing; with IDLE it idles (as IDLE here).
    cp.write(ClockPower::CLKCON, 0x4488 | 0x2, 4);
    EXPECT_EQ(idles, 0);
    cp.write(ClockPower::CLKCON, 0x4488 | 0x4, 4);
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(gates, 0x4488u);
    EXPECT_TRUE(cp.idle());
    cp.wake();
    EXPECT_FALSE(cp.idle());
    EXPECT_EQ(cp.read(ClockPower::CLKCON, 4), 0x4488u);
}

TEST_F(ClockPowerTest, OtherRegistersKeepWhatIsWrittenWithoutTouchingMclk) {
    cp.write(ClockPower::CLKCON, 0x4000, 4);
    cp.write(ClockPower::CLKSLOW, 0x08, 4);
    cp.write(ClockPower::LOCKTIME, 0x123, 4);
    EXPECT_EQ(cp.read(ClockPower::CLKCON, 4), 0x4000u);
    EXPECT_EQ(cp.read(ClockPower::CLKSLOW, 4), 0x08u);
    EXPECT_EQ(cp.read(ClockPower::LOCKTIME, 4), 0x123u);
    EXPECT_EQ(clock.mclk_hz(), 8'000'000u);
}

TEST_F(ClockPowerTest, UnmodelledOffsetsAreLoggedNotFatal) {
    EXPECT_EQ(cp.read(0x10, 4), 0u);
    cp.write(0x10, 1, 4);
    EXPECT_EQ(log.messages().size(), 2u);
    EXPECT_EQ(clock.mclk_hz(), 8'000'000u);
}

} // namespace
} // namespace vorn
