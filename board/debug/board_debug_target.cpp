#include "board/debug/board_debug_target.h"

#include "board/debug/register_listing.h"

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
    MemoryMap &memory = board_.memory();
    if (size == 0)
        return true;
    if (memory.host(addr, size)) {
        memory.read(addr, out, size);
        return true;
    }
    // Byte by byte: a peek has no effects, so its bytes make up the word a wider one gives.
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t value;
        if (const uint8_t *p = memory.host(addr + i, 1))
            out[i] = *p;
        else if (memory.peek(addr + i, 1, value))
            out[i] = uint8_t(value);
        else
            return false;
    }
    return true;
}

// A register is written at the access's own width, as a store of that size would, when the
// range is one aligned access; a longer range goes by the widest aligned accesses that fit.
bool BoardDebugTarget::write_memory(uint32_t addr, const uint8_t *in, uint32_t size) {
    MemoryMap &memory = board_.memory();
    if (size == 0)
        return true;
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t value;
        if (!memory.host(addr + i, 1) && !memory.peek(addr + i, 1, value))
            return false;
    }
    bool code_written = false;
    for (uint32_t i = 0; i < size;) {
        const uint32_t at = addr + i, left = size - i;
        if (memory.host(at, 1)) {
            uint32_t n = 1;
            while (n < left && memory.host(at + n, 1))
                ++n;
            memory.write(at, in + i, n);
            code_written = true;
            i += n;
            continue;
        }
        const unsigned width = at % 4 == 0 && left >= 4 ? 4 : at % 2 == 0 && left >= 2 ? 2 : 1;
        uint32_t value = 0;
        for (unsigned b = 0; b < width; ++b)
            value |= uint32_t(in[i + b]) << (8 * b);
        if (width == 4)
            memory.write32(at, value);
        else if (width == 2)
            memory.write16(at, uint16_t(value));
        else
            memory.write8(at, uint8_t(value));
        i += width;
    }
    // Code written this way is translated again, and what the idle detection learnt of it
    // is dropped.
    if (code_written)
        board_.cpu().forget_code();
    return true;
}

std::optional<std::string> BoardDebugTarget::monitor(std::string_view command) {
    return register_monitor(board_.blocks(), command);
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
