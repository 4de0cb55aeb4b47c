// The board's debug target on the real image: breakpoints in the tick's handler hit with the
// timer running, steps, registers and globals read, and emulated time standing still while the
// debugger holds the CPU.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "board/bring_up.h"
#include "board/debug/board_debug_target.h"

namespace vorn {
namespace {

using Stop = DebugTarget::Stop;
constexpr unsigned kSp = 13, kLr = 14, kPc = DebugTarget::kPc, kCpsr = DebugTarget::kCpsr;
constexpr uint32_t kTicksPerStep = 2000;                     // the tick counts down from 1999
constexpr uint64_t kTickPeriod = bring_up::kTickPeriod64MHz; // cycles
constexpr uint32_t kIISFIF = 0x01D18010, kURXH0 = 0x01D00024;

const auto kDebugNeverInterrupted = [] { return false; };

class BoardDebugTargetTest : public ::testing::Test {
  protected:
    BoardDebugTargetTest() : board({VORN_ELF, false, false, false}), target(board) {
        bring_up::boot(board);
        isr = bring_up::firmware(board).isr_timer0;
        ticks = bring_up::firmware(board).ticks;
    }

    uint16_t read_ticks() {
        uint16_t v = 0;
        EXPECT_TRUE(target.read_memory(ticks, reinterpret_cast<uint8_t *>(&v), 2));
        return v;
    }

    Board board;
    BoardDebugTarget target;
    uint32_t isr = 0, ticks = 0;
};

TEST_F(BoardDebugTargetTest, BreakpointInTheTickHandlerHitsOnEveryTick) {
    target.set_breakpoint(isr, true);
    ASSERT_EQ(target.resume(kDebugNeverInterrupted), Stop::Breakpoint);
    EXPECT_EQ(target.reg(kPc), isr);
    EXPECT_EQ(target.reg(kCpsr) & Cpu::kModeMask, Cpu::kModeIrq);
    // The registers are the IRQ mode's own: its stack, and LR pointing past the interrupted
    // instruction of the main flow, which runs in SVC mode.
    EXPECT_EQ(target.reg(kSp), board.cpu().reg(UC_ARM_REG_SP));
    EXPECT_EQ(board.cpu().reg(UC_ARM_REG_SPSR) & Cpu::kModeMask, Cpu::kModeSvc);
    const uint32_t lr = target.reg(kLr);
    const uint16_t first = read_ticks();
    ASSERT_LT(first, kTicksPerStep);
    const uint64_t hit_at = board.now(), taken = board.interrupts_taken();

    // Halted: looking around and waiting move nothing.
    std::vector<uint8_t> code(64);
    EXPECT_TRUE(target.read_memory(isr, code.data(), 64));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (unsigned r = 0; r < DebugTarget::kRegisterCount; ++r)
        target.reg(r);
    EXPECT_EQ(board.now(), hit_at);

    // `sub lr, lr, #4` is the handler's first instruction; a step runs it and costs its cycles.
    const uint64_t instructions = board.cpu().instructions();
    EXPECT_EQ(target.step(), Stop::Step);
    EXPECT_EQ(target.reg(kPc), isr + 4);
    EXPECT_EQ(target.reg(kLr), lr - 4);
    EXPECT_EQ(board.cpu().instructions(), instructions + 1);
    EXPECT_EQ(board.now(), hit_at + board.cpu().cost().cycles_per_instruction(isr));

    // The next hit is the next tick: one period on, one interrupt more, the count one down.
    ASSERT_EQ(target.resume(kDebugNeverInterrupted), Stop::Breakpoint);
    EXPECT_EQ(target.reg(kPc), isr);
    EXPECT_EQ(board.interrupts_taken(), taken + 1);
    EXPECT_NEAR(double(board.now() - hit_at), double(kTickPeriod), 100.0);
    EXPECT_EQ(read_ticks(), (first + kTicksPerStep - 1) % kTicksPerStep);

    // Without the breakpoint the firmware runs until the debugger asks it to stop.
    target.set_breakpoint(isr, false);
    int polls = 0;
    EXPECT_EQ(target.resume([&] { return ++polls == 20; }), Stop::Interrupted);
    EXPECT_GE(board.interrupts_taken(), taken + 1 + 15);
    EXPECT_FALSE(board.fault());
}

TEST_F(BoardDebugTargetTest, RegistersAndMemoryWritesReachTheFirmware) {
    target.set_breakpoint(isr, true);
    ASSERT_EQ(target.resume(kDebugNeverInterrupted), Stop::Breakpoint);
    // The tick counter set from the debugger is what the handler counts down from.
    const uint16_t value = 1234;
    ASSERT_TRUE(target.write_memory(ticks, reinterpret_cast<const uint8_t *>(&value), 2));
    ASSERT_EQ(target.resume(kDebugNeverInterrupted), Stop::Breakpoint);
    EXPECT_EQ(read_ticks(), 1233);
    // A register written is the CPU's.
    target.set_reg(5, 0xCAFE0005);
    EXPECT_EQ(board.cpu().reg(UC_ARM_REG_R5), 0xCAFE0005u);
}

TEST_F(BoardDebugTargetTest, RegisterBlocksAreRefusedWithoutSideEffects) {
    // Type a byte: UART0's receiver holds it until the firmware reads URXH0.
    board.console().type("k");
    board.run_for(0.002);
    const size_t held = board.uart0().input_pending();
    ASSERT_GT(held, 0u);
    struct Case {
        uint32_t address;
        uint32_t size;
        bool readable;
    };
    for (const Case &c : {Case{kURXH0, 1, false}, Case{kIISFIF, 4, false},
                          Case{layout::kSdramBase, 4, true}, Case{layout::kRomBase, 4, true},
                          Case{layout::kSramBase, 4, true}, Case{0x02000000, 4, false}}) {
        uint8_t bytes[4];
        EXPECT_EQ(target.read_memory(c.address, bytes, c.size), c.readable)
            << std::hex << c.address;
        EXPECT_EQ(target.write_memory(c.address, bytes, c.size), c.readable)
            << std::hex << c.address;
    }
    EXPECT_EQ(board.uart0().input_pending(), held);
}

// Stops at breakpoints, mid-block ones too, and the steps past them leave emulated time and
// the instruction count as a run without a debugger has them at the same tick.
TEST_F(BoardDebugTargetTest, BreakpointsLeaveTimeAsItWouldBe) {
    constexpr int kHits = 5;
    struct Entry {
        uint64_t now, instructions;
    };
    Board plain({VORN_ELF, false, false, false});
    bring_up::boot(plain);
    // Skipped turns of a busy loop are not counted as instructions, and how many turns run
    // before the skip depends on where runs begin: count every one on both boards.
    plain.cpu().set_idle_skipping(false);
    board.cpu().set_idle_skipping(false);
    std::vector<Entry> expected;
    plain.execution().interrupt_entries.listen([&](int) {
        if (plain.cpu().pc() == isr && expected.size() < kHits)
            expected.push_back({plain.now(), plain.cpu().instructions()});
    });
    plain.run_until([&] { return expected.size() == kHits; }, 1.0, 4000);
    ASSERT_EQ(expected.size(), size_t(kHits));

    // Boot ran the same way on both boards up to here.
    ASSERT_LT(board.now(), expected[0].now);
    const uint32_t mid_block = isr + 12; // the handler's first block ends at isr + 0x18
    target.set_breakpoint(isr, true);
    target.set_breakpoint(mid_block, true);
    for (int i = 0; i < kHits; ++i) {
        ASSERT_EQ(target.resume(kDebugNeverInterrupted), Stop::Breakpoint);
        ASSERT_EQ(target.reg(kPc), isr);
        EXPECT_EQ(board.now(), expected[size_t(i)].now) << "hit " << i;
        EXPECT_EQ(board.cpu().instructions(), expected[size_t(i)].instructions) << "hit " << i;
        ASSERT_EQ(target.resume(kDebugNeverInterrupted), Stop::Breakpoint);
        ASSERT_EQ(target.reg(kPc), mid_block);
        if (i % 2) {
            EXPECT_EQ(target.step(), Stop::Step);
        }
    }
}

// The process's resident memory, in KB, from the kernel's own count.
long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A debug session continues over a breakpoint and steps again and again: the engine must not
// flush its translations for it, since a flush touches its whole code buffer (a gigabyte).
TEST_F(BoardDebugTargetTest, ContinuesOverABreakpointKeepMemoryFlat) {
    target.set_breakpoint(isr, true);
    // Up to the first hit the firmware's code is translated once, as in any run.
    ASSERT_EQ(target.resume(kDebugNeverInterrupted), Stop::Breakpoint);
    const long before = resident_kb();
    ASSERT_GT(before, 0) << "no VmRSS in /proc/self/status";
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(target.resume(kDebugNeverInterrupted), Stop::Breakpoint) << "continue " << i;
        if (i % 4 == 0) {
            ASSERT_EQ(target.step(), Stop::Step) << "step " << i;
        }
    }
    EXPECT_LT(resident_kb() - before, 64 * 1024) << "KB grown over 200 continues";
}

// Steps stay in the code being stepped: the ticks that come meanwhile run through, unless a
// breakpoint in the handler stops there.
TEST_F(BoardDebugTargetTest, StepsRunInterruptsThrough) {
    int through = 0;
    for (int i = 0; i < 3000; ++i) {
        const uint64_t taken = board.interrupts_taken(), done = board.cpu().instructions();
        ASSERT_EQ(target.step(), Stop::Step);
        ASSERT_EQ(target.reg(kCpsr) & Cpu::kModeMask, Cpu::kModeSvc) << "step " << i;
        if (board.interrupts_taken() == taken)
            ASSERT_EQ(board.cpu().instructions(), done + 1) << "step " << i;
        else
            ++through;
    }
    EXPECT_GT(through, 2);
    target.set_breakpoint(isr, true);
    Stop why = Stop::Step;
    for (int i = 0; i < 5000 && why == Stop::Step; ++i)
        why = target.step();
    EXPECT_EQ(why, Stop::Breakpoint);
    EXPECT_EQ(target.reg(kPc), isr);
}

// A breakpoint that is never reached changes nothing, however the run is cut into slices:
// the engine must resume each slice where the last one stopped.
TEST(BoardBreakpointTest, ABreakpointNotReachedChangesNothing) {
    Board plain({VORN_ELF, false, false, false});
    Board watched({VORN_ELF, false, false, false});
    watched.cpu().set_breakpoint(bring_up::firmware(watched).fatalerror, true);
    for (int slice = 0; slice < 80; ++slice) {
        ASSERT_EQ(plain.run_for(0.01), RunResult::Completed);
        ASSERT_EQ(watched.run_for(0.01), RunResult::Completed);
        ASSERT_EQ(watched.cpu().pc(), plain.cpu().pc()) << "slice " << slice;
        ASSERT_EQ(watched.cpu().instructions(), plain.cpu().instructions()) << "slice " << slice;
        ASSERT_EQ(watched.interrupts_taken(), plain.interrupts_taken()) << "slice " << slice;
    }
}

} // namespace
} // namespace vorn
