// Timers and delays on the board: timer 0's ranges and its periodic and one-shot
// interrupts, closing it, timer 3's stopwatch, delays and time-outs, and the calibrated
// busy waits measured in emulated time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/bsp_fixture.h"
#include "support/checked_board.h"

namespace vorn::testing {
namespace {

constexpr unsigned kTimerZeroSource = 13;
constexpr uint32_t kTimerZeroBit = 1u << kTimerZeroSource, kGlobalBit = 1u << 26;

class TimerDriverTest : public BspTest {
  protected:
    void SetUp() override { init_system(); }

    // Emulated seconds a call takes.
    double time_of(std::string_view function, std::initializer_list<uint32_t> args,
                   double timeout = 2.0) {
        // The difference includes the cost of the call itself, so tests of a zero delay allow a
        // few microseconds instead of expecting 0.
        const double before = board.seconds();
        call(function, args, timeout);
        return board.seconds() - before;
    }
};

TEST_F(TimerDriverTest, OpenTickPicksPrescalerDividerAndCountByRange) {
    struct Case {
        uint32_t tps, prescaler, divider_code, count;
    };
    // Count = numerator of the range / tps, truncated; numerators 40000, 400000, 4e6, 32e6.
    const Case cases[] = {
        {1, 0x31, 4, 40000},    {10, 0x31, 4, 4000},    {11, 0x04, 4, 36363},
        {100, 0x04, 4, 4000},   {101, 0x00, 3, 39603},  {1000, 0x00, 3, 4000},
        {1001, 0x00, 0, 31968}, {16000, 0x00, 0, 2000}, {65535, 0x00, 0, 488},
    };
    const uint32_t handler = install_counting_handler(kTimerZeroSource);
    for (const Case &c : cases) {
        write(reg::CLKCON, read(reg::CLKCON) & ~0x88u);
        call("timer0_open_tick", {handler, c.tps});
        EXPECT_EQ(read(reg::TCFG0) & 0xFF, c.prescaler) << "tps " << c.tps;
        EXPECT_EQ(read(reg::TCFG1) & 0xF, c.divider_code) << "tps " << c.tps;
        EXPECT_EQ(read(reg::TCNTB0), c.count) << "tps " << c.tps;
        EXPECT_EQ(read(reg::TCON) & 0xF, 0x9u) << "auto-reload and start";
        EXPECT_EQ(read(reg::CLKCON) & 0x88, 0x88u);
        EXPECT_EQ(read(reg::INTMSK) & (kTimerZeroBit | kGlobalBit), 0u);
        EXPECT_EQ(read(layout::vector_slot_of_source(kTimerZeroSource)), handler);
    }
}

TEST_F(TimerDriverTest, SixteenThousandTicksASecondReachTheHandler) {
    const uint32_t handler = install_counting_handler(kTimerZeroSource);
    call("timer0_open_tick", {handler, 16000});
    park_idle(board);
    board.run_for(0.5);
    // A period of TCNTB0 + 1 = 2001 ticks of 32 MHz.
    const double expected = 0.5 * 32e6 / 2001;
    EXPECT_NEAR(handler_calls(), expected, 2.0);
}

TEST_F(TimerDriverTest, OpenTickOfZeroRestartsWithTheSettingsItFinds) {
    const uint32_t handler = install_counting_handler(kTimerZeroSource);
    call("timer0_open_tick", {handler, 100});
    call("timer0_close");
    write(reg::TCNTB0, 4000); // close zeroed it; put the 100 tps count back by hand
    write(reg::I_ISPC, kTimerZeroBit);
    call("timer0_open_tick", {handler, 0});
    EXPECT_EQ(read(reg::TCFG0) & 0xFF, 0x04u);
    EXPECT_EQ(read(reg::TCFG1) & 0xF, 4u);
    EXPECT_EQ(read(reg::TCNTB0), 4000u);
    park_idle(board);
    board.run_for(1.0);
    EXPECT_NEAR(handler_calls(), 400000.0 / 4001, 1.0);
}

TEST_F(TimerDriverTest, OneShotInterruptsOnceAndIntervalKeepsGoing) {
    const uint32_t handler = install_counting_handler(kTimerZeroSource);
    call("timer0_open_ms", {handler, 500, 0});
    EXPECT_EQ(read(reg::TCNTB0), 5000u);
    EXPECT_EQ(read(reg::TCFG0) & 0xFF, 0xC7u);
    EXPECT_EQ(read(reg::TCON) & 0xF, 0x1u);
    park_idle(board);
    board.run_for(0.49);
    EXPECT_EQ(handler_calls(), 0u);
    board.run_for(0.02);
    EXPECT_EQ(handler_calls(), 1u);
    board.run_for(2.0);
    EXPECT_EQ(handler_calls(), 1u);

    call("timer0_open_ms", {handler, 500, 1});
    EXPECT_EQ(read(reg::TCON) & 0xF, 0x9u);
    write(counter_address(), 0);
    park_idle(board);
    board.run_for(2.02);
    EXPECT_EQ(handler_calls(), 4u);
}

// A timer 0 request left from before (a closed tick's last underflow) is cleared on opening:
// the one-shot's handler runs once, at its time, not at once.
TEST_F(TimerDriverTest, OpenDropsARequestRaisedBeforeIt) {
    board.raise_interrupt(kTimerZeroSource);
    ASSERT_NE(read(reg::INTPND) & kTimerZeroBit, 0u);
    const uint32_t handler = install_counting_handler(kTimerZeroSource);
    call("timer0_open_ms", {handler, 100, 0});
    park_idle(board);
    board.run_for(0.09);
    EXPECT_EQ(handler_calls(), 0u);
    board.run_for(0.02);
    EXPECT_EQ(handler_calls(), 1u);
    call("timer0_close");
}

TEST_F(TimerDriverTest, CloseStopsTimer0AndPutsTheDefaultHandlerBack) {
    const uint32_t handler = install_counting_handler(kTimerZeroSource);
    call("timer0_open_tick", {handler, 1000});
    park_idle(board);
    board.run_for(0.01);
    const uint32_t calls = handler_calls();
    EXPECT_GT(calls, 5u);
    call("timer0_close");
    EXPECT_EQ(read(reg::TCNTB0), 0u);
    EXPECT_EQ(read(reg::TCMPB0), 0u);
    EXPECT_EQ(read(reg::TCON) & 0xF, 0x0u);
    EXPECT_EQ(read(reg::INTMSK) & kTimerZeroBit, kTimerZeroBit);
    EXPECT_EQ(read(reg::INTMSK) & kGlobalBit, 0u);
    EXPECT_EQ(read(layout::vector_slot_of_source(kTimerZeroSource)), board.symbol("isr_TIMER0_dummy"));
    EXPECT_EQ(read(reg::CLKCON) & 0x8, 0x8u);
    park_idle(board);
    board.run_for(0.05);
    EXPECT_EQ(handler_calls(), calls);
}

TEST_F(TimerDriverTest, StopwatchCountsTenThousandTicksASecondAndSaturates) {
    call("timer3_start");
    EXPECT_LE(call("timer3_stop"), 2u);
    call("timer3_start");
    board.run_for(0.25);
    EXPECT_NEAR(double(call("timer3_stop")), 2500.0, 1.0);
    call("timer3_start");
    board.run_for(7.0); // beyond 6.5535 s the one-shot counter stays at 0
    // 7 s is 70000 ticks. A counter that reloaded would have wrapped to roughly 4464, so 65535
    // shows that it stopped at its end.
    EXPECT_EQ(call("timer3_stop"), 65535u);
}

TEST_F(TimerDriverTest, TimeoutExpiresAfterItsTicks) {
    struct Case {
        uint32_t n;
        double expires; // seconds
    };
    // 0 behaves as 1: one tick of 100 us.
    const Case cases[] = {{10, 0.001}, {1, 0.0001}, {0, 0.0001}, {5000, 0.5}};
    for (const Case &c : cases) {
        call("timer3_start_timeout", {c.n});
        EXPECT_EQ(call("timer3_timeout"), 0u) << c.n;
        // Looks shortly before and after the expiry. For 10 ticks that is 0.9 ms, still 0, then
        // 1.2 ms, now 1. The added 0.1 ms is a whole tick of slack, since 20 % of a single tick
        // would end only 10 us past it.
        board.run_for(c.expires * 0.9);
        EXPECT_EQ(call("timer3_timeout"), 0u) << c.n;
        board.run_for(c.expires * 0.2 + 0.0001);
        EXPECT_EQ(call("timer3_timeout"), 1u) << c.n;
    }
}

TEST_F(TimerDriverTest, HardwareDelaysLastTheirTime) {
    EXPECT_NEAR(time_of("timer3_delay_ms", {5}), 0.005, 0.0001);
    EXPECT_NEAR(time_of("timer3_delay_s", {1}), 1.0, 0.001);
    // 10 us is a tenth of a tick, so a delay of 0 has to return without waiting for the counter.
    EXPECT_LT(time_of("timer3_delay_ms", {0}), 1e-5);
    EXPECT_LT(time_of("timer3_delay_s", {0}), 1e-5);
}

TEST_F(TimerDriverTest, BusyWaitsReturnAtOnceUntilCalibrated) {
    // Set-up ran only sys_init. The loop counts come from timers_init, and until then they are 0
    // and the waits have nothing to count.
    EXPECT_EQ(global("loop_s"), 0u);
    EXPECT_LT(time_of("sw_delay_ms", {1000}), 1e-5);
    EXPECT_LT(time_of("sw_delay_s", {5}), 1e-5);
}

TEST_F(TimerDriverTest, CalibratedBusyWaitsLastTheTimeTheyName) {
    call("timers_init", {}, 2.0);
    EXPECT_GT(global("loop_s"), 0u);
    EXPECT_EQ(global("loop_ms"), global("loop_s") / 1000);
    EXPECT_NEAR(time_of("sw_delay_ms", {100}), 0.100, 0.100 * 0.03);
    EXPECT_NEAR(time_of("sw_delay_ms", {7}), 0.007, 0.007 * 0.03);
    // The longer time-out is needed because the wait itself lasts as long as the default limit of
    // 2 s.
    EXPECT_NEAR(time_of("sw_delay_s", {2}, 4.0), 2.0, 2.0 * 0.03);
    EXPECT_LT(time_of("sw_delay_ms", {0}), 1e-5);
    EXPECT_LT(time_of("sw_delay_s", {0}), 1e-5);
}

TEST_F(TimerDriverTest, InitZeroesAndStopsAllSixTimers) {
    const uint32_t handler = install_counting_handler(kTimerZeroSource);
    call("timer0_open_tick", {handler, 16000});
    call("timers_init", {}, 2.0);
    EXPECT_EQ(read(reg::TCON), 0u);
    EXPECT_EQ(read(reg::TCNTB0), 0u);
    for (unsigned t = 0; t < 6; ++t)
        EXPECT_FALSE(board.timers().running(t)) << "timer " << t;
    EXPECT_EQ(read(reg::TCNTO0), 0u);
}

// The calibrated delay runs ahead by whole turns of its loop: with ticks coming in at
// 16 kHz, each interrupt is taken at the same cycle and instruction as when every turn runs,
// and the delay ends with the same time, registers and stack.
class DelayRunAheadTest : public BspTest {};

// The largest number of instructions charged at once: a whole turn of a loop, or many.
struct LargestCharge : CycleObserver {
    int32_t instructions = 0;
    // The maximum tells which way a run went: a small value when each turn is executed, a large
    // one when turns are charged together.
    void charged(uint32_t, int32_t n, int64_t) override {
        instructions = std::max(instructions, n);
    }
};

TEST_F(DelayRunAheadTest, LeavesTheBoardAsRunningEveryTurnDoes) {
    struct Entry {
        uint64_t now, instructions;
        bool operator==(const Entry &o) const {
            return now == o.now && instructions == o.instructions;
        }
    };
    struct Outcome {
        std::vector<Entry> entries;
        uint64_t now, instructions;
        std::vector<uint32_t> regs, stack;
        int32_t largest_charge;
    };
    const auto delay = [this](Board &b, bool run_ahead) {
        b.cpu().set_idle_skipping(false); // the same start on both boards
        call_function(b, "sys_init");
        call_function(b, "timers_init", {}, 2.0);
        const uint32_t handler = install_counting_handler(kTimerZeroSource);
        if (&b != &board) { // the handler as the fixture's board has it
            uint32_t words[16];
            board.memory().read(handler, words, sizeof words);
            b.memory().write(handler, words, sizeof words);
            b.memory().write32(counter_address(), 0);
            b.cpu().forget_code();
        }
        call_function(b, "timer0_open_tick", {handler, 16000});
        Outcome out;
        b.execution().on_interrupt_entry = [&](int) {
            out.entries.push_back({b.now(), b.cpu().instructions()});
        };
        b.cpu().set_idle_skipping(run_ahead);
        LargestCharge largest;
        b.cpu().set_cycle_observer(&largest);
        call_function(b, "sw_delay_ms", {30});
        b.cpu().set_cycle_observer(nullptr);
        b.execution().on_interrupt_entry = nullptr;
        out.largest_charge = largest.instructions;
        out.now = b.now();
        out.instructions = b.cpu().instructions();
        for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r)
            out.regs.push_back(b.cpu().reg(r));
        const uint32_t sp = b.cpu().reg(UC_ARM_REG_SP);
        for (uint32_t a = sp - 64; a < sp; a += 4)
            out.stack.push_back(b.memory().read32(a));
        return out;
    };
    Board plain(checked_board(true, true));
    const Outcome every_turn = delay(plain, false);
    const Outcome ahead = delay(board, true);
    ASSERT_GT(every_turn.entries.size(), 400u); // 30 ms of ticks
    EXPECT_LE(every_turn.largest_charge, 10);   // the handler is the longest block
    EXPECT_GT(ahead.largest_charge, 6 * 100);   // many turns at once between two ticks
    EXPECT_EQ(ahead.entries, every_turn.entries);
    EXPECT_EQ(ahead.now, every_turn.now);
    EXPECT_EQ(ahead.instructions, every_turn.instructions);
    EXPECT_EQ(ahead.regs, every_turn.regs);
    EXPECT_EQ(ahead.stack, every_turn.stack);
    EXPECT_EQ(handler_calls(), every_turn.entries.size());
}

} // namespace
} // namespace vorn::testing
