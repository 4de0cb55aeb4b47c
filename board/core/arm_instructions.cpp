/*
 * Decodes ARM instruction words with bit tests, mainly to tell whether a loop's turns depend on
 * each other through registers or flags. instruction_reads and instruction_writes sort a word by
 * bits 27-25 and return masks of r0-r14 and the flags, which turns_independent combines over the
 * loop. Those masks hold only for branches and words that reads_only accepts, so that filter comes
 * first. condition_passes stands apart and evaluates a condition against actual CPSR flags.
 */
#include "board/core/arm_instructions.h"

namespace vorn {

// Up to 0xD the codes come in pairs, the odd one the opposite of the even one. With only N set,
// 0xB (signed less than) passes and 0xA fails.
bool condition_passes(uint32_t cond, uint32_t cpsr) {
    const bool n = cpsr >> 31 & 1, z = cpsr >> 30 & 1, c = cpsr >> 29 & 1, v = cpsr >> 28 & 1;
    switch (cond) {
    case 0x0:
        return z;
    case 0x1:
        return !z;
    case 0x2:
        return c;
    case 0x3:
        return !c;
    case 0x4:
        return n;
    case 0x5:
        return !n;
    case 0x6:
        return v;
    case 0x7:
        return !v;
    case 0x8:
        return c && !z;
    case 0x9:
        return !c || z;
    case 0xA:
        return n == v;
    case 0xB:
        return n != v;
    case 0xC:
        return !z && n == v;
    case 0xD:
        return z || n != v;
    case 0xE:
        return true;
    default:
        return false;
    }
}

bool reads_only(uint32_t insn) {
    if ((insn >> 28) == 0xF)
        return false;
    const uint32_t rd = (insn >> 12) & 0xF;
    const bool load = insn & (1u << 20);
    switch ((insn >> 25) & 7) {
    case 0:
        if ((insn & 0x0FFFFFF0) == 0x012FFF10) // BX
            return false;
        // Bits 7 and 4 both set mark multiplies, swaps and halfword transfers; a data-processing
        // shift by a register has bit 7 clear.
        if ((insn & 0x90) == 0x90) {
            // SWP is refused because it stores to memory. A multiply's destination is in bits
            // 19-16, not in the usual Rd field.
            if (((insn >> 5) & 3) == 0) // multiply, or SWP (bit 24)
                return !(insn & (1u << 24)) && ((insn >> 16) & 0xF) != 15;
            return load && rd != 15; // halfword and signed loads
        }
        [[fallthrough]];
    case 1: {
        const uint32_t opcode = (insn >> 21) & 0xF;
        // Without S, the compare opcodes encode the PSR transfers instead. The mask leaves out bit
        // 22, so MRS from the CPSR and from the SPSR both match.
        if (opcode >= 8 && opcode <= 11 && !(insn & (1u << 20)))
            return (insn & 0x0FBF0FFF) == 0x010F0000; // MRS reads; MSR writes a PSR
        if (opcode >= 8 && opcode <= 11)
            return true; // TST, TEQ, CMP, CMN
        return rd != 15;
    }
    case 2:
        return load && rd != 15;
    case 3:
        return !(insn & 0x10) && load && rd != 15;
    case 4: // LDM without the user-bank/SPSR form and without the PC
        return load && !(insn & (1u << 22)) && !(insn & (1u << 15));
    default:
        return false;
    }
}

namespace {

// Gives the mask bit of the register field at this shift, and nothing for the PC, which has no bit
// in the mask.
uint32_t reg(uint32_t insn, unsigned shift) {
    const uint32_t r = (insn >> shift) & 0xF;
    return r == 15 ? 0 : 1u << r;
}

// The flags each condition code tests.
constexpr uint32_t kConditionReads[16] = {uses::kZ,
                                          uses::kZ,
                                          uses::kC,
                                          uses::kC,
                                          uses::kN,
                                          uses::kN,
                                          uses::kV,
                                          uses::kV,
                                          uses::kC | uses::kZ,
                                          uses::kC | uses::kZ,
                                          uses::kN | uses::kV,
                                          uses::kN | uses::kV,
                                          uses::kZ | uses::kN | uses::kV,
                                          uses::kZ | uses::kN | uses::kV,
                                          0,
                                          0};

// The answer for classes not decoded here: claiming too much pushes turns_independent towards
// false, the cautious result.
constexpr uint32_t kEverything = 0x7FFF | uses::kFlags;

bool is_multiply(uint32_t insn) {
    return (insn & 0x0FC000F0) == 0x00000090;
}
bool is_long_multiply(uint32_t insn) {
    return (insn & 0x0F8000F0) == 0x00800090;
}
// The multiplies match this pattern too, so callers must test for them first.
bool is_extra_load_store(uint32_t insn) {
    return (insn & 0x0E000090) == 0x00000090;
}
bool is_mrs(uint32_t insn) {
    return (insn & 0x0FBF0FFF) == 0x010F0000;
}
// Post-indexed transfers (bit 24 clear) always update the base; pre-indexed ones do so only with
// bit 21 set.
bool writes_back(uint32_t insn) {
    return !(insn & (1u << 24)) || (insn & (1u << 21));
}
bool sets_flags(uint32_t insn) {
    return insn & (1u << 20);
}

// AND, EOR, TST, TEQ, ORR, MOV, BIC and MVN set N and Z from the result and C from the
// shifter; ADD, SUB and the rest set all four.
bool is_logical(uint32_t opcode) {
    return opcode <= 1 || opcode == 8 || opcode == 9 || opcode >= 12;
}

enum class ShifterCarry { Kept, Written, Either }; // Either: a shift by a register, maybe by 0

ShifterCarry shifter_carry(uint32_t insn) {
    // MOVS r0, #0xFF000000 has a rotate field of 4 and writes C, while MOVS r0, #0xFF has 0 and
    // keeps it.
    if (insn & (1u << 25))
        return (insn & 0xF00) ? ShifterCarry::Written : ShifterCarry::Kept; // rotate of 0
    if (insn & 0x10)
        return ShifterCarry::Either;
    // The mask covers both shift type and amount, because LSR #0 and ASR #0 encode a shift by 32
    // and do write C.
    const bool lsl_0 = (insn & 0xFE0) == 0; // LSL #0: the register as it is
    return lsl_0 ? ShifterCarry::Kept : ShifterCarry::Written;
}

uint32_t data_processing_writes(uint32_t insn) {
    const uint32_t opcode = (insn >> 21) & 0xF;
    uint32_t w = (opcode >= 8 && opcode <= 11) ? 0 : reg(insn, 12);
    if (!sets_flags(insn))
        return w;
    if (!is_logical(opcode))
        return w | uses::kFlags;
    w |= uses::kN | uses::kZ;
    // A shift by a register may or may not write C, so C is listed here and also in
    // data_processing_reads; the old value then still counts as a dependency.
    if (shifter_carry(insn) != ShifterCarry::Kept)
        w |= uses::kC;
    return w;
}

uint32_t data_processing_reads(uint32_t insn) {
    const uint32_t opcode = (insn >> 21) & 0xF;
    uint32_t r = (opcode == 13 || opcode == 15) ? 0 : reg(insn, 16); // MOV, MVN: no Rn
    // Only the register form has Rm in bits 3-0; in an immediate they are part of the constant.
    if (!(insn & (1u << 25))) {
        r |= reg(insn, 0);
        if (insn & 0x10)
            r |= reg(insn, 8);
        else if ((insn & 0xFE0) == 0x060) // ROR #0 is RRX: C shifts in
            r |= uses::kC;
    }
    if (opcode >= 5 && opcode <= 7) // ADC, SBC, RSC
        r |= uses::kC;
    if (sets_flags(insn) && is_logical(opcode) && shifter_carry(insn) == ShifterCarry::Either)
        r |= uses::kC; // a shift by 0 leaves C as it was
    return r;
}

uint32_t unconditional_reads(uint32_t insn) {
    switch ((insn >> 25) & 7) {
    case 0:
        if (is_multiply(insn))
            return reg(insn, 0) | reg(insn, 8) | ((insn & (1u << 21)) ? reg(insn, 12) : 0) |
                   (sets_flags(insn) ? uses::kC : 0); // C is left as it was
        // The accumulating forms (bit 21) also read both halves of the destination. C and V count
        // as read here and as written in instruction_writes, since their old values may survive.
        if (is_long_multiply(insn))
            return reg(insn, 0) | reg(insn, 8) |
                   ((insn & (1u << 21)) ? reg(insn, 12) | reg(insn, 16) : 0) |
                   (sets_flags(insn) ? uses::kC | uses::kV : 0);
        // With bit 22 set the offset is an immediate, and bits 3-0 are part of it rather than a
        // register.
        if (is_extra_load_store(insn))
            return reg(insn, 16) | ((insn & (1u << 22)) ? 0 : reg(insn, 0));
        if (is_mrs(insn))
            return uses::kFlags;
        [[fallthrough]];
    case 1:
        return data_processing_reads(insn);
    // The source register of a store is not listed, as reads_only refuses stores.
    case 2:
        return reg(insn, 16);
    case 3:
        return reg(insn, 16) | reg(insn, 0) | ((insn & 0xFE0) == 0x060 ? uses::kC : 0);
    case 4:
        return reg(insn, 16);
    case 5:
        return 0;
    default:
        return kEverything;
    }
}

} // namespace

uint32_t instruction_writes(uint32_t insn) {
    switch ((insn >> 25) & 7) {
    case 0:
        if (is_multiply(insn))
            return reg(insn, 16) | (sets_flags(insn) ? uses::kN | uses::kZ | uses::kC : 0);
        if (is_long_multiply(insn))
            return reg(insn, 16) | reg(insn, 12) | (sets_flags(insn) ? uses::kFlags : 0);
        if (is_extra_load_store(insn))
            return reg(insn, 12) | (writes_back(insn) ? reg(insn, 16) : 0);
        if (is_mrs(insn))
            return reg(insn, 12);
        [[fallthrough]];
    case 1:
        return data_processing_writes(insn);
    case 2:
    case 3:
        return reg(insn, 12) | (writes_back(insn) ? reg(insn, 16) : 0);
    case 4:
        // The register list lines up with the mask's low bits: LDM r0!, {r1, r2} gives 0x6 for the
        // list and 0x1 for the base, 0x7 in all.
        return (insn & 0x7FFF) | ((insn & (1u << 21)) ? reg(insn, 16) : 0);
    case 5:
        return (insn & (1u << 24)) ? 1u << 14 : 0; // BL writes LR
    default:
        return kEverything;
    }
}

uint32_t instruction_reads(uint32_t insn) {
    const uint32_t cond = insn >> 28;
    // ADDEQ r0, r1, r2 reads r1 and r2, Z for its condition, and r0, whose old value stays if the
    // condition fails.
    uint32_t r = unconditional_reads(insn) | kConditionReads[cond];
    if (cond < 14)
        r |= instruction_writes(insn);
    return r;
}

bool turns_independent(const uint32_t *insns, size_t count) {
    // The loop's writes are gathered first, because a write late in one turn reaches an
    // instruction early in the next.
    uint32_t loop_writes = 0;
    for (size_t i = 0; i < count; ++i)
        loop_writes |= instruction_writes(insns[i]);
    uint32_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        // Tested before the instruction's own writes are added: ADD r0, r0, #1 reads the r0 of the
        // turn before and fails. LDR r1, [r0]; TST r1, #1; BEQ passes, as r0 is not written and r1
        // and Z are written before use.
        if (instruction_reads(insns[i]) & loop_writes & ~written)
            return false;
        written |= instruction_writes(insns[i]);
    }
    return true;
}

} // namespace vorn
