#include "board/core/exception_entry.h"

#include "board/core/hex_text.h"
#include "board/machine/s3c44b0x.h"

namespace vorn {

void enter_exception(Cpu &cpu, Entry entry, uint32_t pc, uint32_t target) {
    struct Rule {
        uint32_t mode;
        uint32_t lr_offset; // LR = pc + offset, so that the handler's usual return works
        bool fiq_off;
    };
    static constexpr Rule kRules[] = {
        {Cpu::kModeUnd, 4, false}, // undefined: pc is the instruction; return with movs pc, lr
        {Cpu::kModeSvc, 0, false}, // SWI: pc is already the next instruction
        {Cpu::kModeAbt, 4, false}, // prefetch abort: pc is the aborted fetch; subs pc, lr, #4
        {Cpu::kModeAbt, 8, false}, // data abort: pc is the aborted access; subs pc, lr, #8
        {Cpu::kModeIrq, 4, false}, // IRQ: pc is the next instruction; subs pc, lr, #4
        {Cpu::kModeFiq, 4, true},
    };
    const Rule &rule = kRules[int(entry)];
    const uint32_t old = cpu.cpsr();
    uint32_t cpsr = (old & ~(Cpu::kModeMask | Cpu::kThumb)) | rule.mode | Cpu::kIrqDisable;
    if (rule.fiq_off)
        cpsr |= Cpu::kFiqDisable;
    cpu.set_cpsr(cpsr);
    cpu.set_reg(UC_ARM_REG_SPSR, old);
    cpu.set_reg(UC_ARM_REG_LR, pc + rule.lr_offset);
    cpu.set_pc(target);
}

uint32_t native_vector(Entry entry, bool vectored, int source) {
    switch (entry) {
    case Entry::Undefined:
        return chip::kUndefinedVector;
    case Entry::Swi:
        return chip::kSwiVector;
    case Entry::PrefetchAbort:
        return chip::kPrefetchAbortVector;
    case Entry::DataAbort:
        return chip::kDataAbortVector;
    case Entry::Irq:
        return vectored && source >= 0 ? chip::source_vector(unsigned(source)) : chip::kIrqVector;
    case Entry::Fiq:
        return chip::kFiqVector;
    }
    return chip::kResetVector;
}

std::string native_vector_name(uint32_t vector) {
    static const char *const kNames[8] = {
        "reset", "undefined instruction", "SWI", "prefetch abort", "data abort", "reserved", "IRQ",
        "FIQ"};
    if (vector < 0x20)
        return std::string("the ") + kNames[vector / 4] + " vector (" + hex32(vector) + ")";
    for (unsigned source = 0; source < chip::kSources; ++source)
        if (chip::source_vector(source) == vector)
            return std::string(chip::kSourceNames[source]) + "'s vector (" + hex32(vector) + ")";
    return hex32(vector);
}

} // namespace vorn
