/*
 * Decodes ARM words and compares the addresses each transfer would touch with a fault address.
 * Both searches walk the block a word at a time, skip instructions whose condition fails under
 * `cpsr`, and pass the rest to accesses(), which judges them all against one set of register
 * values. find_aborted_access stops at the first match, while find_accesses also filters by
 * direction and collects each match.
 */
#include "board/core/fault_decoder.h"

#include "board/core/arm_instructions.h"

namespace vorn {

namespace {

// A shift amount of 0 is special except for LSL: LSR gives 0, ASR fills with the sign, and ROR
// shifts the carry in at bit 31. Shifting by 32 in C++ would be undefined.
uint32_t shifted_register(uint32_t insn, uint32_t rm_value, uint32_t cpsr) {
    const uint32_t amount = (insn >> 7) & 0x1F;
    switch ((insn >> 5) & 3) {
    case 0:
        return rm_value << amount;
    case 1:
        return amount ? rm_value >> amount : 0;
    case 2:
        return amount ? uint32_t(int32_t(rm_value) >> amount) : uint32_t(int32_t(rm_value) >> 31);
    default:
        return amount ? (rm_value >> amount) | (rm_value << (32 - amount))
                      : ((cpsr >> 29 & 1) << 31) | (rm_value >> 1);
    }
}

// Whether the transfer at `pc` touches `fault` with the registers as they are.
bool accesses(uint32_t insn, uint32_t pc, uint32_t fault, uint32_t cpsr,
              const std::function<uint32_t(unsigned)> &reg) {
    auto value = [&](unsigned r) { return r == 15 ? pc + 8 : reg(r); };
    const bool pre = insn >> 24 & 1, up = insn >> 23 & 1;
    const uint32_t base = value((insn >> 16) & 0xF);
    switch ((insn >> 25) & 7) {
    case 2:
    case 3: { // LDR/STR, byte or word
        if ((insn >> 25 & 1) && (insn & 0x10))
            return false;
        const uint32_t offset =
            (insn >> 25 & 1) ? shifted_register(insn, value(insn & 0xF), cpsr) : insn & 0xFFF;
        // A post-indexed transfer uses the bare base; its offset only updates the register
        // afterwards.
        const uint32_t address = pre ? (up ? base + offset : base - offset) : base;
        return (fault & ~3u) == (address & ~3u);
    }
    case 0: { // halfword and signed transfers
        // With bits 7 and 4 set, a zero in bits 5 and 6 means a multiply or swap.
        if ((insn & 0x90) != 0x90 || ((insn >> 5) & 3) == 0)
            return false;
        const uint32_t offset =
            (insn >> 22 & 1) ? ((insn >> 4) & 0xF0) | (insn & 0xF) : value(insn & 0xF);
        const uint32_t address = pre ? (up ? base + offset : base - offset) : base;
        return (fault & ~1u) == (address & ~1u);
    }
    case 4: { // LDM/STM
        uint32_t count = 0;
        for (uint32_t list = insn & 0xFFFF; list; list &= list - 1)
            ++count;
        // Three registers at base 0x1000 start at 0x1000 (IA), 0x1004 (IB), 0xFF8 (DA) or 0xFF4
        // (DB).
        const uint32_t lowest = up ? base + (pre ? 4 : 0) : base - 4 * count + (pre ? 0 : 4);
        // A fault below `lowest` wraps to a huge value, so one comparison checks both ends; an
        // empty list matches nothing.
        return fault - lowest < 4 * count;
    }
    default:
        return false;
    }
}

// Every transfer decoded above has its load bit at 20.
bool goes(uint32_t insn, Transfer transfer) {
    const bool load = insn >> 20 & 1;
    return transfer == Transfer::Any || load == (transfer == Transfer::Load);
}

} // namespace

uint32_t find_aborted_access(uint32_t block_start, uint32_t block_size, uint32_t fault_address,
                             uint32_t cpsr, const std::function<uint32_t(uint32_t)> &read_insn,
                             const std::function<uint32_t(unsigned)> &reg) {
    for (uint32_t pc = block_start; pc < block_start + block_size; pc += 4) {
        const uint32_t insn = read_insn(pc);
        if (condition_passes(insn >> 28, cpsr) && accesses(insn, pc, fault_address, cpsr, reg))
            return pc;
    }
    return block_start;
}

std::vector<uint32_t> find_accesses(uint32_t block_start, uint32_t block_size,
                                    uint32_t fault_address, Transfer transfer, uint32_t cpsr,
                                    const std::function<uint32_t(uint32_t)> &read_insn,
                                    const std::function<uint32_t(unsigned)> &reg) {
    std::vector<uint32_t> found;
    for (uint32_t pc = block_start; pc < block_start + block_size; pc += 4) {
        const uint32_t insn = read_insn(pc);
        if (condition_passes(insn >> 28, cpsr) && goes(insn, transfer) &&
            accesses(insn, pc, fault_address, cpsr, reg))
            found.push_back(pc);
    }
    return found;
}

} // namespace vorn
