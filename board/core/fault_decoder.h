// Finds the load or store that aborted inside a block. The engine reports only the block's
// start, but the instructions before the faulting one have run: the registers now hold the
// faulting instruction's inputs, so the one whose address works out to the fault is it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vorn {

// `read_insn(address)` gives an instruction word, `reg(n)` register n (r15 reads as address + 8),
// `cpsr` the flags. Returns the address of the instruction, or block_start if none matches.
uint32_t find_aborted_access(uint32_t block_start, uint32_t block_size, uint32_t fault_address,
                             uint32_t cpsr, const std::function<uint32_t(uint32_t)> &read_insn,
                             const std::function<uint32_t(unsigned)> &reg);

// Which transfers a search takes: a load reads the address, a store writes it.
enum class Transfer { Any, Load, Store };

// As find_aborted_access, for transfers of one direction: every instruction that matches.
std::vector<uint32_t> find_accesses(uint32_t block_start, uint32_t block_size,
                                    uint32_t fault_address, Transfer transfer, uint32_t cpsr,
                                    const std::function<uint32_t(uint32_t)> &read_insn,
                                    const std::function<uint32_t(unsigned)> &reg);

} // namespace vorn
