// Exception entry as the monitor makes it, checked against the ARM7TDMI's rules: the mode of
// the exception, I set, F set for FIQ only (kept as it was otherwise), T clear, SPSR the CPSR
// before, LR the return address the usual handler return expects, PC the handler in the slot.
#include <gtest/gtest.h>

#include <cstdint>

#include "board/core/cpu.h"
#include "board/core/guest_log.h"
#include "board/core/memory_layout.h"
#include "board/core/memory_map.h"
#include "board/core/monitor.h"

namespace vorn {
namespace {

constexpr uint32_t kEntryHandler = layout::kImageBase + 0x100;
constexpr uint32_t kEntryTakenAt = layout::kImageBase + 0x40;
// Bits of the PSR, written out from the architecture rather than taken from Cpu.
constexpr uint32_t kEntryThumb = 0x20, kEntryF = 0x40, kEntryI = 0x80, kEntryFlags = 0xA0000000;
constexpr uint32_t kEntryUsr = 0x10, kEntryFiq = 0x11, kEntryIrq = 0x12, kEntrySvc = 0x13,
                   kEntryAbt = 0x17, kEntryUnd = 0x1B;

TEST(ExceptionEntry, ModeMaskBitsStateLinkAndSavedStatusFollowTheCore) {
    struct Case {
        const char *what;
        Entry entry;
        uint32_t slot;
        uint32_t cpsr_before;
        uint32_t mode;
        bool fiq_masked; // F after the entry
        uint32_t lr;     // from the address it is taken at
    };
    const Case cases[] = {
        {"IRQ from SVC", Entry::Irq, layout::kVectorSlotIrq, kEntrySvc, kEntryIrq, false,
         kEntryTakenAt + 4},
        {"IRQ from USR, F set", Entry::Irq, layout::kVectorSlotIrq, kEntryUsr | kEntryF, kEntryIrq,
         true, kEntryTakenAt + 4},
        {"IRQ from Thumb", Entry::Irq, layout::kVectorSlotIrq, kEntrySvc | kEntryThumb, kEntryIrq,
         false, kEntryTakenAt + 4},
        {"FIQ from SVC", Entry::Fiq, layout::kVectorSlotFiq, kEntrySvc, kEntryFiq, true,
         kEntryTakenAt + 4},
        {"FIQ from USR, I set", Entry::Fiq, layout::kVectorSlotFiq, kEntryUsr | kEntryI, kEntryFiq,
         true, kEntryTakenAt + 4},
        {"FIQ from Thumb", Entry::Fiq, layout::kVectorSlotFiq, kEntrySvc | kEntryThumb, kEntryFiq,
         true, kEntryTakenAt + 4},
        {"undefined", Entry::Undefined, layout::kVectorSlotUndef, kEntrySvc, kEntryUnd, false,
         kEntryTakenAt + 4},
        {"SWI (taken at the next instruction)", Entry::Swi, layout::kVectorSlotSwi, kEntryUsr,
         kEntrySvc, false, kEntryTakenAt},
        {"prefetch abort", Entry::PrefetchAbort, layout::kVectorSlotPabort, kEntrySvc, kEntryAbt,
         false, kEntryTakenAt + 4},
        {"data abort", Entry::DataAbort, layout::kVectorSlotDabort, kEntrySvc | kEntryF, kEntryAbt,
         true, kEntryTakenAt + 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scheduler scheduler;
        GuestLog log;
        Cpu cpu(scheduler);
        MemoryMap memory(cpu.engine(), log);
        memory.map_memories({{layout::kImageBase, layout::kImageBase + 0x1000, "code"}, {}});
        Monitor monitor(cpu, memory);
        memory.write32(c.slot, kEntryHandler);
        const uint32_t before = c.cpsr_before | kEntryFlags;
        cpu.set_cpsr(before);

        ASSERT_EQ(monitor.enter(c.entry, kEntryTakenAt, c.slot), std::nullopt);
        const uint32_t after = cpu.cpsr();
        EXPECT_EQ(after & 0x1F, c.mode);
        EXPECT_TRUE(after & kEntryI) << "IRQ masked";
        EXPECT_EQ((after & kEntryF) != 0, c.fiq_masked) << "FIQ mask";
        EXPECT_FALSE(after & kEntryThumb) << "ARM state";
        EXPECT_EQ(after & 0xF0000000, kEntryFlags) << "the flags kept";
        EXPECT_EQ(cpu.reg(UC_ARM_REG_SPSR), before);
        EXPECT_EQ(cpu.reg(UC_ARM_REG_LR), c.lr);
        EXPECT_EQ(cpu.pc(), kEntryHandler);
    }
}

} // namespace
} // namespace vorn
