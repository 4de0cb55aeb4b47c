// The PWM timers alone, on their own scheduler: tick rates, one-shot and auto-reload runs,
// the live count read lazily, manual update, stop, the clock gate and idle skipping bounds.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "board/chip/timers.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"

namespace vorn {
namespace {

// TCON field bits of each timer, from the control bit table.
constexpr uint32_t kStart[6] = {1u << 0, 1u << 8, 1u << 12, 1u << 16, 1u << 20, 1u << 24};
constexpr uint32_t kManual[6] = {1u << 1, 1u << 9, 1u << 13, 1u << 17, 1u << 21, 1u << 25};
constexpr uint32_t kReload[6] = {1u << 3, 1u << 11, 1u << 15, 1u << 19, 1u << 23, 1u << 26};
constexpr uint32_t kTcntb[6] = {0x0C, 0x18, 0x24, 0x30, 0x3C, 0x48};
constexpr uint32_t kTcmpb[5] = {0x10, 0x1C, 0x28, 0x34, 0x40};
constexpr uint32_t kTcnto[6] = {0x14, 0x20, 0x2C, 0x38, 0x44, 0x4C};

struct Irq {
    unsigned source;
    uint64_t cycle;
    bool operator==(const Irq &o) const { return source == o.source && cycle == o.cycle; }
};

class TimersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        timers.irq.listen([this](unsigned s) { irqs.push_back({s, sched.now()}); });
    }
    uint32_t rd(uint32_t offset) { return timers.read(offset, 4); }
    void wr(uint32_t offset, uint32_t value) { timers.write(offset, value, 4); }
    // Moves time on to `cycle`, running each event when it falls due.
    void run_to(uint64_t cycle) {
        while (sched.next_event() <= cycle) {
            sched.advance_to(sched.next_event());
            sched.run_due();
        }
        sched.advance_to(cycle);
    }
    // Load the buffer, then start: the firmware's two TCON writes, other timers' bits kept.
    void load_and_start(unsigned t, uint16_t count, bool reload) {
        wr(kTcntb[t], count);
        const uint32_t others = rd(Timers::TCON) & ~(kStart[t] | kManual[t] | kReload[t]);
        const uint32_t r = reload ? kReload[t] : 0;
        wr(Timers::TCON, others | kManual[t] | r);
        wr(Timers::TCON, others | kStart[t] | r);
    }

    Scheduler sched;
    GuestLog log;
    Timers timers{sched, log};
    std::vector<Irq> irqs;
};

TEST_F(TimersTest, RegistersResetToZeroAndNothingRuns) {
    for (uint32_t off = 0; off <= Timers::TCNTO5; off += 4)
        EXPECT_EQ(rd(off), 0u) << std::hex << "offset 0x" << off;
    for (unsigned t = 0; t < 6; ++t)
        EXPECT_FALSE(timers.running(t));
    EXPECT_EQ(sched.next_event(), kNever);
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(TimersTest, FirstZeroEventComesAfterCountTicksOfPrescalerTimesDivider) {
    struct Case {
        unsigned timer;
        uint32_t tcfg0, tcfg1;
        uint16_t count;
        uint64_t tick, zero_after; // worked out by hand: (p + 1) x divider, count x tick
    };
    const Case cases[] = {
        {0, 0x00000000, 0x00000000, 2000, 1 * 2, 4000},
        {1, 0x00000003, 0x00000010, 100, 4 * 4, 1600}, // p0 3, MUX1 /4
        {0, 0x00000001, 0x00000007, 10, 2 * 32, 640},  // MUX0 01xx: /32
        {2, 0x00000900, 0x00000200, 7, 10 * 8, 560},   // p1 9, MUX2 /8
        {3, 0x0000FF00, 0x00004000, 0xFFFF, 256 * 32, 536862720ull},
        {4, 0x00010000, 0x00030000, 1, 2 * 16, 32},      // p2 1, MUX4 /16
        {5, 0x007F0000, 0x00000000, 50, 128 * 2, 12800}, // p2 127, MUX5 /2
        {1, 0x00FF0000, 0x00000000, 3, 1 * 2, 6},        // p2 does not reach timer 1
    };
    for (const auto &c : cases) {
        Scheduler s;
        GuestLog l;
        Timers tm{s, l};
        std::vector<Irq> got;
        tm.irq.listen([&](unsigned src) { got.push_back({src, s.now()}); });
        s.advance_to(1000);
        tm.write(Timers::TCFG0, c.tcfg0, 4);
        tm.write(Timers::TCFG1, c.tcfg1, 4);
        tm.write(kTcntb[c.timer], c.count, 4);
        tm.write(Timers::TCON, kManual[c.timer], 4);
        tm.write(Timers::TCON, kStart[c.timer], 4);
        EXPECT_EQ(tm.tick_cycles(c.timer), c.tick) << "timer " << c.timer;
        EXPECT_EQ(s.next_event(), 1000 + c.zero_after) << "timer " << c.timer;
        s.advance_to(1000 + c.zero_after);
        s.run_due();
        ASSERT_EQ(got.size(), 1u) << "timer " << c.timer;
        EXPECT_EQ(got[0], (Irq{13 - c.timer, 1000 + c.zero_after})) << "timer " << c.timer;
    }
}

TEST_F(TimersTest, AutoReloadRepeatsTheZeroEventEveryTcntbPlusOneTicksOnEveryTimer) {
    // Tick 2 (no prescaler, /2), TCNTB 2000: the first zero 2000 ticks after the start,
    // then every 2001 ticks = 4002 cycles.
    for (unsigned t = 0; t < 6; ++t) {
        Scheduler s;
        GuestLog l;
        Timers tm{s, l};
        std::vector<Irq> got;
        tm.irq.listen([&](unsigned src) { got.push_back({src, s.now()}); });
        tm.write(kTcntb[t], 2000, 4);
        tm.write(Timers::TCON, kManual[t] | kReload[t], 4);
        tm.write(Timers::TCON, kStart[t] | kReload[t], 4);
        while (s.next_event() <= 4000 + 3 * 4002) {
            s.advance_to(s.next_event());
            s.run_due();
        }
        const std::vector<Irq> want{
            {13 - t, 4000}, {13 - t, 8002}, {13 - t, 12004}, {13 - t, 16006}};
        EXPECT_EQ(got, want) << "timer " << t;
        EXPECT_EQ(tm.zero_events(t), 4u) << "timer " << t;
        EXPECT_TRUE(tm.running(t)) << "timer " << t;
    }
}

TEST_F(TimersTest, TheFirmwaresTimer0SettingInterruptsEvery4002Cycles) {
    wr(Timers::TCFG0, 0);
    wr(Timers::TCFG1, 0);
    wr(Timers::TCNTB0, 2000);
    wr(Timers::TCON, 0xA); // auto-reload, manual update
    wr(Timers::TCON, 0x9); // auto-reload, start
    run_to(4000);
    ASSERT_EQ(irqs.size(), 1u);
    for (uint64_t n = 1; n <= 10; ++n) {
        run_to(4000 + n * 4002 - 1);
        EXPECT_EQ(irqs.size(), n);
        run_to(4000 + n * 4002);
        EXPECT_EQ(irqs.size(), n + 1);
    }
}

TEST_F(TimersTest, CountAroundAnAutoReload) {
    load_and_start(0, 2000, true); // tick 2
    struct Probe {
        uint64_t cycle;
        uint16_t count;
    };
    const Probe probes[] = {
        {3999, 1},               // tick 1999 was at 3998
        {4000, 0},               // the zero event
        {4001, 0},               // 0 until the reload tick
        {4002, 2000},            // TCNTB reloaded
        {4004, 1999}, {8001, 1}, // tick 1999 after the reload: 4002 + 3998 = 8000
        {8002, 0},
    };
    for (const auto &p : probes) {
        run_to(p.cycle);
        EXPECT_EQ(rd(Timers::TCNTO0), p.count) << "cycle " << p.cycle;
    }
}

TEST_F(TimersTest, NewTcntbWhileRunningSetsTheNextPeriod) {
    load_and_start(0, 2000, true); // tick 2, first zero at 4000, reload at 4002
    run_to(3000);
    wr(Timers::TCNTB0, 10);
    EXPECT_EQ(rd(Timers::TCNTO0), 500u); // the running count is not touched: 2000 - 1500
    EXPECT_EQ(rd(Timers::TCNTB0), 10u);
    run_to(4010);
    wr(Timers::TCNTB0, 10); // rewritten four ticks after the reload at 4002: 10 - 4
    EXPECT_EQ(rd(Timers::TCNTO0), 6u);
    run_to(4100);
    // Reload at 4002 takes 10: zeros at 4002 + 10 x 2 = 4022, then every 11 x 2 = 22.
    const std::vector<Irq> want{{13, 4000}, {13, 4022}, {13, 4044}, {13, 4066}, {13, 4088}};
    EXPECT_EQ(irqs, want);
}

TEST_F(TimersTest, OneShotStopsAtZeroAndStaysThere) {
    // The firmware's timer 3 use: TCNTB3 = 0xFFFF, manual update, then start one-shot.
    wr(Timers::TCNTB3, 0xFFFF);
    wr(Timers::TCON, 0x2u << 16);
    EXPECT_EQ(rd(Timers::TCNTO3), 0xFFFFu); // loaded, not counting
    EXPECT_FALSE(timers.running(3));
    wr(Timers::TCON, 0x1u << 16);
    EXPECT_TRUE(timers.running(3));
    // Tick 2: 0xFFFF x 2 = 131070 cycles to the zero.
    run_to(131069);
    EXPECT_EQ(rd(Timers::TCNTO3), 1u);
    EXPECT_TRUE(irqs.empty());
    run_to(131070);
    EXPECT_EQ(irqs, (std::vector<Irq>{{10, 131070}}));
    run_to(10'000'000);
    EXPECT_EQ(rd(Timers::TCNTO3), 0u);
    EXPECT_FALSE(timers.running(3));
    EXPECT_EQ(timers.zero_events(3), 1u);
    EXPECT_EQ(sched.next_event(), kNever);
    EXPECT_EQ(rd(Timers::TCON), 0x1u << 16); // the start bit reads as written
}

TEST_F(TimersTest, RestartAfterAOneShotNeedsAnUpdatedCount) {
    load_and_start(2, 5, false); // tick 2, zero at 10
    run_to(100);
    ASSERT_EQ(irqs.size(), 1u);
    // Start again without an update: the count is 0, nothing happens.
    wr(Timers::TCON, 0);
    wr(Timers::TCON, kStart[2]);
    EXPECT_FALSE(timers.running(2));
    EXPECT_EQ(sched.next_event(), kNever);
    // With the update it runs 5 ticks again.
    wr(Timers::TCON, kManual[2]);
    wr(Timers::TCON, kStart[2]);
    run_to(1000);
    EXPECT_EQ(irqs, (std::vector<Irq>{{11, 10}, {11, 110}}));
}

TEST_F(TimersTest, TcntoIsComputedAtTheCycleOfTheRead) {
    wr(Timers::TCFG0, 4);    // prescaler 0 = 4
    wr(Timers::TCFG1, 0x10); // MUX1 /4: tick 5 x 4 = 20
    wr(Timers::TCMPB1, 123);
    sched.advance_to(100);
    load_and_start(1, 1000, false);
    struct Probe {
        uint64_t cycle;
        uint16_t count;
    };
    const Probe probes[] = {
        {100, 1000}, {119, 1000}, {120, 999},
        {139, 999},  {140, 998},  {10100, 500}, // 100 + 500 x 20
        {20099, 1},                             // the last cycle before 100 + 1000 x 20
    };
    for (const auto &p : probes) {
        sched.advance_to(p.cycle); // no events run: the value comes from the cycle alone
        EXPECT_EQ(rd(Timers::TCNTO1), p.count) << "cycle " << p.cycle;
        EXPECT_EQ(timers.count(1), p.count) << "cycle " << p.cycle;
    }
    EXPECT_EQ(rd(Timers::TCNTB1), 1000u);
    EXPECT_EQ(rd(Timers::TCMPB1), 123u);
}

TEST_F(TimersTest, ZeroEventsOverdueAtAReadAreTakenThen) {
    load_and_start(0, 2000, true); // zeros at 4000 + k x 4002
    // A read before the scheduler got to the events: they are counted, the phase kept.
    sched.advance_to(4000 + 3 * 4002 + 1);
    EXPECT_EQ(rd(Timers::TCNTO0), 0u); // one cycle after a zero
    EXPECT_EQ(timers.zero_events(0), 4u);
    EXPECT_FALSE(irqs.empty());
    EXPECT_EQ(sched.next_event(), 4000u + 4 * 4002);
}

TEST_F(TimersTest, ManualUpdateWhileRunningLoadsTheCounterAtOnce) {
    load_and_start(0, 100, true); // tick 2
    run_to(50);
    wr(Timers::TCNTB0, 40);
    EXPECT_EQ(rd(Timers::TCNTO0), 75u); // buffer written, counter unchanged: 100 - 25
    run_to(60);
    wr(Timers::TCON, kManual[0] | kStart[0] | kReload[0]);
    EXPECT_EQ(rd(Timers::TCNTO0), 40u);
    run_to(62);
    EXPECT_EQ(rd(Timers::TCNTO0), 39u);
    wr(Timers::TCON, kStart[0] | kReload[0]);
    run_to(140);
    EXPECT_EQ(irqs, (std::vector<Irq>{{13, 140}})); // 60 + 40 x 2
}

TEST_F(TimersTest, StopFreezesTheCountAndStartResumesFromIt) {
    load_and_start(2, 1000, false); // tick 2
    run_to(301);
    wr(Timers::TCON, 0);
    EXPECT_EQ(rd(Timers::TCNTO2), 850u); // 1000 - 150
    EXPECT_FALSE(timers.running(2));
    EXPECT_EQ(sched.next_event(), kNever);
    run_to(10000);
    EXPECT_EQ(rd(Timers::TCNTO2), 850u);
    wr(Timers::TCON, kStart[2]);
    run_to(10001);
    EXPECT_EQ(rd(Timers::TCNTO2), 850u);
    run_to(10002);
    EXPECT_EQ(rd(Timers::TCNTO2), 849u);
    run_to(20000);
    EXPECT_EQ(irqs, (std::vector<Irq>{{11, 11700}})); // 10000 + 850 x 2
}

TEST_F(TimersTest, ClockGateFreezesEveryCounterMidTick) {
    wr(Timers::TCFG0, 1); // prescaler 0 = 1, /2: tick 4
    load_and_start(0, 100, false);
    run_to(10); // two ticks, and 2 cycles into the third
    timers.set_clock_enabled(false);
    EXPECT_EQ(timers.count(0), 98u);
    EXPECT_FALSE(timers.running(0));
    EXPECT_EQ(sched.next_event(), kNever);
    run_to(1000);
    EXPECT_EQ(rd(Timers::TCNTO0), 98u); // the read still works
    EXPECT_TRUE(log.contains("gated"));
    timers.set_clock_enabled(true);
    run_to(1001);
    EXPECT_EQ(timers.count(0), 98u);
    run_to(1002); // the rest of the interrupted tick
    EXPECT_EQ(timers.count(0), 97u);
    run_to(2000);
    // 100 ticks of 4 cycles with 990 cycles gated out.
    EXPECT_EQ(irqs, (std::vector<Irq>{{13, 400 + 990}}));
}

TEST_F(TimersTest, NewDividerWhileRunningTakesEffectFromTheWrite) {
    load_and_start(0, 1000, false); // tick 2
    run_to(101);
    wr(Timers::TCFG1, 3); // MUX0 /16
    EXPECT_EQ(timers.tick_cycles(0), 16u);
    EXPECT_EQ(rd(Timers::TCNTO0), 950u);
    run_to(116);
    EXPECT_EQ(rd(Timers::TCNTO0), 950u);
    run_to(117);
    EXPECT_EQ(rd(Timers::TCNTO0), 949u);
    run_to(20000);
    EXPECT_EQ(irqs, (std::vector<Irq>{{13, 101 + 950 * 16}}));
}

TEST_F(TimersTest, TcntoReadsBoundIdleSkippingToTheNextTick) {
    wr(Timers::TCFG0, 4);
    wr(Timers::TCFG1, 0x10); // timer 1 tick 20
    load_and_start(1, 1000, false);
    wr(Timers::TCNTB2, 7); // timer 2 loaded but stopped
    wr(Timers::TCON, kStart[1] | kManual[2]);
    sched.advance_to(125);
    const uint64_t zero = 20000; // the deadline: 1000 ticks of 20
    EXPECT_EQ(sched.take_idle_horizon(), zero);
    rd(Timers::TCNTO2);
    rd(Timers::TCNTB1);
    EXPECT_EQ(sched.take_idle_horizon(), zero); // nothing read that changes with time
    rd(Timers::TCNTO1);
    EXPECT_EQ(sched.take_idle_horizon(), 140u); // ticks at 20, 40, .., 120, 140
    EXPECT_EQ(sched.take_idle_horizon(), zero); // each read bounds one skip
}

TEST_F(TimersTest, ManualUpdateOfAllSixThenTconZeroLoadsThemStopped) {
    for (unsigned t = 0; t < 6; ++t)
        wr(kTcntb[t], 1000 + 111 * t);
    wr(Timers::TCON, 0x2222202);
    wr(Timers::TCON, 0);
    run_to(1'000'000);
    for (unsigned t = 0; t < 6; ++t) {
        EXPECT_EQ(rd(kTcnto[t]), 1000 + 111 * t) << "timer " << t;
        EXPECT_FALSE(timers.running(t)) << "timer " << t;
    }
    EXPECT_EQ(sched.next_event(), kNever);
    EXPECT_TRUE(irqs.empty());
}

TEST_F(TimersTest, BuffersReadBackWhatWasWrittenAndTimer5HasNoCompare) {
    for (unsigned t = 0; t < 5; ++t) {
        wr(kTcntb[t], 0x1000 + t);
        wr(kTcmpb[t], 0x2000 + t);
    }
    wr(Timers::TCNTB5, 0x1005);
    for (unsigned t = 0; t < 5; ++t) {
        EXPECT_EQ(rd(kTcntb[t]), 0x1000u + t);
        EXPECT_EQ(rd(kTcmpb[t]), 0x2000u + t);
    }
    EXPECT_EQ(rd(Timers::TCNTB5), 0x1005u);
    EXPECT_EQ(rd(Timers::TCNTO5), 0u); // not loaded yet
    wr(Timers::TCNTO5, 0x1234);        // read-only
    EXPECT_EQ(rd(Timers::TCNTO5), 0u);
    EXPECT_EQ(rd(Timers::TCNTB5), 0x1005u);
}

TEST_F(TimersTest, DmaSelectedTimerCountsButRaisesNoInterrupt) {
    wr(Timers::TCFG1, 1u << 24); // DMA mode: timer 0
    load_and_start(0, 10, true);
    load_and_start(1, 10, false);
    run_to(100);
    EXPECT_EQ(timers.zero_events(0), 4u); // 20, 42, 64, 86
    EXPECT_EQ(irqs, (std::vector<Irq>{{12, 20}}));
    EXPECT_TRUE(log.contains("DMA"));
}

TEST_F(TimersTest, ExternalClockInputLeavesTimer4Standing) {
    wr(Timers::TCFG1, 4u << 16); // MUX4 01xx: TCLK pin
    load_and_start(4, 10, false);
    run_to(1'000'000);
    EXPECT_FALSE(timers.running(4));
    EXPECT_EQ(rd(Timers::TCNTO4), 10u);
    EXPECT_TRUE(irqs.empty());
    EXPECT_TRUE(log.contains("external clock"));
    // Back to /2: it counts from there.
    wr(Timers::TCFG1, 0);
    run_to(1'000'000 + 20);
    EXPECT_EQ(irqs, (std::vector<Irq>{{9, 1'000'000 + 20}}));
}

TEST_F(TimersTest, UnmodelledFeaturesAreLoggedNotFatal) {
    struct Case {
        uint32_t offset, value;
        const char *fragment;
    };
    const Case cases[] = {
        {Timers::TCON, 1u << 4, "timers: TCON: dead zone (bit 4) set to 1: not modelled"},
        {Timers::TCON, 1u << 28,
         "timers: 4-byte write of 0x10000000 to TCON: reserved bits 0x10000000 set"},
        {Timers::TCFG1, 7u << 24, "timers: TCFG1: DMA mode (bits 27:24) set to 7: not modelled"},
        {Timers::TCFG1, 8u << 8, "timers: TCFG1: MUX2 (bits 11:8) set to 8: not modelled"},
        {Timers::TCFG1, 4u << 16, "timers: TCFG1: MUX4 (bits 19:16) set to 4: not modelled"},
        {0x50, 1, "timers: 4-byte write of 0x00000001 to unmodelled offset 0x50"},
    };
    for (const auto &c : cases) {
        Scheduler s;
        GuestLog l;
        Timers tm{s, l};
        tm.write(c.offset, c.value, 4);
        EXPECT_TRUE(l.contains(c.fragment)) << c.fragment;
    }
}

} // namespace
} // namespace vorn
