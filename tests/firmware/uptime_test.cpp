// The millisecond clock on timer 4: it follows emulated time across the counter's wraps, goes
// on while timer 0 is closed and timer 3 busy, and leaves the other timers' fields alone.
#include <gtest/gtest.h>

#include <cmath>

#include "support/bsp_fixture.h"

namespace vorn::testing {
namespace {

constexpr uint32_t kTCNTB4 = 0x01D5003C;

class UptimeTest : public BspTest {
  protected:
    void SetUp() override {
        init_system();
        call("timers_init");
    }
    uint32_t ms() { return call("uptime_ms"); }
};

TEST_F(UptimeTest, CountsEmulatedMillisecondsAcrossTheCountersWraps) {
    call("uptime_init");
    const double start = board.seconds();
    const uint32_t first = ms();
    EXPECT_LE(first, 1u);
    // Read every 1.5 s for 12 s: the 16-bit counter wraps every 4.096 s meanwhile.
    for (int i = 1; i <= 8; ++i) {
        board.run_for(1.5);
        const double expected = (board.seconds() - start) * 1000.0;
        EXPECT_NEAR(double(ms()), expected, 2.0) << "after " << i * 1.5 << " s";
    }
}

TEST_F(UptimeTest, RunsWhileTimer0IsClosedAndTimer3Delays) {
    call("uptime_init");
    call("timer0_close");
    const uint32_t before = ms();
    const double start = board.seconds();
    call("timer3_delay_ms", {300});
    call("timer3_start");
    board.run_for(0.2);
    call("timer3_stop");
    const double elapsed_ms = (board.seconds() - start) * 1000.0;
    EXPECT_NEAR(double(ms() - before), elapsed_ms, 2.0);
}

TEST_F(UptimeTest, SetsOnlyTimer4sFields) {
    // Other timers' settings, made before: the prescalers of timers 0-3, their dividers and
    // timer 3's control bits.
    write(reg::TCFG0, 0x00001234);
    write(reg::TCFG1, 0x00004043);
    write(reg::TCON, 0x00080008);
    call("uptime_init");
    EXPECT_EQ(read(reg::TCFG0), 0x00F91234u) << "prescaler 2 := 249";
    EXPECT_EQ(read(reg::TCFG1), 0x00034043u) << "timer 4's divider := 1/16";
    EXPECT_EQ(read(reg::TCON) & 0x000FFFFFu, 0x00080008u);
    EXPECT_EQ(read(reg::TCON) >> 20 & 0xF, 0x9u) << "auto-reload and start";
    EXPECT_EQ(read(kTCNTB4), 0xFFFFu);
}

} // namespace
} // namespace vorn::testing
