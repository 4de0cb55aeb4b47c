// An interrupt forced between two chosen instructions: a breakpoint counts the arrivals at the
// address, then the request is raised and the core takes it before that instruction.
#include <stdexcept>

#include "board/board.h"

namespace vorn {

bool Board::interrupt_at(uint32_t address, unsigned nth, unsigned source, double timeout_seconds) {
    if (nth == 0)
        throw std::invalid_argument("interrupt_at: arrivals are counted from 1");
    Cpu &cpu = *cpu_;
    const bool debugger_breakpoint = cpu.has_breakpoint(address);
    cpu.set_breakpoint(address, true);
    const double end = seconds() + timeout_seconds;
    unsigned arrivals = 0;
    // An interrupt taken at an arrival, before its instruction ran, brings the PC back there:
    // the next stop is the same arrival.
    bool same_arrival = false;
    bool reached = false;
    while (!reached && !fault() && seconds() < end) {
        if (execution_->run_seconds(end - seconds(), 0) != RunResult::Breakpoint)
            break;
        if (cpu.pc() == address && !same_arrival)
            reached = ++arrivals == nth;
        same_arrival = false;
        if (reached)
            break;
        // Past the instruction (a step keeps breakpoints quiet), or into a request due first.
        const uint64_t taken = interrupts_taken();
        execution_->step();
        same_arrival = cpu.pc() != address && interrupts_taken() != taken;
    }
    bool entered = false;
    if (reached) {
        raise_interrupt(source);
        const uint64_t taken = interrupts_taken();
        execution_->step();
        const std::optional<EntryTaken> &entry = execution_->last_entry();
        entered = interrupts_taken() == taken + 1 && entry && entry->source == int(source) &&
                  entry->pc == address;
    }
    if (!debugger_breakpoint)
        cpu.set_breakpoint(address, false);
    return entered;
}

} // namespace vorn
