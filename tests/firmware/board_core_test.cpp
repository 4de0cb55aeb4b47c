// The CPU core as the board drives it, with the real image loaded: interrupt and exception
// entry and return, banked stacks, the vector table, and the policing of memory.
//
// The guest code here is a few ARM words placed by hand near the top of the internal SRAM,
// above what the image uses of it (the SDRAM outside the image's code does not execute).
// Each word is written out next to the instruction it encodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/hex.h"
#include "board/board.h"
#include "board/core/memory_layout.h"
#include "board/core/monitor.h"
#include "support/alignment_probe.h"
#include "support/files.h"
#include "support/host_call.h"
#include "support/session_options.h"
#include "tools/vorn/session.h"
#include "support/checked_board.h"

namespace vorn {
namespace {

using testing::checked_board;
using testing::expect_alignment_fault;
using testing::run_pending_interrupts;

// Where the hand-written code and its data go: the top 2 KB of the internal SRAM.
constexpr uint32_t kCode = 0x10001800;    // the interrupted (or faulting) routine
constexpr uint32_t kHandler = 0x10001A00; // the handler under test
constexpr uint32_t kData = 0x10001C00;    // tables and records the code reads and writes
constexpr uint32_t kRecord = kData + 0x100;
constexpr uint32_t kJunk = kData + 0x180;

// Registers of the interrupt controller.
constexpr uint32_t kINTCON = 0x01E00000, kINTPND = 0x01E00004, kINTMOD = 0x01E00008,
                   kINTMSK = 0x01E0000C, kI_ISPR = 0x01E00020, kI_ISPC = 0x01E00024,
                   kF_ISPR = 0x01E00038, kF_ISPC = 0x01E0003C;
constexpr uint32_t kGlobalMask = 1u << 26;

// Sources used here: EINT1 (the keypad line), TIMER0, URXD0.
constexpr unsigned kEint1 = 24, kTimer0 = 13, kUrxd0 = 7;

// Processor modes and CPSR bits.
constexpr uint32_t kUsr = 0x10, kFiq = 0x11, kIrq = 0x12, kSvc = 0x13, kAbt = 0x17, kUnd = 0x1B,
                   kSys = 0x1F;
constexpr uint32_t kI = 1u << 7, kF = 1u << 6;

// An address nothing is mapped at: beyond the chip's address space (an empty bank inside it
// answers the open bus instead).
constexpr uint32_t kUnmapped = 0x20000000;

// A few single instructions used in several routines.
constexpr uint32_t kBranchSelf = 0xEAFFFFFE; // b .
constexpr uint32_t kMovR2_1 = 0xE3A02001;    // mov r2, #1
constexpr uint32_t kMovR5_7 = 0xE3A05007;    // mov r5, #7
constexpr uint32_t kLdrR1_R0 = 0xE5901000;   // ldr r1, [r0]
constexpr uint32_t kStrR1_R0 = 0xE5801000;   // str r1, [r0]
constexpr uint32_t kMovPcR0 = 0xE1A0F000;    // mov pc, r0
constexpr uint32_t kMovsPcLr = 0xE1B0F00E;   // movs pc, lr
constexpr uint32_t kSubsPcLr4 = 0xE25EF004;  // subs pc, lr, #4
constexpr uint32_t kClz = 0xE16F0F11;        // clz r0, r1 (ARMv5: undefined on the ARM7TDMI)
constexpr uint32_t kBkpt = 0xE1200070;       // bkpt #0 (ARMv5 as well)
constexpr uint32_t kSwi42 = 0xEF000042;      // swi #0x42

constexpr int kR[13] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,
                        UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9,
                        UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12};

using testing::hex;
const StackArea &stack_of(uint32_t mode) {
    for (const auto &s : kStacks)
        if (s.mode == mode)
            return s;
    throw std::logic_error("no stack for mode");
}

// Writes guest code or data, word by word.
void write_words(Board &board, uint32_t at, const std::vector<uint32_t> &words) {
    for (uint32_t w : words) {
        board.memory().write32(at, w);
        at += 4;
    }
}

class BoardCoreTest : public ::testing::Test {
  protected:
    BoardCoreTest() : board(checked_board(/*bench_scratch*/ true, /*capture_audio*/ true)) {}

    Cpu &cpu() { return board.cpu(); }
    MemoryMap &mem() { return board.memory(); }

    void put(uint32_t at, const std::vector<uint32_t> &words) { write_words(board, at, words); }
    // Starts guest code at `pc` in the mode and with the flags of `cpsr`.
    void start(uint32_t pc, uint32_t cpsr) {
        cpu().set_cpsr(cpsr);
        cpu().set_pc(pc);
    }
    // The SP of another mode, read by switching to it and back.
    uint32_t banked_sp(uint32_t mode) {
        const uint32_t old = cpu().cpsr();
        cpu().set_cpsr((old & ~0x1Fu) | mode);
        const uint32_t sp = cpu().reg(UC_ARM_REG_SP);
        cpu().set_cpsr(old);
        return sp;
    }
    // Enables one IRQ (or FIQ) source with INTCON as given.
    void enable_source(unsigned source, uint32_t intcon, bool fiq = false) {
        mem().write32(kINTMOD, fiq ? 1u << source : 0);
        mem().write32(kINTMSK, ~(kGlobalMask | (1u << source)) & 0x07FFFFFF);
        mem().write32(kINTCON, intcon);
    }
    std::string fault_text() { return board.fault() ? board.fault()->message : "no fault"; }

    Board board;
};

// --- Interrupt entry and return -----------------------------------------------------------

// The interrupted routine: loads thirteen distinctive values into r0-r12, sets N, C and V,
// then loops counting turns in memory. At the top of each turn (where the CPU stops and
// interrupts are taken) every register holds what the routine set: r11 points at the counter
// and r12 is put back to its value at the end of the turn.
constexpr uint32_t kLoop = kCode + 0x0C;
constexpr uint32_t kCounter = kData + 0x40;
const std::vector<uint32_t> kCountingLoop = {
    0xE328F20B, // +00 msr cpsr_f, #0xB0000000     N, C, V set; Z clear
    0xE59F0014, // +04 ldr r0, [pc, #0x14]         r0 = the value table (word at +20)
    0xE8901FFF, // +08 ldmia r0, {r0-r12}
    0xE59BC000, // +0C loop: ldr r12, [r11]
    0xE28CC001, // +10 add r12, r12, #1
    0xE58BC000, // +14 str r12, [r11]
    0xE3A0C133, // +18 mov r12, #0xC000000C
    0xEAFFFFFA, // +1C b loop
    kData,      // +20 .word the value table
};
constexpr uint32_t kValues[13] = {0x10101010, 0x21212121, 0x32323232, 0x43434343, 0x54545454,
                                  0x65656565, 0x76767676, 0x87878787, 0x98989898, 0xA9A9A9A9,
                                  0xBABABABA, kCounter,   0xC000000C};
constexpr uint32_t kFlagsNCV = 0xB0000000;

// The handler: saves r0-r12 and LR on its stack, notes CPSR, SPSR, SP and LR and counts
// itself in the record, overwrites r0-r12 and the flags, clears its request, restores and
// returns to the interrupted instruction.
std::vector<uint32_t> saving_handler(uint32_t clear_register, uint32_t source_bit) {
    return {
        0xE92D5FFF,     // +00 stmfd sp!, {r0-r12, lr}
        0xE59F0038,     // +04 ldr r0, [pc, #0x38]      r0 = the record (word at +44)
        0xE10F1000,     // +08 mrs r1, cpsr
        0xE14F2000,     // +0C mrs r2, spsr
        0xE1A0300D,     // +10 mov r3, sp
        0xE1A0400E,     // +14 mov r4, lr
        0xE5905010,     // +18 ldr r5, [r0, #16]        the count
        0xE2855001,     // +1C add r5, r5, #1
        0xE880003E,     // +20 stmia r0, {r1-r5}        record: CPSR, SPSR, SP, LR, count
        0xE59FC01C,     // +24 ldr r12, [pc, #0x1C]     r12 = the junk table (word at +48)
        0xE89C1FFF,     // +28 ldmia r12, {r0-r12}      every register overwritten
        0xE328F101,     // +2C msr cpsr_f, #0x40000000  flags overwritten: Z only
        0xE59F0014,     // +30 ldr r0, [pc, #0x14]      r0 = I_ISPC or F_ISPC (word at +4C)
        0xE59F1014,     // +34 ldr r1, [pc, #0x14]      r1 = the source's bit (word at +50)
        0xE5801000,     // +38 str r1, [r0]             request served
        0xE8BD5FFF,     // +3C ldmfd sp!, {r0-r12, lr}
        0xE25EF004,     // +40 subs pc, lr, #4          back, with CPSR from SPSR
        kRecord,        // +44
        kJunk,          // +48
        clear_register, // +4C
        source_bit,     // +50
    };
}

// A request forced at an instruction boundary: the handler is entered on the chosen turn of the
// counting loop, between its add and its store, with the PC of the store to return to.
TEST_F(BoardCoreTest, AnInterruptForcedAtAnAddressIsEnteredBeforeItsNthArrival) {
    constexpr uint32_t kStore = kLoop + 8;
    put(kCode, kCountingLoop);
    put(kData, std::vector<uint32_t>(std::begin(kValues), std::end(kValues)));
    put(kHandler, saving_handler(kI_ISPC, 1u << kTimer0));
    mem().write32(layout::vector_slot_of_source(kTimer0), kHandler);
    enable_source(kTimer0, 0x1);
    for (unsigned nth : {1u, 3u, 7u}) {
        SCOPED_TRACE("arrival " + std::to_string(nth));
        mem().write32(kCounter, 0);
        mem().write32(kRecord + 16, 0);
        start(kCode, kSvc);
        ASSERT_TRUE(board.interrupt_at(kStore, nth, kTimer0, 0.01)) << fault_text();
        EXPECT_EQ(cpu().cpsr() & 0x1F, kIrq);
        EXPECT_EQ(cpu().reg(UC_ARM_REG_LR), kStore + 4);
        EXPECT_EQ(cpu().reg(UC_ARM_REG_R12), nth) << "the turn's add has run";
        EXPECT_EQ(mem().read32(kCounter), nth - 1) << "its store has not";
        board.run_cycles(2000);
        EXPECT_EQ(mem().read32(kRecord + 16), 1u) << "the handler ran once";
        EXPECT_GT(mem().read32(kCounter), nth) << "the loop goes on after it";
        EXPECT_FALSE(cpu().has_breakpoint(kStore));
    }
    // Masked, the request cannot be taken there.
    mem().write32(kINTMSK, 0x07FFFFFF);
    start(kCode, kSvc);
    EXPECT_FALSE(board.interrupt_at(kStore, 2, kTimer0, 0.01));
    EXPECT_FALSE(cpu().has_breakpoint(kStore));
}

struct InterruptCase {
    const char *name;
    uint32_t interrupted_mode;
    bool fiq;
    uint32_t intcon; // vectored IRQ (0x1), or FIQ only (0x2)
    uint32_t slot;
    uint32_t handler_mode;
    uint32_t handler_stack_top;
};

void PrintTo(const InterruptCase &c, std::ostream *os) {
    *os << c.name;
}

class InterruptEntryTest : public BoardCoreTest,
                           public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptEntryTest, HandlerRunsInItsModeAndTheInterruptedCodeKeepsEveryRegister) {
    const InterruptCase &c = GetParam();
    put(kCode, kCountingLoop);
    put(kData, std::vector<uint32_t>(std::begin(kValues), std::end(kValues)));
    for (uint32_t i = 0; i < 13; ++i)
        mem().write32(kJunk + 4 * i, 0xDEAD0000 + i);
    put(kHandler, saving_handler(c.fiq ? kF_ISPC : kI_ISPC, 1u << kEint1));
    mem().write32(c.slot, kHandler);
    enable_source(kEint1, c.intcon, c.fiq);

    // The interrupted code's own SP and LR, and a guard below that SP.
    start(kCode, c.interrupted_mode);
    const uint32_t sp =
        stack_of(c.interrupted_mode == kUsr ? kSys : c.interrupted_mode).top - 0x100;
    cpu().set_reg(UC_ARM_REG_SP, sp);
    cpu().set_reg(UC_ARM_REG_LR, 0x0C1357A1);
    for (uint32_t a = sp - 0x100; a < sp; a += 4)
        mem().write32(a, 0x5A5A5A5A);

    ASSERT_EQ(board.run_cycles(500), RunResult::Completed) << fault_text();
    ASSERT_EQ(cpu().pc(), kLoop);
    uint32_t before[13];
    for (int i = 0; i < 13; ++i)
        before[i] = cpu().reg(kR[i]);
    for (int i = 0; i < 13; ++i)
        ASSERT_EQ(before[i], kValues[i]) << "r" << i << " before the interrupt";
    const uint32_t cpsr = cpu().cpsr();
    ASSERT_EQ(cpsr, kFlagsNCV | c.interrupted_mode);

    for (uint32_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE("interrupt " + std::to_string(round));
        const uint32_t turns = mem().read32(kCounter);
        board.raise_interrupt(kEint1);
        ASSERT_EQ(board.run_cycles(2000), RunResult::Completed) << fault_text();

        // What the handler saw.
        EXPECT_EQ(mem().read32(kRecord + 16), round) << "handler runs";
        EXPECT_EQ(mem().read32(kRecord + 0), kFlagsNCV | c.handler_mode | kI | (c.fiq ? kF : 0))
            << "handler CPSR";
        EXPECT_EQ(mem().read32(kRecord + 4), cpsr) << "handler SPSR";
        EXPECT_EQ(mem().read32(kRecord + 8), c.handler_stack_top - 14 * 4) << "handler SP";
        EXPECT_EQ(mem().read32(kRecord + 12), kLoop + 4) << "handler LR";
        // Its pushes are on its own stack: the interrupted r0-r7 (and r8-r12 where they are
        // not banked), then LR.
        const uint32_t frame = c.handler_stack_top - 14 * 4;
        for (int i = 0; i < 13; ++i) {
            if (c.fiq && i >= 8) // FIQ mode has its own r8-r12
                EXPECT_NE(mem().read32(frame + 4 * i), kValues[i]) << "pushed r" << i;
            else
                EXPECT_EQ(mem().read32(frame + 4 * i), kValues[i]) << "pushed r" << i;
        }
        EXPECT_EQ(mem().read32(frame + 13 * 4), kLoop + 4) << "pushed LR";

        // Back in the loop, with every register as it was, and the loop turning again.
        EXPECT_EQ(cpu().pc(), kLoop);
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(cpu().reg(kR[i]), before[i]) << "r" << i;
        EXPECT_EQ(cpu().reg(UC_ARM_REG_SP), sp);
        EXPECT_EQ(cpu().reg(UC_ARM_REG_LR), 0x0C1357A1u);
        EXPECT_EQ(cpu().cpsr(), cpsr);
        EXPECT_GT(mem().read32(kCounter), turns);

        EXPECT_EQ(mem().read32(kINTPND), 0u);
        EXPECT_EQ(mem().read32(kI_ISPR) | mem().read32(kF_ISPR), 0u);
        EXPECT_EQ(banked_sp(c.handler_mode), c.handler_stack_top);
    }
    for (uint32_t a = sp - 0x100; a < sp; a += 4)
        ASSERT_EQ(mem().read32(a), 0x5A5A5A5Au) << "interrupted code's stack at " << hex(a);
    EXPECT_FALSE(board.fault()) << fault_text();
}

INSTANTIATE_TEST_SUITE_P(Entries, InterruptEntryTest,
                         ::testing::Values(InterruptCase{"IrqFromSupervisor", kSvc, false, 0x1,
                                                         layout::vector_slot_of_source(kEint1),
                                                         kIrq, stack_of(kIrq).top},
                                           InterruptCase{"IrqFromUser", kUsr, false, 0x1,
                                                         layout::vector_slot_of_source(kEint1),
                                                         kIrq, stack_of(kIrq).top},
                                           InterruptCase{"FiqFromUser", kUsr, true, 0x2,
                                                         layout::kVectorSlotFiq, kFiq,
                                                         stack_of(kFiq).top}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BoardCoreTest, AnIrqIsTakenOnlyWhenTheSourceTheControllerAndTheCoreAllAllowIt) {
    put(kCode, {kBranchSelf});
    put(kHandler, saving_handler(kI_ISPC, 1u << kTimer0));
    mem().write32(layout::vector_slot_of_source(kTimer0), kHandler);
    const uint32_t unmasked = ~(kGlobalMask | (1u << kTimer0)) & 0x07FFFFFF;
    struct Case {
        const char *what;
        uint32_t intmsk, intcon, cpsr;
        bool taken;
    };
    const Case cases[] = {
        {"everything allows it", unmasked, 0x1, kSvc, true},
        {"the core has IRQ disabled", unmasked, 0x1, kSvc | kI, false},
        {"the source is masked", unmasked | (1u << kTimer0), 0x1, kSvc, false},
        {"the global mask is set", unmasked | kGlobalMask, 0x1, kSvc, false},
        {"the controller's IRQ line is off", unmasked, 0x3, kSvc, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        mem().write32(kRecord + 16, 0);
        mem().write32(kINTMSK, c.intmsk);
        mem().write32(kINTCON, c.intcon);
        start(kCode, c.cpsr);
        board.raise_interrupt(kTimer0);
        ASSERT_EQ(board.run_cycles(1000), RunResult::Completed) << fault_text();
        EXPECT_EQ(mem().read32(kRecord + 16), c.taken ? 1u : 0u);
        EXPECT_EQ(cpu().pc(), kCode);

        // The request was kept: once everything allows it, it is taken.
        mem().write32(kINTMSK, unmasked);
        mem().write32(kINTCON, 0x1);
        cpu().set_cpsr(kSvc);
        ASSERT_EQ(board.run_cycles(1000), RunResult::Completed) << fault_text();
        EXPECT_EQ(mem().read32(kRecord + 16), 1u);
        EXPECT_EQ(mem().read32(kINTPND), 0u);
    }
}

// A request waiting behind the core's I bit is taken right after the instruction that clears
// it, whether that is an MSR in straight-line code or an exception return: the instruction
// the handler interrupted (its LR less 4) is the one after it, never a later one.
TEST_F(BoardCoreTest, AWaitingIrqIsTakenRightAfterTheInstructionThatUnmasksIt) {
    put(kHandler, saving_handler(kI_ISPC, 1u << kTimer0));
    mem().write32(layout::vector_slot_of_source(kTimer0), kHandler);
    constexpr uint32_t kTarget = kCode + 0x40; // where the returns go
    constexpr uint32_t kStack = kData + 0x80;  // for the LDM's return address
    put(kTarget, {kMovR2_1, kMovR5_7, kBranchSelf});
    struct Case {
        const char *what;
        std::vector<uint32_t> code;
        uint32_t lr;          // in SVC mode, for the returns
        uint32_t interrupted; // the first instruction run with I clear
    };
    const Case cases[] = {
        {"msr cpsr_c, r0",
         {0xE3A00013 /* mov r0, #0x13 */, 0xE121F000 /* msr cpsr_c, r0 */, kMovR2_1, kMovR5_7,
          kBranchSelf},
         0,
         kCode + 8},
        {"msr cpsr_c, #0x13",
         {kMovR5_7, 0xE321F013 /* msr cpsr_c, #0x13 */, kMovR2_1, kMovR5_7, kBranchSelf},
         0,
         kCode + 8},
        {"movs pc, lr", {kMovR5_7, kMovsPcLr}, kTarget, kTarget},
        {"subs pc, lr, #4", {kMovR5_7, kSubsPcLr4}, kTarget + 4, kTarget},
        {"ldmfd sp!, {pc}^", {kMovR5_7, 0xE8FD8000 /* ldmfd sp!, {pc}^ */}, 0, kTarget},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        put(kCode, c.code);
        mem().write32(kRecord + 16, 0);
        mem().write32(kStack, kTarget);
        enable_source(kTimer0, 0x1);
        start(kCode, kSvc | kI);
        cpu().set_reg(UC_ARM_REG_SPSR, kSvc); // what the returns restore: I clear
        cpu().set_reg(UC_ARM_REG_LR, c.lr);
        cpu().set_reg(UC_ARM_REG_SP, kStack);
        board.raise_interrupt(kTimer0);
        ASSERT_EQ(board.run_cycles(2000), RunResult::Completed) << fault_text();
        EXPECT_EQ(mem().read32(kRecord + 16), 1u);
        EXPECT_EQ(mem().read32(kRecord + 12), c.interrupted + 4) << hex(mem().read32(kRecord + 12));
    }
}

// --- Stacks --------------------------------------------------------------------------------

// A handler of four instructions in the internal SRAM (one cycle each): every entry adds
// exactly its four cycles to the handler count, and the interrupted loop adds none.
TEST_F(BoardCoreTest, HandlerCyclesCountTheCyclesSpentInTheHandlerOnly) {
    put(kCode, {kBranchSelf});
    put(kHandler, {
                      0xE59F0008, // ldr r0, [pc, #8]   r0 = I_ISPC
                      0xE3A01A02, // mov r1, #0x2000    timer 0's bit
                      0xE5801000, // str r1, [r0]
                      kSubsPcLr4, // subs pc, lr, #4
                      kI_ISPC,
                  });
    mem().write32(layout::vector_slot_of_source(kTimer0), kHandler);
    enable_source(kTimer0, 0x1);
    start(kCode, kSvc);
    ASSERT_EQ(board.run_cycles(1000), RunResult::Completed) << fault_text();
    const uint64_t before = cpu().handler_cycles();
    for (uint64_t round = 1; round <= 3; ++round) {
        board.raise_interrupt(kTimer0);
        ASSERT_EQ(board.run_cycles(5000), RunResult::Completed) << fault_text();
        ASSERT_EQ(cpu().pc(), kCode) << "back in the loop";
        EXPECT_EQ(cpu().handler_cycles() - before, 4 * round) << "after entry " << round;
    }
    EXPECT_EQ(board.interrupts_taken(), 3u);
}

TEST_F(BoardCoreTest, EveryModeStartsOnItsOwnStackAndTheStacksDoNotOverlap) {
    // The CPU starts at main in SVC mode, IRQ and FIQ off, on the SVC stack.
    EXPECT_EQ(cpu().pc(), board.symbol("main"));
    EXPECT_EQ(cpu().cpsr() & (0x1F | kI | kF), kSvc | kI | kF);
    EXPECT_EQ(cpu().reg(UC_ARM_REG_SP), stack_of(kSvc).top);

    for (const auto &s : kStacks) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(banked_sp(s.mode), s.top);
        EXPECT_EQ(s.top % 8, 0u) << "AAPCS stacks are 8-byte aligned";
        EXPECT_GE(s.top - s.size, layout::kStacksBase);
        EXPECT_LE(s.top, layout::kVectorTable);
        EXPECT_NE(mem().writable_region(s.top - s.size), nullptr);
        for (const auto &other : kStacks) {
            if (&other == &s)
                continue;
            const bool apart = s.top <= other.top - other.size || other.top <= s.top - s.size;
            EXPECT_TRUE(apart) << "overlaps " << other.name;
        }
    }
    EXPECT_NE(banked_sp(kSvc), banked_sp(kIrq));
    EXPECT_EQ(banked_sp(kUsr), banked_sp(kSys)); // one register set for both
}

// --- Exceptions the code raises ---------------------------------------------------------------

// The handler for exceptions: counts its entries and, on the first, notes CPSR, SPSR, LR and
// its SP at entry in the record; it leaves by `ret`.
std::vector<uint32_t> noting_handler(uint32_t ret) {
    return {
        0xE92D003F, // +00 stmfd sp!, {r0-r5}
        0xE10F1000, // +04 mrs r1, cpsr
        0xE14F2000, // +08 mrs r2, spsr
        0xE1A0300E, // +0C mov r3, lr
        0xE28D4018, // +10 add r4, sp, #24           SP at entry
        0xE59F0018, // +14 ldr r0, [pc, #0x18]       r0 = the record (word at +34)
        0xE5905010, // +18 ldr r5, [r0, #16]         the count
        0xE3550000, // +1C cmp r5, #0
        0x0880001E, // +20 stmeqia r0, {r1-r4}       first entry: CPSR, SPSR, LR, SP
        0xE2855001, // +24 add r5, r5, #1
        0xE5805010, // +28 str r5, [r0, #16]
        0xE8BD003F, // +2C ldmfd sp!, {r0-r5}
        ret,        // +30
        kRecord,    // +34
    };
}

struct ExceptionCase {
    const char *name;
    std::vector<uint32_t> code; // at kCode, entered in user mode with r0 = kUnmapped
    uint32_t slot;
    uint32_t mode;
    uint32_t lr;  // LR in the handler, by the ARM rules for this exception
    uint32_t ret; // the handler's usual return for it
    bool resumes; // the return reaches the `mov r5, #7` after the faulting instruction
};

void PrintTo(const ExceptionCase &c, std::ostream *os) {
    *os << c.name;
}

class ExceptionEntryTest : public BoardCoreTest,
                           public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(ExceptionEntryTest, GoesThroughItsSlotInItsModeWithTheArmReturnAddress) {
    const ExceptionCase &c = GetParam();
    constexpr uint32_t kUserCpsr = 0x60000000 | kUsr; // Z and C set, IRQ and FIQ enabled
    put(kCode, c.code);
    put(kHandler, noting_handler(c.ret));
    mem().write32(c.slot, kHandler);
    start(kCode, kUserCpsr);
    cpu().set_reg(UC_ARM_REG_R0, kUnmapped);
    cpu().set_reg(UC_ARM_REG_R5, 0);

    EXPECT_EQ(board.run_cycles(3000), RunResult::Completed) << fault_text();
    EXPECT_FALSE(board.fault()) << fault_text();
    EXPECT_EQ(mem().read32(kRecord + 16), 1u) << "handler runs once";
    EXPECT_EQ(mem().read32(kRecord + 0), 0x60000000 | c.mode | kI) << "handler CPSR";
    EXPECT_EQ(mem().read32(kRecord + 4), kUserCpsr) << "handler SPSR";
    EXPECT_EQ(mem().read32(kRecord + 8), c.lr) << "handler LR";
    EXPECT_EQ(mem().read32(kRecord + 12), stack_of(c.mode).top) << "handler SP";
    if (c.resumes) {
        EXPECT_EQ(cpu().reg(UC_ARM_REG_R5), 7u) << "the code after the exception ran";
        EXPECT_EQ(cpu().cpsr(), kUserCpsr);
        EXPECT_EQ(cpu().reg(UC_ARM_REG_R0), kUnmapped);
        EXPECT_EQ(cpu().reg(UC_ARM_REG_SP), stack_of(kSys).top);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, ExceptionEntryTest,
    ::testing::Values(
        // ldr from an unmapped address: data abort, LR = the load + 8, back past it with
        // subs pc, lr, #4.
        ExceptionCase{"LoadFromUnmappedFirstInBlock",
                      {kLdrR1_R0, kMovR5_7, kBranchSelf},
                      layout::kVectorSlotDabort,
                      kAbt,
                      kCode + 8,
                      kSubsPcLr4,
                      true},
        ExceptionCase{"LoadFromUnmappedInsideBlock",
                      {kMovR2_1, kLdrR1_R0, kMovR5_7, kBranchSelf},
                      layout::kVectorSlotDabort,
                      kAbt,
                      kCode + 4 + 8,
                      kSubsPcLr4,
                      true},
        ExceptionCase{"StoreToUnmappedInsideBlock",
                      {kMovR2_1, kStrR1_R0, kMovR5_7, kBranchSelf},
                      layout::kVectorSlotDabort,
                      kAbt,
                      kCode + 4 + 8,
                      kSubsPcLr4,
                      true},
        // A jump to an unmapped address: prefetch abort on its fetch, LR = that address + 4.
        ExceptionCase{"FetchFromUnmapped",
                      {kMovR2_1, kMovPcR0},
                      layout::kVectorSlotPabort,
                      kAbt,
                      kUnmapped + 4,
                      kBranchSelf,
                      false},
        // ARMv5 instructions: undefined, LR = the next instruction, back with movs pc, lr.
        ExceptionCase{"ClzIsUndefined",
                      {kMovR2_1, kClz, kMovR5_7, kBranchSelf},
                      layout::kVectorSlotUndef,
                      kUnd,
                      kCode + 8,
                      kMovsPcLr,
                      true},
        ExceptionCase{"BkptIsUndefined",
                      {kMovR2_1, kBkpt, kMovR5_7, kBranchSelf},
                      layout::kVectorSlotUndef,
                      kUnd,
                      kCode + 8,
                      kMovsPcLr,
                      true},
        // swi: supervisor mode, LR = the next instruction.
        ExceptionCase{"Swi",
                      {kMovR2_1, kSwi42, kMovR5_7, kBranchSelf},
                      layout::kVectorSlotSwi,
                      kSvc,
                      kCode + 8,
                      kMovsPcLr,
                      true}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Vector slots without a handler ----------------------------------------------------------

TEST_F(BoardCoreTest, AnInterruptWhoseSlotHoldsNoCodeStopsTheBoardWithAFault) {
    // Each value a firmware bug could leave in a slot, none of them code.
    const uint32_t garbage[] = {0x00000000, 0xDEADBEEF, 0x0C200000 /* heap */,
                                kHandler + 2 /* misaligned */, 0x0C400000 /* samples */};
    for (uint32_t value : garbage) {
        SCOPED_TRACE(hex(value));
        Board b(checked_board(true, true));
        b.memory().write32(kCode, kBranchSelf);
        b.memory().write32(kHandler, kBranchSelf);
        b.memory().write32(layout::vector_slot_of_source(kTimer0), value);
        b.memory().write32(kINTMSK, ~(kGlobalMask | (1u << kTimer0)) & 0x07FFFFFF);
        b.memory().write32(kINTCON, 0x1);
        b.cpu().set_cpsr(kSvc);
        b.cpu().set_pc(kCode);
        b.raise_interrupt(kTimer0);

        EXPECT_EQ(b.run_cycles(1000), RunResult::Faulted);
        ASSERT_TRUE(b.fault());
        EXPECT_NE(b.fault()->message.find(hex(value)), std::string::npos) << b.fault()->message;
        EXPECT_EQ(b.fault()->pc, kCode) << "where the interrupt was taken";
        // The board stays stopped.
        const uint64_t t = b.now();
        EXPECT_EQ(b.run_cycles(1000), RunResult::Faulted);
        EXPECT_EQ(b.now(), t);
    }
}

TEST_F(BoardCoreTest, AnExceptionWhoseSlotHoldsNoCodeStopsTheBoardWithAFault) {
    put(kCode, {kMovR2_1, kClz, kBranchSelf});
    mem().write32(layout::kVectorSlotUndef, 0xE1A00000); // an instruction, not an address
    start(kCode, kUsr);
    EXPECT_EQ(board.run_cycles(1000), RunResult::Faulted);
    ASSERT_TRUE(board.fault());
    EXPECT_NE(board.fault()->message.find("0xe1a00000"), std::string::npos) << fault_text();
    EXPECT_NE(board.fault()->message.find("UNDEF"), std::string::npos) << fault_text();
}

// --- Memory policing -----------------------------------------------------------------------

// A store of r1 to [r0] with a marker after it.
const std::vector<uint32_t> kStoreRoutine = {kMovR2_1, kStrR1_R0, kMovR5_7, kBranchSelf};
constexpr uint32_t kStored = 0xA5A5A5A5;

TEST_F(BoardCoreTest, WritesToReadOnlyMemoryStopTheBoardNamingTheAddress) {
    struct Case {
        const char *what;
        uint32_t address;
    };
    const Case cases[] = {
        {"preset samples", layout::kSamplesBase},
        {"last preset sample word", layout::kSamplesEnd - 4},
        {"bitmaps", layout::kBitmapsBase + 0x100},
        {"monitor ROM", 0x00000200},
        {"firmware code", board.symbol("iis_putSample")},
        {"firmware constants", board.symbol("default_slot")},
        {"SDRAM the firmware does not own", 0x0C3F0000}, // past the recording buffers
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Board b(checked_board(true, true));
        write_words(b, kCode, kStoreRoutine);
        const uint32_t old = b.memory().read32(c.address);
        b.cpu().set_cpsr(kUsr);
        b.cpu().set_pc(kCode);
        b.cpu().set_reg(UC_ARM_REG_R0, c.address);
        b.cpu().set_reg(UC_ARM_REG_R1, kStored);

        EXPECT_EQ(b.run_cycles(1000), RunResult::Faulted);
        ASSERT_TRUE(b.fault());
        EXPECT_EQ(b.fault()->address, c.address);
        // The engine tells the start of the block, not always the store itself.
        EXPECT_GE(b.fault()->pc, kCode);
        EXPECT_LE(b.fault()->pc, kCode + 4);
        EXPECT_NE(b.fault()->message.find(hex(c.address)), std::string::npos) << b.fault()->message;
        EXPECT_EQ(b.memory().read32(c.address), old) << "the write did not land";
        EXPECT_NE(b.cpu().reg(UC_ARM_REG_R5), 7u) << "the code stopped at the store";
    }
}

TEST_F(BoardCoreTest, WritesToTheFirmwaresOwnMemoryAreAllowed) {
    struct Case {
        const char *what;
        uint32_t address;
    };
    const Case cases[] = {
        {"firmware data", board.symbol("flag") & ~3u},
        {"heap", layout::kHeapEnd - 4},
        {"a mode's stack", stack_of(kAbt).top - 4},
        {"vector table", layout::kVectorSlotIrq},
        {"internal SRAM", kData + 0x300},
        {"bench scratch", layout::kScratchBase + 0x40},
    };
    put(kCode, kStoreRoutine);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(kCode, kUsr);
        cpu().set_reg(UC_ARM_REG_R0, c.address);
        cpu().set_reg(UC_ARM_REG_R1, kStored);
        cpu().set_reg(UC_ARM_REG_R5, 0);
        ASSERT_EQ(board.run_cycles(1000), RunResult::Completed) << fault_text();
        EXPECT_EQ(mem().read32(c.address), kStored);
        EXPECT_EQ(cpu().reg(UC_ARM_REG_R5), 7u);
    }
}

TEST_F(BoardCoreTest, ExecutingFromDataMemoryStopsTheBoardNamingTheAddress) {
    const uint32_t targets[] = {layout::kScratchBase + 0x100, layout::kHeapEnd - 0x100,
                                layout::kSamplesBase, stack_of(kSvc).top - 0x100};
    for (uint32_t target : targets) {
        SCOPED_TRACE(hex(target));
        Board b(checked_board(true, true));
        b.memory().write32(target, kMovR5_7); // valid code, in the wrong place
        b.memory().write32(kCode, kMovPcR0);
        b.cpu().set_cpsr(kUsr);
        b.cpu().set_pc(kCode);
        b.cpu().set_reg(UC_ARM_REG_R0, target);

        EXPECT_EQ(b.run_cycles(1000), RunResult::Faulted);
        ASSERT_TRUE(b.fault());
        EXPECT_EQ(b.fault()->address, target);
        EXPECT_NE(b.fault()->message.find(hex(target)), std::string::npos) << b.fault()->message;
        EXPECT_NE(b.cpu().reg(UC_ARM_REG_R5), 7u);
    }
}

// --- Non-vectored interrupts --------------------------------------------------------------

TEST_F(BoardCoreTest, NonVectoredModeGoesThroughTheIrqSlotWithTheSourceInIspr) {
    // The handler reads I_ISPR, appends it to the record, writes it back to I_ISPC.
    put(kHandler, {
                      0xE92D000F, // +00 stmfd sp!, {r0-r3}
                      0xE59F0020, // +04 ldr r0, [pc, #0x20]        r0 = INTCON's base (+2C)
                      0xE5901020, // +08 ldr r1, [r0, #0x20]        r1 = I_ISPR
                      0xE59F201C, // +0C ldr r2, [pc, #0x1C]        r2 = the record (+30)
                      0xE5923000, // +10 ldr r3, [r2]               count
                      0xE2833001, // +14 add r3, r3, #1
                      0xE5823000, // +18 str r3, [r2]
                      0xE7821103, // +1C str r1, [r2, r3, lsl #2]   record[count] = I_ISPR
                      0xE5801024, // +20 str r1, [r0, #0x24]        I_ISPC = I_ISPR
                      0xE8BD000F, // +24 ldmfd sp!, {r0-r3}
                      0xE25EF004, // +28 subs pc, lr, #4
                      kINTCON,    // +2C
                      kRecord,    // +30
                  });
    mem().write32(layout::kVectorSlotIrq, kHandler);
    // Their own slots hold no code: using them would stop the board.
    mem().write32(layout::vector_slot_of_source(kTimer0), 0xDEADBEEF);
    mem().write32(layout::vector_slot_of_source(kUrxd0), 0xDEADBEEF);
    mem().write32(kINTMOD, 0);
    mem().write32(kINTMSK, ~(kGlobalMask | (1u << kTimer0) | (1u << kUrxd0)) & 0x07FFFFFF);
    mem().write32(kINTCON, 0x5);

    board.raise_interrupt(kUrxd0);
    board.raise_interrupt(kTimer0);
    EXPECT_EQ(run_pending_interrupts(board), RunResult::Returned) << fault_text();
    // TIMER0 ranks above URXD0 (group C before group D); one source at a time in I_ISPR.
    EXPECT_EQ(mem().read32(kRecord), 2u) << "both handled";
    EXPECT_EQ(mem().read32(kRecord + 4), 1u << kTimer0);
    EXPECT_EQ(mem().read32(kRecord + 8), 1u << kUrxd0);
    EXPECT_EQ(mem().read32(kINTPND), 0u);
    EXPECT_EQ(mem().read32(kI_ISPR), 0u);
    EXPECT_EQ(cpu().cpsr() & 0x1F, kSvc) << "back in the interrupted mode";
}

// Unaligned halfword and word accesses: the engine answers them as an ARMv6 would, not as
// the ARM7TDMI, so the board reports each, naming the instruction and the address: a board
// fault, or with the option only a diagnostic; aligned accesses and bytes pass.
TEST(AlignmentCheckTest, UnalignedAccessesAreReportedWithTheirInstruction) {
    struct Case {
        const char *name;
        uint32_t offset; // from the word-aligned data
        uint32_t insn;   // r2 <- [r1], or [r1] <- r2
        AlignmentCheck check;
        const char *reported; // null: nothing
        bool fault;
    };
    constexpr uint32_t kLdr = 0xE5912000, kLdrh = 0xE1D120B0, kStr = 0xE5812000, kLdrb = 0xE5D12000;
    const Case cases[] = {
        {"aligned word", 0, kLdr, AlignmentCheck::Fault, nullptr, false},
        {"aligned halfword", 2, kLdrh, AlignmentCheck::Fault, nullptr, false},
        {"byte", 3, kLdrb, AlignmentCheck::Fault, nullptr, false},
        {"word read", 1, kLdr, AlignmentCheck::Fault, "unaligned 4-byte read of 0x10001c01", true},
        {"halfword read", 3, kLdrh, AlignmentCheck::Fault, "unaligned 2-byte read of 0x10001c03",
         true},
        {"word write", 2, kStr, AlignmentCheck::Fault, "unaligned 4-byte write to 0x10001c02",
         true},
        {"word read, warned", 1, kLdr, AlignmentCheck::Warn, "unaligned 4-byte read of 0x10001c01",
         false},
        {"word read, unchecked", 1, kLdr, AlignmentCheck::Off, nullptr, false},
    };
    constexpr uint32_t kCode = 0x10001800, kData = 0x10001C00;
    for (const Case &c : cases) {
        BoardOptions options{VORN_ELF, true, true, false};
        options.alignment = c.check;
        Board board(options);
        // mov r1, #0x10000000; add r1, r1, #0x1C00 + offset; nop; the access; nop; b .
        write_words(board, kCode,
                    {0xE3A01201, 0xE2811B07, 0xE2811000 | c.offset, 0xE1A00000, c.insn, 0xE1A00000,
                     kBranchSelf});
        board.cpu().set_cpsr(0xD3);
        board.cpu().set_pc(kCode);
        board.run_cycles(200);
        const uint32_t access = kCode + 16;
        if (c.fault) {
            ASSERT_TRUE(board.fault().has_value()) << c.name;
            EXPECT_NE(board.fault()->message.find(c.reported), std::string::npos)
                << c.name << ": " << board.fault()->message;
            EXPECT_EQ(board.fault()->pc, access) << c.name;
            EXPECT_EQ(board.fault()->address, kData + c.offset) << c.name;
            continue;
        }
        EXPECT_FALSE(board.fault().has_value()) << c.name << ": " << board.fault()->message;
        EXPECT_EQ(board.log().contains("unaligned"), c.reported != nullptr) << c.name;
        if (c.reported) {
            EXPECT_TRUE(board.log().contains(std::string(c.reported) +
                                             " (internal SRAM); at 0x10001810 (internal SRAM)"))
                << c.name;
        }
    }
}

// The boards and sessions the firmware's tests make check alignment as the chip would have
// it: an unaligned load stops each with the check's fault, whatever a run's default.
TEST(AlignmentCheckTest, TheTestsBoardsAndSessionsFaultOnIt) {
    {
        Board board(checked_board(false, false));
        expect_alignment_fault(board);
    }
    const testing::TestDirectory out("vorn-alignment-session");
    for (const SessionOptions &options :
         {testing::built_session(out.path().string()), testing::firmware_session()}) {
        Session session(options);
        expect_alignment_fault(session.board().parts());
    }
}

// --- Runs cut into slices ------------------------------------------------------------------

// A front end runs the board in slices (a window frame, a scenario step, a snapshot's cut):
// where a run is cut must not move anything the firmware does later. The firmware from
// power-up, run whole and in slices of a few thousand cycles (each cut at an arbitrary block),
// reaches the same instruction at the same cycle with the same registers and the same sound.
TEST(RunSlicingTest, ARunCutIntoSlicesMatchesTheSameRunWhole) {
    const BoardOptions options = checked_board(false, /*capture_audio*/ true);
    Board whole(options), sliced(options);
    constexpr uint64_t kCycles = 96'000'000; // 1.5 s: start-up, the codec's set-up, the first ticks
    ASSERT_EQ(whole.run_cycles(kCycles), RunResult::Completed);
    for (uint64_t slice = 0; sliced.now() < kCycles; slice = (slice + 1) % 7)
        ASSERT_EQ(sliced.run_cycles(std::min(kCycles - sliced.now(), 1'009 + 2'503 * slice)),
                  RunResult::Completed);

    EXPECT_EQ(sliced.now(), whole.now());
    // (Not the count of instructions run: an idle loop skipped up to a cut runs a turn more.)
    for (int reg = UC_ARM_REG_R0; reg <= UC_ARM_REG_R12; ++reg)
        EXPECT_EQ(sliced.cpu().reg(reg), whole.cpu().reg(reg)) << "register " << reg;
    EXPECT_EQ(sliced.cpu().pc(), whole.cpu().pc());
    EXPECT_EQ(sliced.cpu().cpsr(), whole.cpu().cpsr());
    EXPECT_EQ(sliced.interrupts_taken(), whole.interrupts_taken());
    ASSERT_GT(whole.audio_out().size(), 0u) << "the tick has sent frames";
    ASSERT_EQ(sliced.audio_out().size(), whole.audio_out().size());
    for (size_t i = 0; i < whole.audio_out().size(); ++i) {
        const AudioFrame &a = whole.audio_out()[i], &b = sliced.audio_out()[i];
        ASSERT_TRUE(a.cycle == b.cycle && a.left == b.left && a.right == b.right)
            << "frame " << i << " at cycle " << a.cycle << " came at " << b.cycle;
    }
}

// An interrupt due in the middle of a run is entered from the block hook, the engine going on
// at the handler; with a breakpoint set, the engine stops for it and the entry is made between
// two runs. Both ways the firmware takes every interrupt at the same cycle and instruction,
// and ends in the same state.
TEST(RunSlicingTest, AnInterruptEnteredInsideARunMatchesOneEnteredBetweenRuns) {
    const BoardOptions options = checked_board(false, /*capture_audio*/ true);
    Board inside(options), between(options);
    between.cpu().set_breakpoint(layout::kSdramEnd - 4, true); // never reached
    struct Entry {
        uint64_t cycle, instructions;
        int source;
        bool operator==(const Entry &o) const {
            return cycle == o.cycle && instructions == o.instructions && source == o.source;
        }
    };
    std::vector<Entry> entries_inside, entries_between;
    inside.execution().interrupt_entries.listen([&](int source) {
        entries_inside.push_back({inside.now(), inside.cpu().instructions(), source});
    });
    between.execution().interrupt_entries.listen([&](int source) {
        entries_between.push_back({between.now(), between.cpu().instructions(), source});
    });
    constexpr uint64_t kCycles = 96'000'000; // 1.5 s: start-up, the codec's set-up, the first ticks
    ASSERT_EQ(inside.run_cycles(kCycles), RunResult::Completed);
    ASSERT_EQ(between.run_cycles(kCycles), RunResult::Completed);

    ASSERT_GT(entries_inside.size(), 1000u) << "the tick has run";
    EXPECT_TRUE(entries_inside == entries_between);
    EXPECT_EQ(inside.cpu().instructions(), between.cpu().instructions());
    for (int reg = UC_ARM_REG_R0; reg <= UC_ARM_REG_R12; ++reg)
        EXPECT_EQ(inside.cpu().reg(reg), between.cpu().reg(reg)) << "register " << reg;
    EXPECT_EQ(inside.cpu().pc(), between.cpu().pc());
    EXPECT_EQ(inside.cpu().cpsr(), between.cpu().cpsr());
    ASSERT_EQ(inside.audio_out().size(), between.audio_out().size());
    for (size_t i = 0; i < inside.audio_out().size(); ++i)
        ASSERT_EQ(inside.audio_out()[i].cycle, between.audio_out()[i].cycle) << "frame " << i;
}

} // namespace
} // namespace vorn
