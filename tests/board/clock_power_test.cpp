// Clock and power management alone: the PLL setting MCLK, and the register reset values.
#include <gtest/gtest.h>

#include "board/chip/clock_power.h"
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

TEST_F(ClockPowerTest, TheNewRateStartsAtTheCycleOfTheWrite) {
    sched.advance_to(8'000'000); // one second at 8 MHz
    cp.write(ClockPower::PLLCON, 0x38021, 4);
    EXPECT_DOUBLE_EQ(clock.seconds_at(8'000'000 + 64'000'000), 2.0);
    EXPECT_DOUBLE_EQ(clock.seconds_at(4'000'000), 0.5);
}

TEST_F(ClockPowerTest, OtherRegistersKeepWhatIsWrittenWithoutTouchingMclk) {
    cp.write(ClockPower::CLKCON, 0x4000, 4);
    cp.write(ClockPower::CLKSLOW, 0x10, 4);
    cp.write(ClockPower::LOCKTIME, 0x123, 4);
    EXPECT_EQ(cp.read(ClockPower::CLKCON, 4), 0x4000u);
    EXPECT_EQ(cp.read(ClockPower::CLKSLOW, 4), 0x10u);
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
