// The board's debug target on the real image: breakpoints in the tick's handler hit with the
// timer running, steps, registers and globals read, and emulated time standing still while the
// debugger holds the CPU.
#include <gtest/gtest.h>

#include <algorithm>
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

// UART0's registers as the data sheet places them, and the bit UTRSTAT sets while a byte waits.
constexpr uint32_t kULCON0 = 0x01D00000, kUTRSTAT0 = 0x01D00010, kUTXH0 = 0x01D00020;
constexpr uint32_t kReceiveDataReady = 1u << 0;

uint32_t debug_word(BoardDebugTarget &target, uint32_t address) {
    uint8_t b[4] = {};
    EXPECT_TRUE(target.read_memory(address, b, 4)) << std::hex << address;
    return uint32_t(b[0]) | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
}

// The debugger reads what the CPU would, without the read's effects: the byte typed is still
// in UART0's FIFO after any number of peeks, the IIS's receive FIFO keeps its level, and
// nothing reaches the guest log. The same reads by the bus do both, so the checks would see a
// peek that behaved as a read.
TEST_F(BoardDebugTargetTest, RegisterReadsSeeValuesWithoutSideEffects) {
    board.console().type("k");
    board.run_for(0.002);
    ASSERT_EQ(board.uart0().input_pending(), 1u);
    const unsigned samples = board.iis().rx_count();
    for (int look = 0; look < 3; ++look) {
        uint8_t byte = 0;
        ASSERT_TRUE(target.read_memory(kURXH0, &byte, 1));
        EXPECT_EQ(byte, 'k');
        EXPECT_EQ(debug_word(target, kUTRSTAT0) & kReceiveDataReady, kReceiveDataReady);
        uint8_t sample[2];
        EXPECT_TRUE(target.read_memory(kIISFIF, sample, 2));
    }
    EXPECT_EQ(board.uart0().input_pending(), 1u);
    EXPECT_EQ(board.iis().rx_count(), samples);

    // The bus's read pops the byte; then the receiver is empty, which a read reports and a
    // peek does not.
    EXPECT_EQ(board.memory().read8(kURXH0), 'k');
    EXPECT_EQ(board.uart0().input_pending(), 0u);
    EXPECT_EQ(debug_word(target, kUTRSTAT0) & kReceiveDataReady, 0u);
    const size_t reports = board.log().messages().size();
    uint8_t byte = 0xAA;
    EXPECT_TRUE(target.read_memory(kURXH0, &byte, 1));
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(board.log().messages().size(), reports);
    board.memory().read8(kURXH0);
    EXPECT_EQ(board.log().messages().size(), reports + 1);
}

// Every readable register of every block, mid-run with a byte waiting and the codec playing:
// a peek is what a read at the same moment returns (the read's effects come after its value).
TEST_F(BoardDebugTargetTest, EveryRegistersPeekIsWhatTheNextReadReturns) {
    board.run_for(0.5);
    board.console().type("k");
    board.run_for(0.002);
    size_t compared = 0;
    for (const BlockRow &block : board.blocks()) {
        auto *bank = dynamic_cast<RegisterBank *>(block.model);
        if (!bank)
            continue;
        for (const Register &r : bank->registers()) {
            if (r.is_write_only())
                continue;
            uint32_t peeked = 0;
            ASSERT_TRUE(bank->peek(r.offset(), 4, peeked));
            EXPECT_EQ(peeked, bank->read(r.offset(), 4)) << block.name << " " << r.name();
            ++compared;
        }
    }
    EXPECT_GT(compared, 100u);
}

// A write from the debugger is the bus's: stored through the register's fields, its hook run
// (UTXH sends the byte to the console); the open bus is refused as an unmapped address is.
TEST_F(BoardDebugTargetTest, RegisterWritesDoWhatTheCpusWouldAndTheOpenBusIsRefused) {
    // 8 data bits, one stop bit, no parity; bits 31:7 are reserved and stay clear.
    const uint8_t ulcon[4] = {0x03, 0x00, 0x00, 0x00};
    ASSERT_TRUE(target.write_memory(kULCON0, ulcon, 4));
    EXPECT_EQ(debug_word(target, kULCON0), 0x03u);
    EXPECT_EQ(board.memory().read32(kULCON0), 0x03u);

    board.console().clear();
    const uint8_t tilde = '~';
    ASSERT_TRUE(target.write_memory(kUTXH0, &tilde, 1));
    board.run_for(0.002);
    EXPECT_TRUE(board.console().contains("~")) << board.console().text();

    uint8_t bytes[4] = {};
    EXPECT_FALSE(target.read_memory(0x02000000, bytes, 4));
    EXPECT_FALSE(target.write_memory(0x02000000, bytes, 4));
    // Memory reads as before.
    for (uint32_t address : {layout::kSdramBase, layout::kRomBase, layout::kSramBase})
        EXPECT_TRUE(target.read_memory(address, bytes, 4)) << std::hex << address;
}

// `monitor regs`: every block of the chip's table, then one block's registers with the
// values a peek gives and their fields, found by name in any case.
TEST_F(BoardDebugTargetTest, MonitorListsBlocksAndARegisterBlocksFields) {
    const std::string blocks = target.monitor("regs").value();
    size_t lines = 0;
    for (const chip::Block *b : chip::kBlocks) {
        EXPECT_NE(blocks.find(std::string(b->name) + " "), std::string::npos) << b->name;
        ++lines;
    }
    EXPECT_EQ(size_t(std::count(blocks.begin(), blocks.end(), '\n')), lines);
    EXPECT_NE(blocks.find("UART0                  0x01d00000  "), std::string::npos) << blocks;

    board.console().type("k");
    board.run_for(0.002);
    const std::string uart = target.monitor("  regs uart0 ").value();
    EXPECT_EQ(uart, target.monitor("regs UART0").value());
    EXPECT_TRUE(uart.starts_with("UART0 at 0x01d00000:\n")) << uart;
    EXPECT_EQ(size_t(std::count(uart.begin(), uart.end(), '\n')),
              board.uart0().registers().size() + 1);
    EXPECT_NE(uart.find("  URXH       0x01d00024 = 0x0000006b\n"), std::string::npos) << uart;
    EXPECT_NE(uart.find("  UTXH       0x01d00020 write-only\n"), std::string::npos) << uart;
    EXPECT_NE(uart.find("WORDLENGTH="), std::string::npos) << uart;
    EXPECT_NE(uart.find("RXRESET=write-only"), std::string::npos) << uart;
    EXPECT_EQ(board.uart0().input_pending(), 1u);

    EXPECT_EQ(target.monitor("regs nowhere").value(),
              "no block named \"nowhere\"; monitor regs lists them\n");
    EXPECT_NE(target.monitor("frobnicate").value().find("unknown monitor command"),
              std::string::npos);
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
