#include "support/host_call.h"

#include <stdexcept>
#include <string>

namespace vorn::testing {

uint32_t call_function(Board &board, std::string_view function,
                       std::initializer_list<uint32_t> args, double timeout_seconds) {
    return call_address(board, board.symbol(function), std::vector<uint32_t>(args),
                        timeout_seconds);
}

uint32_t call_address(Board &board, uint32_t address, const std::vector<uint32_t> &args,
                      double timeout_seconds) {
    return finish_call(board, begin_call(board, address, args), timeout_seconds);
}

PreparedCall begin_call(Board &board, uint32_t address, const std::vector<uint32_t> &args) {
    Cpu &cpu = board.cpu();
    // A call made while a handler runs would run in its mode and never let it return: let
    // the handler finish first.
    const auto in_handler = [&cpu] {
        const uint32_t mode = cpu.cpsr() & Cpu::kModeMask;
        return mode == Cpu::kModeIrq || mode == Cpu::kModeFiq;
    };
    if (in_handler() && !board.run_until([&] { return !in_handler(); }, 0.1, 200))
        throw std::runtime_error("call of " + board.describe(address) +
                                 ": the CPU did not leave its interrupt handler");
    const uint32_t saved_sp = cpu.reg(UC_ARM_REG_SP);
    uint32_t sp = saved_sp;
    if (args.size() > 4) {
        sp = (sp - 4 * uint32_t(args.size() - 4)) & ~7u;
        for (size_t i = 4; i < args.size(); ++i)
            board.memory().write32(sp + 4 * uint32_t(i - 4), args[i]);
    }
    static constexpr int kArgRegs[4] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3};
    for (size_t i = 0; i < args.size() && i < 4; ++i)
        cpu.set_reg(kArgRegs[i], args[i]);
    cpu.set_reg(UC_ARM_REG_SP, sp);
    cpu.set_reg(UC_ARM_REG_LR, layout::kReturnTrap);
    cpu.set_pc(address);
    return {address, saved_sp};
}

uint32_t finish_call(Board &board, const PreparedCall &call, double timeout_seconds) {
    Cpu &cpu = board.cpu();
    const uint32_t address = call.address;
    const RunResult r = board.execution().run_seconds(timeout_seconds, layout::kReturnTrap);
    // Whatever the outcome, the CPU is left on its own stack, and after a return in the
    // monitor's idle loop, so that the board can go on running.
    cpu.set_reg(UC_ARM_REG_SP, call.saved_sp);
    if (r == RunResult::Returned)
        cpu.set_pc(layout::kIdleLoop);
    if (r == RunResult::Faulted)
        throw std::runtime_error("call of " + board.describe(address) + ": " +
                                 board.fault()->message);
    if (r != RunResult::Returned)
        throw std::runtime_error("call of " + board.describe(address) + " did not return within " +
                                 std::to_string(timeout_seconds) + " s");
    return cpu.reg(UC_ARM_REG_R0);
}

void park_idle(Board &board) {
    Cpu &cpu = board.cpu();
    cpu.set_cpsr(cpu.cpsr() & ~Cpu::kIrqDisable);
    cpu.set_pc(layout::kIdleLoop);
}

RunResult run_pending_interrupts(Board &board, double timeout_seconds) {
    park_idle(board);
    const uint64_t end = board.now() + board.clock().cycles_for(timeout_seconds);
    // A handler returns to the idle loop, where the run stops; a request still pending then
    // is taken at once by the core, so the next handler runs too.
    auto deliverable = [&board] {
        const uint32_t psr = board.cpu().cpsr();
        return (board.intc().irq_asserted() && !(psr & Cpu::kIrqDisable)) ||
               (board.intc().fiq_asserted() && !(psr & Cpu::kFiqDisable));
    };
    RunResult result;
    do
        result = board.execution().run(end, layout::kIdleLoop);
    while (result == RunResult::Returned && deliverable());
    return result;
}

uint32_t ScratchMemory::take(uint32_t size, uint32_t align) {
    // The board makes the whole of it one writable region when asked to.
    const MemoryRegion *region = board_.memory().writable_region(layout::kScratchBase);
    if (!region || region->begin != layout::kScratchBase || region->end != layout::kScratchEnd)
        throw std::logic_error("scratch memory needs BoardOptions::bench_scratch");
    const uint32_t at = (next_ + align - 1) & ~(align - 1);
    if (at + size > layout::kScratchEnd || at + size < at)
        throw std::length_error("bench scratch memory exhausted");
    next_ = at + size;
    return at;
}

} // namespace vorn::testing
