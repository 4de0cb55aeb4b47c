// What the board needs to know of ARM instructions: for the idle detection, which ones leave
// memory, the PC and the status registers alone, and which registers and flags each one reads
// and writes; for the core, its conditions and the coprocessor instructions it has no
// coprocessor for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

// Whether a condition field (an instruction's bits 31-28) passes with these CPSR flags; 0xF,
// never on the ARMv4T, does not.
bool condition_passes(uint32_t cond, uint32_t cpsr);

// CDP, MRC, MCR, LDC or STC, to any coprocessor: on the ARM7TDMI with none fitted (the
// S3C44B0X has none, CP15 included) they take the undefined-instruction trap when their
// condition passes. The 0xF condition's space is not theirs on the ARMv4T.
constexpr bool is_coprocessor(uint32_t insn) {
    return (insn >> 28) != 0xF && ((insn >> 26) & 3) == 3 && ((insn >> 24) & 0xF) != 0xF;
}

// An ARM instruction that neither writes memory, nor the PC, nor a status register.
bool reads_only(uint32_t insn);

// Whether an ARM instruction may write the CPSR's mask bits or mode: MSR to the CPSR's
// control field, a data-processing instruction with S writing the PC (an exception return),
// LDM with the PC and ^. Loose on purpose: a false yes only costs a read of the CPSR.
// Inline: the block hook asks it of almost every block of a handler.
inline bool may_write_cpsr_control(uint32_t insn) {
    // All three have bit 15 set (MSR's should-be-one field, Rd or the PC in the list).
    if (!(insn & 0x8000))
        return false;
    const bool msr_immediate = (insn & 0x0FB00000) == 0x03200000;
    const bool msr_register = (insn & 0x0FB000F0) == 0x01200000;
    if ((msr_immediate || msr_register) && !(insn & (1u << 22)) && (insn & (1u << 16)))
        return true;
    const bool data_processing_s_to_pc =
        (insn & 0x0C000000) == 0 && (insn & (1u << 20)) && ((insn >> 12) & 0xF) == 15;
    const bool ldm_pc_with_psr = (insn & 0x0E508000) == 0x08508000;
    return data_processing_s_to_pc || ldm_pc_with_psr;
}

// Registers and condition flags as bits of one mask: r0-r14 in bits 0-14 (a read of the PC
// is left out: it is the instruction's own address), N, Z, C and V in bits 16-19.
namespace uses {
constexpr uint32_t kN = 1u << 16, kZ = 1u << 17, kC = 1u << 18, kV = 1u << 19;
constexpr uint32_t kFlags = kN | kZ | kC | kV;
} // namespace uses

// For an instruction that reads_only() passes, or a branch: what it reads and what it writes.
// A conditional instruction reads what it writes too, since it may leave it as it was.
uint32_t instruction_reads(uint32_t insn);
uint32_t instruction_writes(uint32_t insn);

// Whether a turn of a loop made of these instructions (the last one its branch back) depends
// on the turn before only through what it reads from memory: every register or flag it reads
// that the loop writes is written earlier in the same turn. Such a loop does the same on
// every turn while memory does not change.
bool turns_independent(const uint32_t *insns, size_t count);

} // namespace vorn
