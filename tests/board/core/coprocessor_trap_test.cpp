// The ARM7TDMI has no coprocessor, and the S3C44B0X fits none (CP15 included): CDP, MRC, MCR,
// LDC and STC to any coprocessor number take the undefined-instruction trap when their
// condition passes (UND mode, I set, F kept, LR the instruction + 4, SPSR the CPSR before),
// with nothing of the instruction done; a failing condition skips them; Thumb state has none.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/core/execution.h"
#include "board/core/memory_layout.h"
#include "board/core/memory_map.h"

namespace vorn {
namespace {

struct CoprocessorNoRequests final : InterruptRequests {
    bool irq_asserted() const override { return false; }
    bool fiq_asserted() const override { return false; }
    int acknowledge_irq() override { return -1; }
    int acknowledge_fiq() override { return -1; }
    bool vectored() const override { return false; }
};

constexpr uint32_t kCoprocessorCode = layout::kImageBase;
constexpr uint32_t kCoprocessorHandler = layout::kImageBase + 0x800;
constexpr uint32_t kCoprocessorBranchToSelf = 0xEAFFFFFE;
// PSR bits, from the architecture.
constexpr uint32_t kCoprocessorSvc = 0x13, kCoprocessorUnd = 0x1B, kCoprocessorI = 0x80,
                   kCoprocessorF = 0x40, kCoprocessorT = 0x20, kCoprocessorZC = 0x60000000;

// A core, its memory and the monitor's entries, the undefined slot holding a `b .` handler.
struct CoprocessorBench {
    CoprocessorBench()
        : cpu(scheduler), memory(cpu.engine(), log), monitor(cpu, memory),
          execution(cpu, scheduler, clock, monitor, log, requests,
                    [](uint32_t address) { return "place " + std::to_string(address); }) {
        memory.map_memories({{layout::kImageBase, layout::kImageBase + 0x1000, "code"}, {}});
        cpu.add_code_memory(layout::kSdramBase, layout::kSdramSize,
                            memory.host(layout::kSdramBase, layout::kSdramSize));
        memory.write32(layout::kVectorSlotUndef, kCoprocessorHandler);
        memory.write32(kCoprocessorHandler, kCoprocessorBranchToSelf);
        cpu.set_cpsr(kCoprocessorSvc | kCoprocessorF); // IRQ enabled, FIQ masked
        cpu.set_pc(kCoprocessorCode);
    }

    void load(uint32_t address, const std::vector<uint32_t> &words) {
        for (size_t i = 0; i < words.size(); ++i)
            memory.write32(address + uint32_t(4 * i), words[i]);
    }

    Scheduler scheduler;
    Clock clock;
    GuestLog log;
    Cpu cpu;
    MemoryMap memory;
    Monitor monitor;
    CoprocessorNoRequests requests;
    Execution execution;
};

class CoprocessorTrapTest : public ::testing::Test, public CoprocessorBench {};

TEST(CoprocessorTrap, EachCoprocessorInstructionTrapsAtItselfWithNothingOfItDone) {
    struct Case {
        const char *what;
        uint32_t insn;
        bool in_second_block; // reached by a branch, not the run's first block
    };
    const Case cases[] = {
        {"MRC p15, 0, r1, c0, c0, 0 (the ID register)", 0xEE101F10, false},
        {"MRC p15 in a later block", 0xEE101F10, true},
        {"MCR p15, 0, r0, c1, c0, 0 (the control register)", 0xEE010F10, true},
        {"MRC p14, 0, r1, c0, c0, 0", 0xEE101E10, false},
        {"CDP p5, 1, c2, c1, c3, 4", 0xEE112583, true},
        {"LDC p6, c2, [r0, #8]!", 0xEDB02602, false},
        {"STC p2, c3, [r0], #4", 0xECA03201, true},
        {"MRCEQ p15 with Z set", 0x0E101F10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CoprocessorBench bench; // a fresh engine: the first block of its first run included
        Cpu &cpu = bench.cpu;
        Execution &execution = bench.execution;
        std::vector<uint32_t> code;
        if (c.in_second_block)
            code.push_back(0xEAFFFFFF); // b to the next instruction
        code.insert(code.end(), {
                                    0xE3A01011, // mov r1, #0x11
                                    0xE3A02022, // mov r2, #0x22
                                    0xE3A00040, // mov r0, #0x40
                                    0xE328F206, // msr cpsr_f, #0x60000000   Z and C
                                    c.insn,
                                    0xE3A02033, // mov r2, #0x33: not run
                                    kCoprocessorBranchToSelf,
                                });
        bench.load(kCoprocessorCode, code);
        const uint32_t at = kCoprocessorCode + uint32_t(4 * (code.size() - 3));

        EXPECT_EQ(execution.run(20000, 0), RunResult::Completed);
        if (!execution.last_entry()) {
            ADD_FAILURE() << "no trap taken";
            continue;
        }
        EXPECT_EQ(execution.last_entry()->entry, Entry::Undefined);
        EXPECT_EQ(execution.last_entry()->pc, at);
        EXPECT_EQ(cpu.pc(), kCoprocessorHandler);
        EXPECT_EQ(cpu.cpsr(), kCoprocessorZC | kCoprocessorUnd | kCoprocessorI | kCoprocessorF);
        EXPECT_EQ(cpu.reg(UC_ARM_REG_LR), at + 4);
        EXPECT_EQ(cpu.reg(UC_ARM_REG_SPSR), kCoprocessorZC | kCoprocessorSvc | kCoprocessorF);
        EXPECT_EQ(cpu.reg(UC_ARM_REG_R1), 0x11u) << "MRC wrote no register";
        EXPECT_EQ(cpu.reg(UC_ARM_REG_R0), 0x40u) << "LDC/STC wrote no base back";
        EXPECT_EQ(cpu.reg(UC_ARM_REG_R2), 0x22u) << "the block after it did not run";
    }
}

TEST_F(CoprocessorTrapTest, AFailingConditionSkipsTheInstructionWithoutATrap) {
    load(kCoprocessorCode, {
                               0xE3A01011, // mov r1, #0x11
                               0xE328F206, // msr cpsr_f, #0x60000000   Z and C
                               0x1E101F10, // mrcne p15, 0, r1, c0, c0, 0
                               0x3E010F10, // mcrcc p15, 0, r0, c1, c0, 0
                               0x4EB02602, // ldcmi p6, c2, [r0, #8]!  (EDB02602 as MI)
                               0xE3A02033, // mov r2, #0x33
                               kCoprocessorBranchToSelf,
                           });
    EXPECT_EQ(execution.run(20000, 0), RunResult::Completed);
    EXPECT_FALSE(execution.last_entry().has_value());
    EXPECT_EQ(cpu.cpsr() & 0x1F, kCoprocessorSvc);
    EXPECT_EQ(cpu.reg(UC_ARM_REG_R1), 0x11u);
    EXPECT_EQ(cpu.reg(UC_ARM_REG_R2), 0x33u);
    EXPECT_EQ(cpu.pc(), kCoprocessorCode + 24);
}

TEST_F(CoprocessorTrapTest, TheHandlerReturnsAfterTheInstructionAndEachTurnTrapsAgain) {
    load(kCoprocessorHandler, {
                                  0xE2855001, // add r5, r5, #1
                                  0xE1B0F00E, // movs pc, lr
                              });
    load(kCoprocessorCode, {
                               0xE3A04003, // mov r4, #3
                               0xEE010F10, // loop: mcr p15, 0, r0, c1, c0, 0
                               0xE2544001, //       subs r4, r4, #1
                               0x1AFFFFFC, //       bne loop
                               kCoprocessorBranchToSelf,
                           });
    cpu.set_reg(UC_ARM_REG_R5, 0);
    EXPECT_EQ(execution.run(50000, 0), RunResult::Completed);
    EXPECT_EQ(cpu.reg(UC_ARM_REG_R5), 3u);
    EXPECT_EQ(cpu.reg(UC_ARM_REG_R4), 0u);
    EXPECT_EQ(cpu.cpsr() & 0x1F, kCoprocessorSvc) << "the SPSR restored on return";
    EXPECT_EQ(cpu.pc(), kCoprocessorCode + 16);
}

TEST_F(CoprocessorTrapTest, ThumbCodeHasNoCoprocessorInstructions) {
    load(kCoprocessorCode, {
                               0xE28F0001, // add r0, pc, #1   the Thumb code below
                               0xE12FFF10, // bx r0
                               0xDC002000, // movs r0, #0; bgt (not taken): a word like an LDC
                               0x46C04778, // bx pc (to ARM state at +16); nop
                               kCoprocessorBranchToSelf,
                           });
    EXPECT_EQ(execution.run(20000, 0), RunResult::Completed);
    EXPECT_FALSE(execution.last_entry().has_value());
    EXPECT_EQ(cpu.reg(UC_ARM_REG_R0), 0u) << "the Thumb code ran";
    EXPECT_FALSE(cpu.cpsr() & kCoprocessorT);
    EXPECT_EQ(cpu.pc(), kCoprocessorCode + 16);
}

} // namespace
} // namespace vorn
