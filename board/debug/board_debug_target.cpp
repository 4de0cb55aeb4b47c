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
    return stopped(board_.step() == RunResult::Faulted ? Stop::Fault : Stop::Step);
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
