#include "board/core/cpu.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_LEAK__)
#define VORN_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VORN_LEAK_CHECKED 1
#endif
#endif
#ifdef VORN_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "board/core/arm_instructions.h"
#include "board/core/fault_decoder.h"
#include "board/core/memory_layout.h"

namespace vorn {

std::string engine_version() {
    unsigned int major = 0, minor = 0;
    unsigned int combined = uc_version(&major, &minor);
    // The patch level sits in the second byte of the combined number (major, minor, patch,
    // extra from the top).
    unsigned int patch = (combined >> 8) & 0xFF;
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

namespace {

void engine_check(uc_err err, const char *what) {
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// The first hook added initialises the engine, and Unicorn 2.1.1 never frees one 32-byte
// block it allocates there (a few lines of its own API alone show it: open, add a hook,
// close). Its library is stripped and has no frame pointers, so a suppression file cannot
// match the function; under the leak checker, what that one call allocates is ignored.
#ifdef VORN_LEAK_CHECKED
struct EngineInitialisation {
    __lsan::ScopedDisabler disabled;
};
#else
struct EngineInitialisation {};
#endif

} // namespace

Cpu::Cpu(Scheduler &scheduler) : scheduler_(scheduler) {
    irq.listen([this](bool) { interrupt_lines_changed(); });
    fiq.listen([this](bool) { interrupt_lines_changed(); });
    engine_check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "opening the ARM engine");
    // ARMv4T like the ARM7TDMI: ARMv5 instructions are undefined, as on the chip.
    engine_check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "selecting the ARMv4T model");

    uc_hook h;
    {
        [[maybe_unused]] const EngineInitialisation ignore_its_leak;
        engine_check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, (void *)on_block, this, 1, 0),
                     "block hook");
    }
    engine_check(uc_hook_add(uc_, &h, UC_HOOK_INTR, (void *)on_interrupt, this, 1, 0), "intr hook");
    engine_check(
        uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, (void *)on_invalid_instruction, this, 1, 0),
        "invalid instruction hook");
    engine_check(uc_hook_add(uc_, &h, UC_HOOK_MEM_UNMAPPED, (void *)on_unmapped, this, 1, 0),
                 "unmapped hook");
    engine_check(uc_hook_add(uc_, &h, UC_HOOK_EDGE_GENERATED, (void *)on_translated, this, 1, 0),
                 "translation hook");
    engine_check(uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE_PROT | UC_HOOK_MEM_FETCH_PROT,
                             (void *)on_protected, this, 1, 0),
                 "protection hook");
}

Cpu::~Cpu() {
    if (uc_)
        uc_close(uc_);
}

uint32_t Cpu::reg(int id) const {
    uint32_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
}

void Cpu::set_reg(int id, uint32_t value) {
    uc_reg_write(uc_, id, &value);
}

void Cpu::add_code_memory(uint32_t base, uint32_t size, const uint8_t *host) {
    if (code_memory_count_ == code_memories_.size())
        throw std::logic_error("too many code memories");
    code_memories_[code_memory_count_++] = CodeMemory{base, size, host};
    if (base != layout::kRomBase) // the counters of delay loops live in the others
        idle_.add_writable_memory(base, size, const_cast<uint8_t *>(host));
}

// The engine ends a block after any instruction that writes the CPSR's mask bits or mode
// (what it translates depends on them; the interrupt tests hold it to that), so only a
// block's last instruction needs looking at. Thumb code cannot write them on the ARMv4T: read
// as an ARM word it can only give a false yes. A block outside the known memories counts as
// a yes.
[[gnu::always_inline]] inline bool Cpu::block_may_write_cpsr(uint32_t address,
                                                             uint32_t size) const {
    if (size < 4)
        return true;
    const uint32_t last = address + size - 4;
    // Blocks come from the memory the last one came from, mostly: it is looked at first.
    for (size_t tried = 0; tried < code_memory_count_; ++tried) {
        const CodeMemory &memory = code_memories_[last_code_memory_];
        if (last - memory.base <= memory.size - 4) {
            uint32_t insn;
            std::memcpy(&insn, memory.host + (last - memory.base), 4);
            return may_write_cpsr_control(insn);
        }
        last_code_memory_ = (last_code_memory_ + 1) % code_memory_count_;
    }
    return true;
}

[[gnu::always_inline]] inline bool Cpu::interrupt_deliverable() {
    if (!irq_line_ && !fiq_line_)
        return false;
    if (!cpsr_known_) {
        known_cpsr_ = cpsr();
        cpsr_known_ = true;
    }
    return (irq_line_ && !(known_cpsr_ & kIrqDisable)) ||
           (fiq_line_ && !(known_cpsr_ & kFiqDisable));
}

void Cpu::interrupt_lines_changed() {
    irq_line_ = irq.level();
    fiq_line_ = fiq.level();
    if (irq_line_ || fiq_line_)
        scheduler_.poke();
}

// What a run or a step starts with: the exit and idle detection reset, and a halt asked for
// since the last one taken before anything runs.
bool Cpu::begin_run() {
    flags_.stopping = false;
    exit_ = RunExit::Limit;
    cpsr_known_ = false; // the host may have written it
    // A run that goes on where the last one was cut keeps watching the loop it was in.
    if (prepaid_block_ == kNoBlock || pc() != prepaid_block_) {
        prepaid_block_ = kNoBlock;
        idle_.lose_place();
    }
    const bool halted = flags_.halt_requested;
    flags_.halt_requested = false;
    return !halted;
}

RunExit Cpu::run(uint32_t until) {
    if (!begin_run())
        return RunExit::Halted;
    if (scheduler_.now_ >= scheduler_.limit())
        return RunExit::Limit;
    if (interrupt_deliverable())
        return RunExit::Interrupt;
    return start(pc(), until);
}

RunExit Cpu::step() {
    if (!begin_run())
        return RunExit::Halted;
    if (interrupt_deliverable())
        return RunExit::Interrupt;
    const uint32_t begin = pc();
    const uint64_t instructions_before = instructions_, now_before = scheduler_.now_;
    prepaid_block_ = kNoBlock; // a step keeps one instruction's cycles of a block charged anew
    // Not the engine's instruction count: going back to a run without it flushes every
    // translation, and a flush touches the engine's whole code buffer (a gigabyte). The next
    // block to begin stops the step in the block hook; a hook on the next instruction stops it
    // within its own block, whose translation alone is made again, with the hook and without.
    const uint32_t next = begin + 4;
    uc_hook h;
    engine_check(uc_hook_add(uc_, &h, UC_HOOK_CODE, (void *)on_step_end, this, next, next),
                 "step hook");
    uc_ctl_remove_cache(uc_, next, next + 4);
    // Breakpoints stay quiet: the one at the PC is the instruction to run, and the step stops
    // before the next one anyway.
    flags_.stepping = true;
    step_blocks_ = 0;
    const RunExit exit = start(begin, 0);
    flags_.stepping = false;
    uc_hook_del(uc_, h);
    uc_ctl_remove_cache(uc_, next, next + 4);
    recharge(begin, instructions_before, now_before, 1);
    return exit;
}

void Cpu::drop_translations() {
    uc_ctl_remove_cache(uc_, layout::kRomBase, layout::kRomBase + layout::kRomSize);
    uc_ctl_remove_cache(uc_, layout::kSdramBase, layout::kSdramEnd);
    uc_ctl_remove_cache(uc_, layout::kSramBase, layout::kSramBase + layout::kSramSize);
}

// Blocks are charged whole when they begin; a step runs one instruction of its block: keep
// one instruction's cycles, never going back past events that have run.
void Cpu::recharge(uint32_t block, uint64_t instructions_before, uint64_t now_before,
                   uint32_t instructions) {
    if (instructions_ <= instructions_before + instructions)
        return;
    const uint64_t target = now_before + instructions * cost_.cycles_per_instruction(block);
    const uint64_t floor = std::max(target, events_run_at_);
    const uint64_t back = scheduler_.now_ > floor ? scheduler_.now_ - floor : 0;
    const uint64_t extra = instructions_ - instructions_before - instructions;
    instructions_ -= extra;
    scheduler_.now_ -= back;
    if (observer_)
        observer_->charged(block, -int32_t(extra), -int64_t(back));
}

void Cpu::set_breakpoint(uint32_t address, bool on) {
    const auto it = breakpoints_.find(address);
    if (on == (it != breakpoints_.end()))
        return;
    if (on) {
        uc_hook h;
        engine_check(
            uc_hook_add(uc_, &h, UC_HOOK_CODE, (void *)on_breakpoint, this, address, address),
            "breakpoint hook");
        breakpoints_.emplace(address, h);
    } else {
        uc_hook_del(uc_, it->second);
        breakpoints_.erase(it);
    }
    // Translations of the instruction made before do not call the hook (or still do).
    uc_ctl_remove_cache(uc_, address, address + 4);
}

RunExit Cpu::start(uint32_t begin, uint32_t until) {
    until_ = until;
    if (!translation_seen_)
        watch_first_block(begin);
    // The engine stops at `until`, and at address 0 when given none: in power-on mode the
    // reset vector is code, and an address no ARM fetch has is the end instead.
    const uint64_t engine_until = until == 0 && bank0_code_ ? 0xFFFFFFFFu : until;
    uc_err err;
    for (;;) {
        err = uc_emu_start(uc_, begin, engine_until, 0, 0);
        drop_stale_translations();
        if (!retranslating_ || err != UC_ERR_OK)
            break;
        // Stopped before a block that has not run, to translate it with its hooks.
        retranslating_ = false;
        flags_.stopping = false;
        begin = retranslate_at_;
    }
    retranslating_ = false;
    if (err == UC_ERR_OK) {
        if (flags_.stopping) {
            // With any code hook in place (a breakpoint, a step's), the engine leaves the PC
            // behind when this hook stops it before a block: put it there.
            const bool before_block = exit_ == RunExit::Limit || exit_ == RunExit::Interrupt ||
                                      exit_ == RunExit::Halted || exit_ == RunExit::Until;
            if (before_block && (flags_.stepping || !breakpoints_.empty()))
                set_pc(block_start_);
            else if (exit_ == RunExit::Step)
                set_pc(step_end_);
            return exit_;
        }
        // The engine stops by itself at `until`, before the block hook: idle mode entered
        // just before still comes first.
        if (flags_.halt_requested) {
            flags_.halt_requested = false;
            return RunExit::Halted;
        }
        if (flags_.stepping)
            return RunExit::Step;
        if (until != 0 && pc() == until)
            return RunExit::Until;
        // The engine stops by itself at address 0 when no other end is given.
        fault_ = CpuFault{CpuFault::Kind::MonitorRom, pc(), pc(), 0, 0, "jump to the reset vector"};
        return RunExit::Fault;
    }
    if (exit_ == RunExit::Exception || exit_ == RunExit::Fault || exit_ == RunExit::DeviceAccess)
        return exit_;
    if (err == UC_ERR_INSN_INVALID) {
        exception_ = GuestException::Undefined;
        exception_address_ = pc();
        return RunExit::Exception;
    }
    fault_ = CpuFault{CpuFault::Kind::Engine, pc(), 0, 0, 0, uc_strerror(err)};
    return RunExit::Fault;
}

void Cpu::stop(RunExit why) {
    if (!flags_.stopping) {
        flags_.stopping = true;
        exit_ = why;
    }
    uc_emu_stop(uc_);
}

void Cpu::entered_handler(uint32_t return_address) {
    if (!in_handler_) {
        in_handler_ = true;
        handler_return_ = return_address;
        handler_blocks_ = 0;
        handler_since_ = scheduler_.now_;
        handler.set(true);
    }
}

uint64_t Cpu::handler_cycles() const {
    return handler_cycles_ + (in_handler_ ? scheduler_.now_ - handler_since_ : 0);
}

void Cpu::check_handler_left() {
    const uint32_t mode = cpsr() & kModeMask;
    if (mode != kModeIrq && mode != kModeFiq) {
        handler_cycles_ += scheduler_.now_ - handler_since_;
        in_handler_ = false;
        handler.set(false);
    }
}

void Cpu::at_deadline() {
    events_run_at_ = scheduler_.now_;
    scheduler_.run_due();
    if (flags_.halt_requested) {
        flags_.halt_requested = false;
        stop(RunExit::Halted);
    } else if (scheduler_.now_ >= scheduler_.limit()) {
        prepaid_block_ = block_start_;
        stop(RunExit::Limit);
    } else if (interrupt_deliverable())
        interrupt_due();
}

// The engine goes on at the handler when the entry can be made from here: the block the
// hook was called for has not run, and runs when the handler returns to it, as after a stop.
void Cpu::interrupt_due() {
    if (enter_interrupt_ && !flags_.stepping && breakpoints_.empty()) {
        for (int entries = 0; entries < 2 && interrupt_deliverable(); ++entries) {
            if (!enter_interrupt_(block_start_))
                break;
            // What a new run would begin with, the CPSR as the entry wrote it.
            prepaid_block_ = kNoBlock;
            idle_.lose_place();
        }
        if (!interrupt_deliverable())
            return;
    }
    stop(RunExit::Interrupt);
}

// Most blocks are not a loop's next turn, with nobody watching and no request the core could
// take: they are charged here, without a call. A request waiting behind the I or F bit stays
// there while no block may have written the CPSR; a handler's blocks are looked at only
// where it may have returned.
void Cpu::on_block(uc_engine *, uint64_t address, uint32_t size, void *user) {
    auto *cpu = static_cast<Cpu *>(user);
    if (cpu->flags_.any() || cpu->idle_.in_loop(address, size) || address < layout::kRomSize ||
        address == cpu->watched_entry_ || address == cpu->until_ ||
        address == cpu->prepaid_block_ || cpu->idle_.known_loop(address) ||
        (cpu->in_handler_ &&
         (address == cpu->handler_return_ || ((cpu->handler_blocks_ + 1) & 63) == 0)))
        return cpu->on_any_block(address, size);
    if (cpu->irq_line_ | cpu->fiq_line_)
        return cpu->on_block_with_request(address, size);
    cpu->cpsr_known_ = false;
    cpu->charge_plain_block(address, size);
}

// A request waits behind the I or F bit: the block is a plain one while the CPSR known from
// before still holds and keeps the request out. Out of line, so that the usual block's path
// stays short.
[[gnu::noinline]] void Cpu::on_block_with_request(uint64_t address, uint32_t size) {
    if (!cpsr_known_ || block_may_write_cpsr(block_start_, block_size_) ||
        (irq_line_ && !(known_cpsr_ & kIrqDisable)) || (fiq_line_ && !(known_cpsr_ & kFiqDisable)))
        return on_any_block(address, size);
    charge_plain_block(address, size);
}

[[gnu::always_inline]] inline void Cpu::charge_plain_block(uint64_t address, uint32_t size) {
    handler_blocks_ += in_handler_;
    prepaid_block_ = kNoBlock;
    idle_.drop_cut_skip();
    block_start_ = uint32_t(address);
    block_size_ = size;
    const uint32_t count = size >> 2; // ARM state
    instructions_ += count;
    scheduler_.now_ += uint64_t(count) * cost_.cycles_per_instruction(address);
    idle_.entered(address);
    if (scheduler_.now_ >= scheduler_.deadline_)
        at_deadline();
}

void Cpu::on_any_block(uint64_t address, uint32_t size) {
    if (flags_.stopping)
        return;
    // The CPSR read before the block that has just run still holds unless that block may
    // have written it; with no request waiting it is not followed at all.
    if (cpsr_known_ &&
        (!(irq_line_ || fiq_line_) || block_may_write_cpsr(block_start_, block_size_)))
        cpsr_known_ = false;
    const uint32_t last_start = block_start_, last_end = block_start_ + block_size_;
    block_start_ = uint32_t(address);
    block_size_ = size;
    // A step ends where the block after its own begins, before that block runs; idle mode
    // entered by the instruction stepped comes first.
    if (flags_.stepping && step_blocks_++ != 0) {
        step_end_ = uint32_t(address);
        stop(flags_.halt_requested ? RunExit::Halted : RunExit::Step);
        flags_.halt_requested = false;
        return;
    }
    // The block a run cut at its limit stopped before was charged and seen then: the run
    // goes on from there as if it had never been cut.
    const bool prepaid = address == prepaid_block_;
    prepaid_block_ = kNoBlock;
    if (prepaid) {
        idle_.resume_cut_skip(block_start_);
        check_deadline();
        return;
    }
    idle_.drop_cut_skip();
    if (in_handler_ && (address == handler_return_ || ++handler_blocks_ % 64 == 0))
        check_handler_left();
    // Idle mode stops the core before anything else runs, a return to `until` included.
    if (flags_.halt_requested) {
        flags_.halt_requested = false;
        stop(RunExit::Halted);
        return;
    }
    // The engine's own `until` misses an address whose block was translated before; this
    // block runs once more (a trap's `b .`) but is not charged.
    if (address == until_ && until_ != 0) {
        stop(RunExit::Until);
        return;
    }
    if (address == watched_entry_ && on_watched_entry_)
        on_watched_entry_();
    const uint32_t count = size >> 2; // ARM state
    instructions_ += count;
    const uint64_t cycles = uint64_t(count) * cost_.cycles_per_instruction(address);
    scheduler_.now_ += cycles;
    if (observer_)
        observer_->charged(uint32_t(address), int32_t(count), int64_t(cycles));
    if (block_observer_)
        block_observer_->entered(uint32_t(address), size);

    if (!bank0_code_ && address < layout::kRomSize && address != layout::kIdleLoop) {
        fault_ = CpuFault{
            CpuFault::Kind::MonitorRom,           uint32_t(address), uint32_t(address), 0, 0,
            "execution entered the monitor's ROM"};
        stop(RunExit::Fault);
        return;
    }
    idle_.charged(uint32_t(address), size, count, cycles, last_start, last_end);
    check_deadline();
}

bool Cpu::may_run_ahead() {
    return !(in_handler_ || flags_.stepping || !breakpoints_.empty()) &&
           !((irq_line_ || fiq_line_) && interrupt_deliverable());
}

// Events due run before the block; a request the core takes stops it before the block.
void Cpu::check_deadline() {
    if (scheduler_.now_ >= scheduler_.deadline_)
        at_deadline();
    else if ((irq_line_ || fiq_line_) && interrupt_deliverable())
        interrupt_due();
}

namespace {

constexpr int kCoreRegs[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                               UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                               UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                               UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_PC};

// A store's source register, for STR, STRB and STRH (LDM/STM have none).
std::optional<unsigned> stored_register(uint32_t insn) {
    const uint32_t type = (insn >> 25) & 7;
    if (type == 2 || type == 3 || type == 0)
        return (insn >> 12) & 0xF;
    return std::nullopt;
}

} // namespace

uint32_t Cpu::aborted_access(uint32_t fault_address) const {
    return find_aborted_access(
        block_start_, block_size_, fault_address, cpsr(),
        [this](uint32_t a) { return code_word(a); },
        [this](unsigned r) { return reg(kCoreRegs[r]); });
}

uint32_t Cpu::code_word(uint32_t address) const {
    uint32_t insn = 0;
    for (size_t m = 0; m < code_memory_count_; ++m) {
        const CodeMemory &memory = code_memories_[m];
        if (address - memory.base <= memory.size - 4) {
            std::memcpy(&insn, memory.host + (address - memory.base), 4);
            return insn;
        }
    }
    uc_mem_read(uc_, address, &insn, 4);
    return insn;
}

bool Cpu::in_code_memory(uint32_t address) const {
    for (size_t m = 0; m < code_memory_count_; ++m)
        if (address - code_memories_[m].base < code_memories_[m].size)
            return true;
    return false;
}

std::optional<uint32_t> Cpu::instruction_accessing(uint32_t address, bool write, uint32_t value,
                                                   unsigned size) {
    const BlockAccess key{block_start_, address, write};
    auto known = block_accesses_.find(key);
    if (known == block_accesses_.end() || rewritten(known->second))
        known = block_accesses_.insert_or_assign(key, decode_accesses(address, write)).first;
    const std::vector<Candidate> &found = known->second;
    if (found.empty())
        return std::nullopt;
    // Two stores to one register in a block (a FIFO filled twice): the value tells them apart.
    const uint32_t mask = size >= 4 ? ~0u : (1u << (8 * size)) - 1;
    if (write && found.size() > 1)
        for (const Candidate &c : found)
            if (const std::optional<unsigned> rd = stored_register(c.insn);
                rd && *rd != 15 && (reg(kCoreRegs[*rd]) & mask) == (value & mask))
                return c.pc;
    return found.front().pc;
}

std::vector<Cpu::Candidate> Cpu::decode_accesses(uint32_t address, bool write) const {
    std::vector<Candidate> found;
    const uint32_t psr = cpsr();
    if (psr & kThumb)
        return found; // the decoder knows ARM transfers only
    for (uint32_t pc : find_accesses(
             block_start_, block_size_, address, write ? Transfer::Store : Transfer::Load, psr,
             [this](uint32_t a) { return code_word(a); },
             [this](unsigned r) { return reg(kCoreRegs[r]); }))
        found.push_back({pc, code_word(pc)});
    return found;
}

bool Cpu::rewritten(const std::vector<Candidate> &found) const {
    return std::any_of(found.begin(), found.end(),
                       [this](const Candidate &c) { return code_word(c.pc) != c.insn; });
}

void Cpu::on_interrupt(uc_engine *, uint32_t intno, void *user) {
    auto *cpu = static_cast<Cpu *>(user);
    // The engine reports SWI as 2 with the PC already past the instruction; everything else
    // it raises here is an instruction the ARMv4T does not have (such as BKPT).
    cpu->exception_ = intno == 2 ? GuestException::Swi : GuestException::Undefined;
    cpu->exception_address_ = cpu->pc();
    cpu->stop(RunExit::Exception);
}

// The block was charged to its end when it began; from `address` on it has not run (never
// going back past events that have run).
void Cpu::take_back_from(uint32_t address) {
    const uint32_t end = block_start_ + block_size_;
    if (address < block_start_ || address >= end)
        return;
    const uint32_t left = (end - address) >> 2;
    const uint64_t cycles = uint64_t(left) * cost_.cycles_per_instruction(block_start_);
    const uint64_t room = scheduler_.now_ > events_run_at_ ? scheduler_.now_ - events_run_at_ : 0;
    const uint64_t back = std::min(cycles, room);
    instructions_ -= left;
    scheduler_.now_ -= back;
    if (observer_)
        observer_->charged(block_start_, -int32_t(left), -int64_t(back));
}

// Writing the PC from a memory callback ends the engine's block after the access (Unicorn
// 2.1; measured: the instructions after the store do not run) and goes on at the PC, whose
// block hook comes first.
void Cpu::end_block_after(uint32_t instruction) {
    const uint32_t next = instruction + 4;
    if (flags_.stopping || (cpsr() & kThumb) || next <= block_start_ ||
        next >= block_start_ + block_size_)
        return; // the block ends there anyway
    take_back_from(next);
    set_pc(next);
}

void Cpu::on_breakpoint(uc_engine *, uint64_t address, uint32_t, void *user) {
    auto *cpu = static_cast<Cpu *>(user);
    if (cpu->flags_.stopping || cpu->flags_.stepping)
        return;
    cpu->take_back_from(uint32_t(address));
    cpu->stop(RunExit::Breakpoint);
}

// A block about to run for the first time (or again after its translation was dropped): its
// coprocessor instructions get their hooks, and if it has one not hooked yet, the engine
// stops before the block runs so that it is translated again with them. Thumb state has no
// coprocessor instructions.
void Cpu::on_translated(uc_engine *, uc_tb *tb, uc_tb *, void *user) {
    auto *cpu = static_cast<Cpu *>(user);
    cpu->translation_seen_ = true;
    if (!cpu->watch_coprocessor_instructions(uint32_t(tb->pc), tb->size) || cpu->flags_.stopping)
        return;
    cpu->retranslating_ = true;
    cpu->retranslate_at_ = uint32_t(tb->pc);
    cpu->flags_.stopping = true;
    uc_emu_stop(cpu->uc_);
}

// Whether the block holds a coprocessor instruction without its hook (it has one now).
bool Cpu::watch_coprocessor_instructions(uint32_t address, uint32_t size) {
    if (cpsr() & kThumb)
        return false;
    bool added = false;
    for (uint32_t at = address; at + 4 <= address + size; at += 4) {
        if (!is_coprocessor(code_word(at)) || coprocessor_hooks_.count(at))
            continue;
        uc_hook h;
        engine_check(uc_hook_add(uc_, &h, UC_HOOK_CODE, (void *)on_coprocessor, this, at, at),
                     "coprocessor hook");
        coprocessor_hooks_.emplace(at, h);
        added = true;
    }
    if (added)
        stale_translations_.emplace_back(address, address + size);
    return added;
}

// The engine's first block is translated without telling: it is translated here first, to
// be looked at, and dropped, since a translation made outside a run stops at the last run's
// end address (0 before the first), which power-on code starts at.
void Cpu::watch_first_block(uint32_t begin) {
    uc_tb tb{};
    if (uc_ctl_request_cache(uc_, begin, &tb) == UC_ERR_OK) {
        watch_coprocessor_instructions(begin, tb.size);
        uc_ctl_remove_cache(uc_, begin, begin + std::max<uint32_t>(tb.size, 4));
    }
    drop_stale_translations();
}

void Cpu::drop_stale_translations() {
    for (const auto &[begin, end] : stale_translations_)
        uc_ctl_remove_cache(uc_, begin, end);
    stale_translations_.clear();
}

// The core asks for a coprocessor that does not answer: the undefined-instruction trap, at
// the instruction, the rest of its block not run.
void Cpu::on_coprocessor(uc_engine *, uint64_t address, uint32_t, void *user) {
    auto *cpu = static_cast<Cpu *>(user);
    if (cpu->flags_.stopping)
        return;
    const uint32_t psr = cpu->cpsr();
    const uint32_t insn = cpu->code_word(uint32_t(address));
    if ((psr & kThumb) || !is_coprocessor(insn) || !condition_passes(insn >> 28, psr))
        return; // rewritten since, or in Thumb state, or its condition fails: no trap
    cpu->take_back_from(uint32_t(address) + 4);
    cpu->exception_ = GuestException::Undefined;
    cpu->exception_address_ = uint32_t(address);
    cpu->stop(RunExit::Exception);
}

void Cpu::on_step_end(uc_engine *, uint64_t address, uint32_t, void *user) {
    auto *cpu = static_cast<Cpu *>(user);
    if (cpu->flags_.stopping || !cpu->flags_.stepping)
        return;
    cpu->step_end_ = uint32_t(address);
    cpu->stop(RunExit::Step);
}

bool Cpu::on_invalid_instruction(uc_engine *, void *user) {
    auto *cpu = static_cast<Cpu *>(user);
    cpu->exception_ = GuestException::Undefined;
    cpu->exception_address_ = cpu->pc();
    cpu->flags_.stopping = true;
    cpu->exit_ = RunExit::Exception;
    return false;
}

bool Cpu::on_unmapped(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t,
                      void *user) {
    auto *cpu = static_cast<Cpu *>(user);
    const Access access = type == UC_MEM_FETCH_UNMAPPED   ? Access::Fetch
                          : type == UC_MEM_WRITE_UNMAPPED ? Access::Write
                                                          : Access::Read;
    if (cpu->unmapped_access_ && cpu->unmapped_access_(uint32_t(address), unsigned(size), access))
        return true;
    cpu->exception_ =
        type == UC_MEM_FETCH_UNMAPPED ? GuestException::PrefetchAbort : GuestException::DataAbort;
    cpu->exception_address_ = uint32_t(address);
    if (type != UC_MEM_FETCH_UNMAPPED)
        cpu->exception_pc_ = cpu->aborted_access(uint32_t(address));
    cpu->flags_.stopping = true;
    cpu->exit_ = RunExit::Exception;
    return false;
}

bool Cpu::on_protected(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t value,
                       void *user) {
    auto *cpu = static_cast<Cpu *>(user);
    const bool fetch = type == UC_MEM_FETCH_PROT;
    if (address >= cpu->device_begin_ && address < cpu->device_end_) {
        const uint32_t pc = fetch ? uint32_t(address) : cpu->aborted_access(uint32_t(address));
        cpu->device_access_ =
            DeviceAccess{pc, uint32_t(address), fetch, uint32_t(value), uint32_t(size)};
        if (!fetch)
            cpu->take_back_from(pc); // the store runs again, and what follows it
        cpu->flags_.stopping = true;
        cpu->exit_ = RunExit::DeviceAccess;
        return false;
    }
    const CpuFault::Kind fetch_kind = cpu->in_code_memory(uint32_t(address))
                                          ? CpuFault::Kind::FetchProtected
                                          : CpuFault::Kind::FetchOutsideMemory;
    // Outside memory, the code that jumped there is the one to name.
    const uint32_t fetch_pc =
        fetch_kind == CpuFault::Kind::FetchProtected ? uint32_t(address) : cpu->last_block_end();
    cpu->fault_ = CpuFault{fetch ? fetch_kind : CpuFault::Kind::WriteProtected,
                           fetch ? fetch_pc : cpu->aborted_access(uint32_t(address)),
                           uint32_t(address),
                           uint32_t(size),
                           uint32_t(value),
                           ""};
    cpu->flags_.stopping = true;
    cpu->exit_ = RunExit::Fault;
    return false;
}

namespace {

// The modes with banks of their own, User's (shared with System) first.
constexpr uint32_t kBankedModes[] = {Cpu::kModeUsr, Cpu::kModeFiq, Cpu::kModeIrq,
                                     Cpu::kModeSvc, Cpu::kModeAbt, Cpu::kModeUnd};
constexpr int kHighRegs[] = {UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                             UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};
constexpr int kLowRegs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                            UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7};

bool valid_mode(uint32_t cpsr) {
    const uint32_t mode = cpsr & Cpu::kModeMask;
    return mode == Cpu::kModeSys || std::find(std::begin(kBankedModes), std::end(kBankedModes),
                                              mode) != std::end(kBankedModes);
}

} // namespace

// Each bank is reached by switching the engine's mode from the host (which swaps the banked
// registers in), then the CPSR goes back as it was.
void Cpu::save_state(StateWriter &out) {
    const uint32_t cpsr = this->cpsr();
    out.u32(cpsr);
    out.u32(pc());
    for (int r : kLowRegs)
        out.u32(reg(r));
    for (uint32_t mode : kBankedModes) {
        set_cpsr((cpsr & ~kModeMask) | mode);
        for (int r : kHighRegs)
            out.u32(reg(r));
        out.u32(mode == kModeUsr ? 0 : reg(UC_ARM_REG_SPSR));
    }
    set_cpsr(cpsr);
    for (uint64_t v : {instructions_, handler_since_, handler_cycles_, events_run_at_})
        out.u64(v);
    for (uint32_t v : {handler_return_, handler_blocks_, block_start_, block_size_})
        out.u32(v);
    for (bool v : {in_handler_, irq_line_, fiq_line_, flags_.halt_requested})
        out.boolean(v);
    out.u64(prepaid_block_);
    idle_.save_state(out);
}

void Cpu::load_state(StateReader &in) {
    const uint32_t cpsr = in.u32(), pc = in.u32();
    if (!valid_mode(cpsr))
        throw StateError("CPU: no processor mode " + std::to_string(cpsr & kModeMask));
    uint32_t low[8], high[6][7], spsr[6];
    for (uint32_t &v : low)
        v = in.u32();
    for (size_t m = 0; m < 6; ++m) {
        for (uint32_t &v : high[m])
            v = in.u32();
        spsr[m] = in.u32(); // 0 in a mode never entered: only a return would read it
    }
    for (uint64_t *v : {&instructions_, &handler_since_, &handler_cycles_, &events_run_at_})
        *v = in.u64();
    for (uint32_t *v : {&handler_return_, &handler_blocks_, &block_start_, &block_size_})
        *v = in.u32();
    for (bool *v : {&in_handler_, &irq_line_, &fiq_line_, &flags_.halt_requested})
        *v = in.boolean();
    irq.take(irq_line_);
    fiq.take(fiq_line_);
    const uint64_t charged = in.u64();
    idle_.load_state(in);
    for (size_t m = 0; m < 6; ++m) {
        set_cpsr((cpsr & ~kModeMask) | kBankedModes[m]);
        for (size_t r = 0; r < 7; ++r)
            set_reg(kHighRegs[r], high[m][r]);
        if (kBankedModes[m] != kModeUsr)
            set_reg(UC_ARM_REG_SPSR, spsr[m]);
    }
    set_cpsr(cpsr);
    for (size_t r = 0; r < 8; ++r)
        set_reg(kLowRegs[r], low[r]);
    set_pc(pc);
    prepaid_block_ = charged;
    cpsr_known_ = false;
    flags_.stopping = false;
    drop_translations();
}

} // namespace vorn
