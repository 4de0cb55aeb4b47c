// Clock gating: power_on with its companion clocks, power_off with the shared bridge clock,
// the ignored device numbers, and power_status.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/bsp_fixture.h"

namespace vorn::testing {
namespace {

// Device numbers: bits of CLKCON.
constexpr uint32_t kTimer = 3, kZdma = 4, kLcd = 6, kBdma = 7, kUart0 = 8, kGpio = 10, kRtc = 11,
                   kIis = 14;

enum class Op { On, Off };

struct GateCase {
    const char *what;
    uint32_t clkcon_before;
    Op op;
    uint32_t device;
    uint32_t clkcon_after;
};

// Worked out bit by bit: device bit | BDMA (7) | GPIO (10) as the companions go.
const GateCase kGateCases[] = {
    {"IIS brings BDMA and GPIO", 0x0, Op::On, kIis, 0x4480},
    {"TIMER brings BDMA and GPIO", 0x0, Op::On, kTimer, 0x0488},
    {"GPIO brings BDMA", 0x0, Op::On, kGpio, 0x0480},
    {"RTC brings BDMA", 0x0, Op::On, kRtc, 0x0880},
    {"BDMA alone", 0x0, Op::On, kBdma, 0x0080},
    {"ZDMA alone", 0x0, Op::On, kZdma, 0x0010},
    {"on keeps what is on", 0x0108, Op::On, kLcd, 0x05C8},
    {"on 0 writes nothing", 0x1238, Op::On, 0, 0x1238},
    {"on 2 (the idle bit) writes nothing", 0x1238, Op::On, 2, 0x1238},
    {"on 15 writes nothing", 0x1238, Op::On, 15, 0x1238},
    {"off 2 writes nothing", 0x7FF8, Op::Off, 2, 0x7FF8},
    {"off 200 writes nothing", 0x7FF8, Op::Off, 200, 0x7FF8},
    {"last bridge user off takes BDMA", 0x0180, Op::Off, kUart0, 0x0000},
    {"GPIO still on keeps BDMA", 0x0580, Op::Off, kUart0, 0x0480},
    {"GPIO off takes BDMA when nothing is left", 0x0480, Op::Off, kGpio, 0x0000},
    {"one of many off", 0x7FF8, Op::Off, kLcd, 0x7FB8},
    {"ZDMA off never touches BDMA", 0x0090, Op::Off, kZdma, 0x0080},
    {"BDMA off clears bit 7 whatever is on", 0x7FF8, Op::Off, kBdma, 0x7F78},
    {"off of an unset device still checks BDMA", 0x0080, Op::Off, kLcd, 0x0000},
};

class PowerDriverTest : public BspTest {};

TEST_F(PowerDriverTest, GatesFollowTheCompanionTable) {
    for (const GateCase &c : kGateCases) {
        write(reg::CLKCON, c.clkcon_before);
        call(c.op == Op::On ? "power_on" : "power_off", {c.device});
        char expected[16];
        std::snprintf(expected, sizeof expected, "0x%04x", c.clkcon_after);
        char got[16];
        std::snprintf(got, sizeof got, "0x%04x", read(reg::CLKCON));
        EXPECT_STREQ(got, expected) << c.what;
    }
}

TEST_F(PowerDriverTest, StatusReadsTheRawBit) {
    init_system();
    EXPECT_EQ(call("power_status", {kLcd}), 1u);
    call("power_off", {kLcd});
    EXPECT_EQ(call("power_status", {kLcd}), 0u);
    EXPECT_EQ(call("power_status", {kUart0}), 1u);
    // No range check below 32: bit 1 and bit 20 of CLKCON are reported as they are.
    write(reg::CLKCON, 0x7FFA & ~0x4u); // SL_IDLE bit set alone, no mode entered
    EXPECT_EQ(call("power_status", {1}), 1u);
    EXPECT_EQ(call("power_status", {20}), 0u);
    EXPECT_EQ(call("power_status", {40}), 0u);
}

TEST_F(PowerDriverTest, GatedTimerStopsCounting) {
    // The gate is not only a register bit: the timer block stands still while it is off.
    init_system();
    call("timer3_start");
    write(reg::CLKCON, read(reg::CLKCON) & ~(1u << kTimer));
    const uint32_t frozen = read(reg::TCNTO3);
    board.run_for(0.01);
    EXPECT_EQ(read(reg::TCNTO3), frozen);
    write(reg::CLKCON, read(reg::CLKCON) | (1u << kTimer));
    board.run_for(0.01);
    EXPECT_LT(read(reg::TCNTO3), frozen);
}

} // namespace
} // namespace vorn::testing
