// MCLK and the mapping between cycles and emulated seconds, across changes of rate.
#include <gtest/gtest.h>

#include <vector>

#include "board/core/clock.h"

namespace vorn {
namespace {

constexpr uint32_t k8MHz = 8'000'000, k64MHz = 64'000'000;

TEST(ClockTest, RunsFromTheEightMegahertzCrystalAtReset) {
    Clock clock;
    EXPECT_EQ(clock.mclk_hz(), k8MHz);
    EXPECT_DOUBLE_EQ(clock.seconds_at(8'000'000), 1.0);
    EXPECT_EQ(clock.cycle_at(0.25), 2'000'000u);
    EXPECT_EQ(clock.cycles_for(1e-3), 8'000u);
}

// 8 MHz for the first second (8e6 cycles), then 64 MHz from cycle 8e6 on.
class ClockAcrossAChangeTest : public ::testing::Test {
  protected:
    void SetUp() override { clock.set_mclk(k64MHz, 8'000'000); }
    Clock clock;
};

TEST_F(ClockAcrossAChangeTest, SecondsAndCyclesConvertBothWaysOnEachSideOfTheChange) {
    struct Case {
        uint64_t cycle;
        double seconds;
    };
    const Case cases[] = {
        {0, 0.0},
        {4'000'000, 0.5},              // before the change, at 8 MHz
        {8'000'000, 1.0},              // the change itself
        {8'000'000 + 32'000'000, 1.5}, // after it, at 64 MHz
        {8'000'000 + 64'000'000, 2.0},
        {8'000'000 + 64, 1.000001},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(clock.seconds_at(c.cycle), c.seconds, 1e-12) << "cycle " << c.cycle;
        EXPECT_EQ(clock.cycle_at(c.seconds), c.cycle) << "at " << c.seconds << " s";
    }
}

TEST_F(ClockAcrossAChangeTest, DurationsUseTheRateInForceNow) {
    EXPECT_EQ(clock.mclk_hz(), k64MHz);
    EXPECT_EQ(clock.cycles_for(1e-3), 64'000u);
    EXPECT_EQ(clock.cycles_for(1.0 / 15625), 4'096u); // one IIS frame
}

TEST_F(ClockAcrossAChangeTest, ASecondChangeStartsAnotherSegment) {
    // Back to 8 MHz after one second at 64 MHz: the third second is 8e6 cycles again.
    clock.set_mclk(k8MHz, 72'000'000);
    EXPECT_DOUBLE_EQ(clock.seconds_at(72'000'000 + 8'000'000), 3.0);
    EXPECT_DOUBLE_EQ(clock.seconds_at(40'000'000), 1.5); // the 64 MHz segment is kept
    EXPECT_EQ(clock.cycle_at(2.5), 76'000'000u);
}

TEST(ClockTest, AChangeAtTheStartOfASegmentReplacesItsRate) {
    Clock clock;
    clock.set_mclk(k64MHz, 0); // the PLL set before any cycle ran
    EXPECT_DOUBLE_EQ(clock.seconds_at(64'000'000), 1.0);
    EXPECT_EQ(clock.cycle_at(0.5), 32'000'000u);
}

TEST(ClockTest, ListenersHearOfRealChangesOnly) {
    Clock clock;
    std::vector<uint32_t> heard;
    clock.mclk_changed.listen([&](uint32_t hz) { heard.push_back(hz); });
    clock.set_mclk(k8MHz, 100); // same rate: nothing changes
    clock.set_mclk(k64MHz, 200);
    clock.set_mclk(k64MHz, 300);
    clock.set_mclk(48'000'000, 400);
    clock.hold(0.001, 500); // the same rate, but later times fall on other cycles
    EXPECT_EQ(heard, (std::vector<uint32_t>{k64MHz, 48'000'000, 48'000'000}));
    // The repeated 64 MHz did not cut the timeline: 200 cycles at 8 MHz, then 200 at 64 MHz.
    EXPECT_NEAR(clock.seconds_at(400), 200.0 / k8MHz + 200.0 / k64MHz, 1e-15);
}

TEST(ClockTest, ResetReturnsToTheCrystalWithAFreshTimeline) {
    Clock clock;
    clock.set_mclk(k64MHz, 1000);
    clock.reset();
    EXPECT_EQ(clock.mclk_hz(), k8MHz);
    EXPECT_DOUBLE_EQ(clock.seconds_at(8'000'000), 1.0);
}

} // namespace
} // namespace vorn
