// How the ARM7TDMI enters an exception: the mode, the SPSR, the LR by the ARM's return
// conventions, IRQ (and for FIQ also FIQ) masked, ARM state, then the PC at `target`: the
// vector at the bottom of bank 0 on the chip, or a handler the monitor looked up.
#pragma once

#include <cstdint>
#include <string>

#include "board/core/cpu.h"

namespace vorn {

enum class Entry { Undefined, Swi, PrefetchAbort, DataAbort, Irq, Fiq };

// `pc` is the address the exception is taken at: the instruction for an undefined one and the
// aborts, the next one for SWI and IRQ/FIQ.
void enter_exception(Cpu &cpu, Entry entry, uint32_t pc, uint32_t target);

// The chip's vector for an entry: 0x04 .. 0x1C; in vectored mode an IRQ goes to its
// source's own (`source`, -1 for none).
uint32_t native_vector(Entry entry, bool vectored, int source);
// "the IRQ vector (0x00000018)", "TIMER0's vector (0x00000060)".
std::string native_vector_name(uint32_t vector);

} // namespace vorn
