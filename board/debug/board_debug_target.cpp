#include "board/debug/board_debug_target.h"

namespace vorn {

namespace {

constexpr int kRegisterIds[DebugTarget::kRegisterCount] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR};

} // namespace

BoardDebugTarget::~BoardDebugTarget() {
    for (uint32_t addr : breakpoints_)
        board_.cpu().set_breakpoint(addr, false);
}

uint32_t BoardDebugTarget::reg(unsigned n) {
    return n < kRegisterCount ? board_.cpu().reg(kRegisterIds[n]) : 0;
}

void BoardDebugTarget::set_reg(unsigned n, uint32_t v) {
    // A CPSR write switches mode and with it the banked registers, as on the core.
    if (n < kRegisterCount)
        board_.cpu().set_reg(kRegisterIds[n], v);
}

bool BoardDebugTarget::read_memory(uint32_t addr, uint8_t *out, uint32_t size) {
    if (size == 0)
        return true;
    if (!board_.memory().host(addr, size))
        return false;
    board_.memory().read(addr, out, size);
    return true;
}

bool BoardDebugTarget::write_memory(uint32_t addr, const uint8_t *in, uint32_t size) {
    if (size == 0)
        return true;
    if (!board_.memory().host(addr, size))
        return false;
    // Code written this way is translated again, and what the idle detection learnt of it
    // is dropped.
    board_.memory().write(addr, in, size);
    board_.cpu().forget_code();
    return true;
}

void BoardDebugTarget::set_breakpoint(uint32_t addr, bool on) {
    board_.cpu().set_breakpoint(addr, on);
    if (on)
        breakpoints_.insert(addr);
    else
        breakpoints_.erase(addr);
}

DebugTarget::Stop BoardDebugTarget::stopped(Stop why) {
    stopped_at_ = board_.cpu().pc();
    return why;
}

DebugTarget::Stop BoardDebugTarget::step() {
    // An interrupt may come before the instruction each time round; a few are plenty.
    const uint32_t from = board_.cpu().pc();
    for (int entries = 0; entries < 8; ++entries) {
        const uint64_t taken = board_.interrupts_taken();
        if (board_.step() == RunResult::Faulted)
            return stopped(Stop::Fault);
        if (board_.interrupts_taken() == taken)
            return stopped(Stop::Step);
        if (board_.cpu().has_breakpoint(board_.cpu().pc()))
            return stopped(Stop::Breakpoint);
        if (const std::optional<Stop> why = run_handler_through())
            return stopped(*why);
        // Back where the handler was entered from: done if that is past the instruction.
        if (board_.cpu().pc() != from)
            return stopped(Stop::Step);
    }
    return stopped(Stop::Step);
}

std::optional<DebugTarget::Stop> BoardDebugTarget::run_handler_through() {
    Cpu &cpu = board_.cpu();
    // The handler returns with `subs pc, lr, #4` to the interrupted instruction and mode.
    const uint32_t back = cpu.reg(UC_ARM_REG_LR) - 4;
    const uint32_t mode = cpu.reg(UC_ARM_REG_SPSR) & Cpu::kModeMask;
    const bool placed = !cpu.has_breakpoint(back);
    if (placed)
        cpu.set_breakpoint(back, true);
    std::optional<Stop> why;
    const double end = board_.seconds() + 1.0; // a handler that never returns: give up
    while (board_.seconds() < end) {
        const RunResult r = board_.run_for(kPollSlice);
        if (r == RunResult::Faulted) {
            why = Stop::Fault;
            break;
        }
        if (r != RunResult::Breakpoint)
            continue;
        if (cpu.pc() == back && (cpu.cpsr() & Cpu::kModeMask) == mode)
            break;
        if (cpu.pc() != back || !placed) {
            why = Stop::Breakpoint; // one of the debugger's own
            break;
        }
        // The handler itself runs the code at the return address: past it, and on.
        if (board_.step() == RunResult::Faulted) {
            why = Stop::Fault;
            break;
        }
    }
    if (placed)
        cpu.set_breakpoint(back, false);
    return why;
}

std::optional<DebugTarget::Stop> BoardDebugTarget::run_for(double seconds) {
    if (board_.fault())
        return stopped(Stop::Fault);
    const uint32_t pc = board_.cpu().pc();
    if (stopped_at_ == pc && board_.cpu().has_breakpoint(pc)) {
        if (board_.step() == RunResult::Faulted)
            return stopped(Stop::Fault);
    }
    stopped_at_.reset();
    switch (board_.run_for(seconds)) {
    case RunResult::Breakpoint:
        return stopped(Stop::Breakpoint);
    case RunResult::Faulted:
        return stopped(Stop::Fault);
    default:
        return std::nullopt;
    }
}

DebugTarget::Stop BoardDebugTarget::resume(const std::function<bool()> &poll_interrupt) {
    for (;;) {
        if (const std::optional<Stop> why = run_for(kPollSlice))
            return *why;
        if (poll_interrupt())
            return stopped(Stop::Interrupted);
    }
}

} // namespace vorn
