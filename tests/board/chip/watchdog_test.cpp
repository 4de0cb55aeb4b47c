// The watchdog alone, on its own scheduler: the reset it brings from power-up, switching it
// off, interrupt-only mode, feeding, and the tick from the prescaler and clock select.
#include <gtest/gtest.h>

#include <vector>

#include "board/chip/watchdog.h"
#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "support/interrupt_outputs.h"

namespace vorn {
namespace {

// From the reset values: WTCNT 0x8000 ticks of (prescaler 0x80 + 1) x 16 cycles.
constexpr uint64_t kResetTick = 129 * 16;
constexpr uint64_t kResetAt = 0x8000 * kResetTick; // 67,633,152

// WTCON fields.
constexpr uint32_t kEnable = 1u << 5, kInterrupt = 1u << 2, kReset = 1u << 0;
constexpr uint32_t kDiv32 = 1u << 3;

class WatchdogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wd.reset_request.listen([this](bool) { resets.push_back(sched.now()); });
        testing::listen_to_pulses(wd, chip::kWatchdog, [this](unsigned s) {
            irqs.push_back({s, sched.now()});
        });
    }
    uint32_t rd(uint32_t offset) { return wd.read(offset, 4); }
    void wr(uint32_t offset, uint32_t value) { wd.write(offset, value, 4); }
    void run_to(uint64_t cycle) {
        while (sched.next_event() <= cycle) {
            sched.advance_to(sched.next_event());
            sched.run_due();
        }
        sched.advance_to(cycle);
    }

    struct Irq {
        unsigned source;
        uint64_t cycle;
        bool operator==(const Irq &o) const { return source == o.source && cycle == o.cycle; }
    };

    Scheduler sched;
    GuestLog log;
    Watchdog wd{sched, log};
    std::vector<uint64_t> resets;
    std::vector<Irq> irqs;
};

TEST_F(WatchdogTest, FromResetItResetsTheBoardAfterAbout8Point46Seconds) {
    EXPECT_EQ(rd(Watchdog::WTCON), 0x8021u);
    EXPECT_EQ(rd(Watchdog::WTDAT), 0x8000u);
    EXPECT_EQ(rd(Watchdog::WTCNT), 0x8000u);
    EXPECT_TRUE(wd.enabled());
    EXPECT_EQ(wd.tick_cycles(), kResetTick);

    run_to(kResetAt - 1);
    EXPECT_TRUE(resets.empty());
    EXPECT_EQ(rd(Watchdog::WTCNT), 1u);
    run_to(kResetAt);
    ASSERT_EQ(resets, std::vector<uint64_t>{kResetAt});
    EXPECT_TRUE(irqs.empty()); // interrupt bit clear at reset
    EXPECT_EQ(wd.expiries(), 1u);
    EXPECT_EQ(rd(Watchdog::WTCNT), 0x8000u); // reloaded from WTDAT

    Clock clock; // 8 MHz until PLLCON is written
    EXPECT_DOUBLE_EQ(clock.seconds_at(resets[0]), 8.454144);
}

TEST_F(WatchdogTest, WtconZeroStopsItForGood) {
    run_to(5000);
    wr(Watchdog::WTCON, 0);
    EXPECT_FALSE(wd.enabled());
    EXPECT_EQ(sched.next_event(), kNever);
    run_to(100 * kResetAt);
    EXPECT_TRUE(resets.empty());
    EXPECT_TRUE(irqs.empty());
    EXPECT_EQ(wd.expiries(), 0u);
    EXPECT_EQ(rd(Watchdog::WTCNT), 0x7FFEu); // two ticks of 2064 before the write
}

TEST_F(WatchdogTest, InterruptOnlyModeReloadsFromWtdatAndRaisesSource15) {
    wr(Watchdog::WTCON, 0);
    wr(Watchdog::WTDAT, 100);
    wr(Watchdog::WTCNT, 50);
    run_to(1000);
    wr(Watchdog::WTCON, kEnable | kDiv32 | kInterrupt); // prescaler 0: tick 32
    // 50 ticks to the first expiry, then 100 ticks each.
    run_to(2599);
    EXPECT_EQ(rd(Watchdog::WTCNT), 1u);
    run_to(2600);
    EXPECT_EQ(rd(Watchdog::WTCNT), 100u);
    run_to(2632);
    EXPECT_EQ(rd(Watchdog::WTCNT), 99u);
    run_to(9000);
    EXPECT_EQ(irqs, (std::vector<Irq>{{15, 2600}, {15, 5800}, {15, 9000}}));
    EXPECT_TRUE(resets.empty());
}

TEST_F(WatchdogTest, ExpiriesOverdueAtAReadAreTakenThenInPhase) {
    wr(Watchdog::WTCON, 0);
    wr(Watchdog::WTDAT, 100);
    wr(Watchdog::WTCNT, 50);
    wr(Watchdog::WTCON, kEnable | kDiv32 | kInterrupt); // tick 32
    // Expiries at 1600 + k x 3200; the read comes before the scheduler got to four of them.
    sched.advance_to(1600 + 3 * 3200 + 40);
    EXPECT_EQ(rd(Watchdog::WTCNT), 99u); // one tick after the fourth reload
    EXPECT_EQ(wd.expiries(), 4u);
    EXPECT_FALSE(irqs.empty());
    EXPECT_EQ(sched.next_event(), 1600u + 4 * 3200);
}

TEST_F(WatchdogTest, FeedingWtcntPostponesTheReset) {
    // Fed every second at 8 MHz for a minute: never resets.
    for (uint64_t s = 1; s <= 60; ++s) {
        run_to(s * 8'000'000);
        wr(Watchdog::WTCNT, 0x8000);
    }
    EXPECT_TRUE(resets.empty());
    const uint64_t last_feed = 60 * 8'000'000;
    run_to(last_feed + kResetAt - 1);
    EXPECT_TRUE(resets.empty());
    run_to(last_feed + kResetAt);
    EXPECT_EQ(resets, std::vector<uint64_t>{last_feed + kResetAt});
}

TEST_F(WatchdogTest, EnablingDoesNotCopyWtdatIntoWtcnt) {
    wr(Watchdog::WTCON, 0);
    wr(Watchdog::WTDAT, 10);
    wr(Watchdog::WTCON, kEnable | kReset); // prescaler 0, /16
    EXPECT_EQ(rd(Watchdog::WTCNT), 0x8000u);
    run_to(0x8000 * 16 + 10 * 16);
    // 0x8000 ticks of 16 to the first reset, then WTDAT's 10.
    EXPECT_EQ(resets, (std::vector<uint64_t>{0x8000 * 16, 0x8000 * 16 + 10 * 16}));
}

TEST_F(WatchdogTest, TickIsPrescalerPlusOneTimesTheClockSelect) {
    struct Case {
        uint32_t wtcon;
        uint64_t tick; // by hand: (WTCON[15:8] + 1) x {16, 32, 64, 128}[WTCON[4:3]]
    };
    const Case cases[] = {
        {0x0021, 1 * 16},    {0x0129, 2 * 32},   {0x0A31, 11 * 64},
        {0xFF39, 256 * 128}, {0x8025, 129 * 16},
    };
    for (const auto &c : cases) {
        Scheduler s;
        GuestLog l;
        Watchdog w{s, l};
        std::vector<uint64_t> at;
        w.reset_request.listen([&](bool) { at.push_back(s.now()); });
        w.write(Watchdog::WTCON, 0, 4);
        w.write(Watchdog::WTCNT, 3, 4);
        w.write(Watchdog::WTCON, c.wtcon, 4);
        EXPECT_EQ(w.tick_cycles(), c.tick) << std::hex << "WTCON 0x" << c.wtcon;
        EXPECT_EQ(s.next_event(), 3 * c.tick) << std::hex << "WTCON 0x" << c.wtcon;
        s.advance_to(3 * c.tick);
        s.run_due();
        EXPECT_EQ(at, std::vector<uint64_t>{3 * c.tick}) << std::hex << "WTCON 0x" << c.wtcon;
    }
}

TEST_F(WatchdogTest, NewPrescalerWhileRunningTakesEffectFromTheWrite) {
    run_to(3000);                          // one tick of 2064 done, 936 cycles into the second
    wr(Watchdog::WTCON, kEnable | kReset); // prescaler 0, /16: tick 16
    EXPECT_EQ(rd(Watchdog::WTCNT), 0x7FFFu);
    run_to(3015);
    EXPECT_EQ(rd(Watchdog::WTCNT), 0x7FFFu);
    run_to(3016);
    EXPECT_EQ(rd(Watchdog::WTCNT), 0x7FFEu);
    run_to(3000 + 0x7FFF * 16);
    EXPECT_EQ(resets, std::vector<uint64_t>{3000 + 0x7FFF * 16});
}

TEST_F(WatchdogTest, BothInterruptAndResetAtOneExpiry) {
    wr(Watchdog::WTCON, 0x8000 | kEnable | kInterrupt | kReset);
    run_to(kResetAt);
    EXPECT_EQ(irqs, (std::vector<Irq>{{15, kResetAt}}));
    EXPECT_EQ(resets, std::vector<uint64_t>{kResetAt});
}

TEST_F(WatchdogTest, DisablingFreezesTheCountAndEnablingGoesOnFromIt) {
    wr(Watchdog::WTCON, 0);
    wr(Watchdog::WTCNT, 100);
    wr(Watchdog::WTCON, kEnable | kReset); // tick 16
    run_to(165);
    wr(Watchdog::WTCON, kReset);
    EXPECT_EQ(rd(Watchdog::WTCNT), 90u);
    run_to(10000);
    EXPECT_EQ(rd(Watchdog::WTCNT), 90u);
    wr(Watchdog::WTCON, kEnable | kReset);
    run_to(10015);
    EXPECT_EQ(rd(Watchdog::WTCNT), 90u);
    run_to(10016);
    EXPECT_EQ(rd(Watchdog::WTCNT), 89u);
    run_to(20000);
    EXPECT_EQ(resets, std::vector<uint64_t>{10000 + 90 * 16});
}

TEST_F(WatchdogTest, WtcntReadsBoundIdleSkippingToTheNextTick) {
    run_to(3000);
    EXPECT_EQ(sched.take_idle_horizon(), kResetAt);
    rd(Watchdog::WTCON);
    rd(Watchdog::WTDAT);
    EXPECT_EQ(sched.take_idle_horizon(), kResetAt);
    rd(Watchdog::WTCNT);
    EXPECT_EQ(sched.take_idle_horizon(), 2 * kResetTick); // ticks at 2064, 4128
    wr(Watchdog::WTCON, 0);
    rd(Watchdog::WTCNT);
    EXPECT_EQ(sched.take_idle_horizon(), kNever); // stopped: nothing is due at all
}

TEST_F(WatchdogTest, ResetFromTheHandlerStartsOverFromTheResetValues) {
    wd.reset_request.listen([this](bool) { wd.reset(); }); // after the fixture's record
    wr(Watchdog::WTDAT, 5);
    run_to(2 * kResetAt);
    // Without the chip reset the next would come 5 ticks later; with it, 0x8000 ticks later.
    EXPECT_EQ(resets, (std::vector<uint64_t>{kResetAt, 2 * kResetAt}));
    EXPECT_EQ(rd(Watchdog::WTDAT), 0x8000u);
}

TEST_F(WatchdogTest, ReservedBitsAndOffsetsAreLoggedNotFatal) {
    wr(Watchdog::WTCON, 0x40);
    EXPECT_TRUE(log.contains(
        "watchdog: 4-byte write of 0x00000040 to WTCON: reserved bits 0x00000040 set"));
    EXPECT_EQ(rd(Watchdog::WTCON), 0u);
    rd(0xC);
    EXPECT_TRUE(log.contains("unmodelled offset 0x0c"));
}

} // namespace
} // namespace vorn
