#include "board/core/execution.h"

#include <algorithm>
#include <cstdio>

#include "board/core/memory_layout.h"
#include "board/machine/s3c44b0x.h"

namespace vorn {

Execution::Execution(Cpu &cpu, Scheduler &scheduler, Clock &clock, Monitor &monitor, GuestLog &log,
                     InterruptRequests &interrupts, Describe describe)
    : cpu_(cpu), scheduler_(scheduler), clock_(clock), monitor_(monitor), log_(log),
      interrupts_(interrupts), describe_(std::move(describe)) {
    // An interrupt due in the middle of a run is entered without stopping the engine, which
    // saves a stop and a start per interrupt; a fault still ends the run.
    cpu_.set_interrupt_entry([this](uint32_t pc) {
        if (fault_)
            return false;
        take_interrupt(pc);
        return !fault_;
    });
}

void Execution::reset() {
    reset_pending_ = false;
    idle_ = false;
    // A reset asked for in idle mode leaves the halt it asked for untaken: the CPU runs again.
    cpu_.cancel_halt();
    chip_reset.pulse();
}

void Execution::request_reset() {
    reset_pending_ = true;
    cpu_.halt();
}

void Execution::enter_idle() {
    idle_ = true;
    cpu_.halt();
}

void Execution::request_between_runs() {
    between_runs_pending_ = true;
    cpu_.halt();
}

// Whether there was work waiting for the CPU to be between runs (it has been done).
bool Execution::run_between_runs() {
    if (!between_runs_pending_)
        return false;
    between_runs_pending_ = false;
    if (between_runs_)
        between_runs_();
    return true;
}

void Execution::rate_changed() {
    if (stop_on_rate_change_)
        scheduler_.set_limit(scheduler_.now());
}

RunResult Execution::run_seconds(double seconds, uint32_t until) {
    // Cycles are worked out at the rate of the moment; a change of MCLK ends the slice so
    // that the rest is worked out again at the new rate.
    const double end = this->seconds() + seconds;
    for (;;) {
        // A hold of MCLK (the PLL locking) may have carried the time past the end.
        if (this->seconds() >= end)
            return RunResult::Completed;
        const uint64_t cycles = clock_.cycles_for(end - this->seconds());
        if (cycles == 0)
            return RunResult::Completed;
        stop_on_rate_change_ = true;
        const RunResult r = run(scheduler_.now() + cycles, until);
        stop_on_rate_change_ = false;
        if (r != RunResult::Completed)
            return r;
    }
}

bool Execution::run_until(const std::function<bool()> &done, double timeout_seconds,
                          uint64_t step) {
    const double end = seconds() + timeout_seconds;
    while (!done()) {
        if (seconds() >= end || fault_)
            return false;
        const uint64_t left = std::max<uint64_t>(1, clock_.cycles_for(end - seconds()));
        if (run(scheduler_.now() + std::min(left, step), 0) == RunResult::Breakpoint)
            return false; // a debugger holds the CPU there
    }
    return true;
}

RunResult Execution::run(uint64_t limit, uint32_t until) {
    scheduler_.set_limit(limit);
    RunResult result = RunResult::Completed;
    for (;;) {
        if (fault_) {
            result = RunResult::Faulted;
            break;
        }
        if (idle_ && !wait_idle(scheduler_.limit()))
            break;
        scheduler_.run_due();
        const uint64_t executed = cpu_.instructions();
        const RunExit exit = cpu_.run(until);
        if (fault_) { // set by a model while the CPU ran (a DMA write, say)
            result = RunResult::Faulted;
            break;
        }
        if (exit == RunExit::Limit && scheduler_.now() >= scheduler_.limit())
            break;
        if (exit == RunExit::Until) {
            result = RunResult::Returned;
            break;
        }
        if (exit == RunExit::Breakpoint) {
            result = RunResult::Breakpoint;
            break;
        }
        if (exit == RunExit::Halted) {
            // A stop for work between runs alone (idle mode not asked for) runs on after it;
            // so does one whose work was done before a snapshot it was loaded from.
            if (reset_pending_)
                reset();
            else {
                run_between_runs();
                if (idle_ && !wait_idle(scheduler_.limit()))
                    break;
            }
        } else if (exit == RunExit::DeviceAccess && device_access_)
            device_access_(cpu_.device_access());
        else if (exit == RunExit::Interrupt)
            take_interrupt(cpu_.pc());
        else if (exit == RunExit::Exception)
            take_exception(cpu_.instructions() != executed);
        else if (exit == RunExit::Fault)
            report_cpu_fault();
    }
    scheduler_.set_limit(kNever);
    return result;
}

void Execution::report_cpu_fault() {
    const CpuFault &f = *cpu_.fault();
    switch (f.kind) {
    case CpuFault::Kind::WriteProtected:
        set_fault("write of " + std::to_string(f.size) + " bytes (" +
                      written_value(f.value, f.size) + ") to " + describe_(f.address) +
                      ", which the firmware may only read, from the code at " + describe_(f.pc),
                  f.pc, f.address);
        break;
    case CpuFault::Kind::FetchProtected:
        set_fault("execution of data at " + describe_(f.address), f.pc, f.address);
        break;
    case CpuFault::Kind::FetchOutsideMemory:
        set_fault("execution from " + describe_(f.address) +
                      ", which is not memory: the engine cannot run code from there (the chip "
                      "would run the words the bus answers), reached from the code at " +
                      describe_(f.pc),
                  f.pc, f.address);
        break;
    default:
        set_fault(f.detail + " at " + describe_(f.pc), f.pc, f.address);
        break;
    }
}

RunResult Execution::step() {
    if (fault_)
        return RunResult::Faulted;
    scheduler_.set_limit(kNever);
    if (idle_ && !wait_idle(scheduler_.now() + clock_.cycles_for(1.0)))
        return RunResult::Completed;
    scheduler_.run_due();
    switch (cpu_.step()) {
    case RunExit::Halted:
        if (reset_pending_)
            reset();
        else
            run_between_runs(); // in idle mode the next step or run waits for the interrupt
        break;
    case RunExit::DeviceAccess:
        if (device_access_)
            device_access_(cpu_.device_access());
        break;
    case RunExit::Interrupt:
        take_interrupt(cpu_.pc());
        break;
    case RunExit::Exception:
        take_exception(false);
        break;
    case RunExit::Fault:
        report_cpu_fault();
        break;
    default:
        break;
    }
    return fault_ ? RunResult::Faulted : RunResult::Completed;
}

// The CPU clock is stopped: time goes from event to event until an interrupt request (or
// what the wake check takes) wakes the chip (false if the run's limit came first; the CPU stays
// idle).
bool Execution::wait_idle(uint64_t limit) {
    idle_ = true;
    for (;;) {
        scheduler_.run_due();
        if (reset_pending_) {
            reset();
            return true;
        }
        const bool requested = interrupts_.irq_asserted() || interrupts_.fiq_asserted();
        if (wakes_ ? wakes_(requested) : requested)
            break;
        const uint64_t next = scheduler_.next_event();
        if (next >= limit) {
            scheduler_.advance_to(limit);
            return false;
        }
        scheduler_.advance_to(next);
    }
    idle_ = false;
    wake.pulse();
    return true;
}

std::optional<std::string> Execution::enter(Entry entry, uint32_t pc, uint32_t slot) {
    if (!native_vectors_)
        return monitor_.enter(entry, pc, slot);
    enter_exception(cpu_, entry, pc, slot);
    return std::nullopt;
}

// `pc`: where the CPU stopped, the address the handler returns to.
void Execution::take_interrupt(uint32_t pc) {
    const uint32_t psr = cpu_.cpsr();
    std::optional<std::string> error;
    if (interrupts_.fiq_asserted() && !(psr & Cpu::kFiqDisable)) {
        interrupts_.acknowledge_fiq();
        const uint32_t slot =
            native_vectors_ ? native_vector(Entry::Fiq, false, -1) : layout::kVectorSlotFiq;
        last_entry_ = EntryTaken{Entry::Fiq, pc, 0, 0, slot, -1};
        error = enter(Entry::Fiq, pc, slot);
    } else if (interrupts_.irq_asserted() && !(psr & Cpu::kIrqDisable)) {
        const int source = interrupts_.acknowledge_irq();
        const bool vectored = interrupts_.vectored();
        const uint32_t slot = native_vectors_ ? native_vector(Entry::Irq, vectored, source)
                              : vectored      ? layout::vector_slot_of_source(unsigned(source))
                                              : layout::kVectorSlotIrq;
        last_entry_ = EntryTaken{Entry::Irq, pc, 0, 0, slot, source};
        error = enter(Entry::Irq, pc, slot);
    }
    if (error) {
        set_fault("interrupt not taken: " + *error, pc, 0);
        return;
    }
    ++interrupts_taken_;
    cpu_.entered_handler(pc); // the handler returns to where the CPU stopped
    interrupt_entries.send(last_entry_->source);
}

// `ran_before`: whether code ran in this run of the engine before the exception; a prefetch
// abort at the run's very start has no code before it.
void Execution::take_exception(bool ran_before) {
    const uint32_t at = cpu_.exception_address();
    EntryTaken e{Entry::Undefined, at, at, 0, layout::kVectorSlotUndef, -1};
    switch (cpu_.exception()) {
    case GuestException::Undefined:
        break;
    case GuestException::Swi:
        e.entry = Entry::Swi;
        e.slot = layout::kVectorSlotSwi;
        break;
    case GuestException::PrefetchAbort:
        e.entry = Entry::PrefetchAbort;
        e.slot = layout::kVectorSlotPabort;
        e.from = ran_before ? cpu_.last_block_end() : 0;
        break;
    case GuestException::DataAbort: {
        e.entry = Entry::DataAbort;
        e.slot = layout::kVectorSlotDabort;
        e.pc = cpu_.exception_pc();
        char address[16];
        std::snprintf(address, sizeof address, " 0x%08x", at);
        log_.once_at(e.pc, "data abort: access to unmapped", address);
        break;
    }
    }
    if (native_vectors_)
        e.slot = native_vector(e.entry, false, -1);
    last_entry_ = e;
    if (const auto error = enter(e.entry, e.pc, e.slot)) {
        // Where the firmware went wrong: the code that ran away, else the instruction.
        const uint32_t culprit = e.from ? e.from : e.pc;
        set_fault(describe_entry(e) + "; not taken: " + *error, culprit, at);
    }
}

void Execution::set_fault(std::string message, uint32_t pc, uint32_t address) {
    if (!fault_)
        fault_ = BoardFault{std::move(message), pc, address};
}

std::string Execution::describe_entry(const EntryTaken &e) const {
    const std::string slot =
        native_vectors_ ? native_vector_name(e.slot) : Monitor::slot_name(e.slot);
    switch (e.entry) {
    case Entry::Undefined:
        return "undefined instruction at " + describe_(e.pc);
    case Entry::Swi:
        return "SWI at " + describe_(e.pc - 4);
    case Entry::PrefetchAbort:
        return "prefetch abort: fetch of " + describe_(e.address) +
               (e.from ? ", reached from the code at " + describe_(e.from) : std::string());
    case Entry::DataAbort:
        return "data abort: access to " + describe_(e.address) + " by the code at " +
               describe_(e.pc);
    case Entry::Irq: {
        const std::string source =
            Monitor::slot_name(layout::vector_slot_of_source(unsigned(e.source))).substr(5);
        return "IRQ of " + source + " through " + slot + ", taken at " + describe_(e.pc);
    }
    case Entry::Fiq:
        return "FIQ through " + slot + ", taken at " + describe_(e.pc);
    }
    return slot;
}

void Execution::save_state(StateWriter &out) const {
    out.boolean(fault_.has_value());
    if (fault_) {
        out.text(fault_->message);
        out.u32(fault_->pc);
        out.u32(fault_->address);
    }
    out.boolean(last_entry_.has_value());
    if (last_entry_) {
        const EntryTaken &e = *last_entry_;
        out.u32(uint32_t(e.entry));
        for (uint32_t v : {e.pc, e.address, e.from, e.slot, uint32_t(e.source)})
            out.u32(v);
    }
    out.u64(interrupts_taken_);
    out.boolean(idle_);
    out.boolean(reset_pending_);
}

void Execution::load_state(StateReader &in) {
    std::optional<BoardFault> fault;
    if (in.boolean()) {
        BoardFault f;
        f.message = in.text();
        f.pc = in.u32();
        f.address = in.u32();
        fault = f;
    }
    std::optional<EntryTaken> entry;
    if (in.boolean()) {
        EntryTaken e;
        e.entry = Entry(in.below(uint32_t(Entry::Fiq) + 1, "exception entry"));
        for (uint32_t *v : {&e.pc, &e.address, &e.from, &e.slot})
            *v = in.u32();
        e.source = int(in.u32());
        if (e.source < -1 || e.source >= int(chip::kSources))
            throw StateError("no interrupt source " + std::to_string(e.source));
        entry = e;
    }
    fault_ = fault;
    last_entry_ = entry;
    interrupts_taken_ = in.u64();
    idle_ = in.boolean();
    reset_pending_ = in.boolean();
    stop_on_rate_change_ = false;
}

} // namespace vorn
