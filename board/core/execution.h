// The execution of the board's CPU: runs of the CPU slice by slice up to a time limit, time
// going from event to event while the chip waits in idle mode, the IRQs, FIQs and exceptions
// the CPU stops for taken through the monitor, and the fault that stops the board for good.
//
// The chip around the core reaches it through the interrupt controller's requests and a few
// hooks: its wake-up from idle mode, its reset, and addresses described for fault messages.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <optional>
#include <string>

#include "board/core/clock.h"
#include "board/core/cpu.h"
#include "board/core/guest_log.h"
#include "board/core/interrupt_requests.h"
#include "board/core/monitor.h"
#include "board/core/scheduler.h"

namespace vorn {

// Why the board stopped for good: a write outside the firmware's memory, a runaway, a
// vector slot without a handler. The CPU does not run again after one.
struct BoardFault {
    std::string message;
    uint32_t pc = 0, address = 0;
};

// Breakpoint: the CPU stopped before an instruction a debugger marked (see Cpu::set_breakpoint).
enum class RunResult { Completed, Returned, Faulted, Breakpoint };

// An exception or interrupt entered, kept raw: formatted only for a message.
struct EntryTaken {
    Entry entry;
    uint32_t pc;      // where it was taken: the instruction, or the next one for SWI and IRQ
    uint32_t address; // the address an abort was about
    uint32_t from;    // for a prefetch abort, the code that ran last (0: not known)
    uint32_t slot;    // the vector slot it went through (power-on mode: the vector)
    int source;       // the interrupt source of an IRQ (-1: none)
};

class Execution {
  public:
    using Describe = std::function<std::string(uint32_t address)>;

    Execution(Cpu &cpu, Scheduler &scheduler, Clock &clock, Monitor &monitor, GuestLog &log,
              InterruptRequests &interrupts, Describe describe);

    // Runs until the scheduler reaches `limit` or the PC reaches `until` (0 for none).
    // Each run stops early on a fault.
    RunResult run(uint64_t limit, uint32_t until);
    RunResult run_cycles(uint64_t cycles) { return run(scheduler_.now() + cycles, 0); }
    // Emulated seconds, across changes of MCLK.
    RunResult run_seconds(double seconds, uint32_t until);
    // Runs until `done` holds, checked every `step` cycles; false if the time ran out first.
    bool run_until(const std::function<bool()> &done, double timeout_seconds, uint64_t step);
    // One instruction, or the entry of an interrupt due before it; from idle mode, the wait
    // for the interrupt that ends it (up to an emulated second).
    RunResult step();

    // The chip's reset: the CPU leaves idle mode and chip_reset's listeners reset the rest.
    void reset();
    // The watchdog's reset, made between two runs of the CPU, never inside one.
    void request_reset();
    // The chip's idle mode, entered by a register write: the CPU stops after the instruction.
    void enter_idle();
    // Power-on mode: exceptions and interrupts enter through the chip's vectors at the bottom
    // of bank 0 (in vectored mode an IRQ at its source's own), not through the monitor.
    void set_native_vectors(bool on) { native_vectors_ = on; }
    bool native_vectors() const { return native_vectors_; }
    // What the board does when the CPU stops for a device behind read-only memory
    // (RunExit::DeviceAccess): map it, and set the PC to go on from there.
    void set_device_access(std::function<void(const DeviceAccess &)> handler) {
        device_access_ = std::move(handler);
    }
    // Work that must wait until the CPU is between two runs (a change of the memory map):
    // the CPU stops before its next block and `work` runs, once for any number of requests.
    void set_between_runs(std::function<void()> work) { between_runs_ = std::move(work); }
    void request_between_runs();
    // MCLK changed: a slice worked out at the old rate ends here.
    void rate_changed();
    // Whether the CPU waits in the chip's idle mode for an interrupt request.
    bool idle() const { return idle_; }
    // Whether the chip leaves its power mode now, an interrupt request reaching the core or
    // not (by default, when one does): STOP mode has wake-up sources of its own.
    void set_wake_check(std::function<bool(bool requested)> wakes) { wakes_ = std::move(wakes); }

    const std::optional<BoardFault> &fault() const { return fault_; }
    // The first fault is kept; later ones are consequences.
    void set_fault(std::string message, uint32_t pc, uint32_t address);

    // IRQ and FIQ entries made so far.
    uint64_t interrupts_taken() const { return interrupts_taken_; }
    // The last exception or interrupt entered, and how it reads in a message.
    const std::optional<EntryTaken> &last_entry() const { return last_entry_; }
    std::string describe_entry(const EntryTaken &entry) const;

    // For a snapshot, between runs: the fault, the last entry, the count, idle mode and a
    // reset asked for.
    void save_state(StateWriter &out) const;
    void load_state(StateReader &in);

    // Right after each IRQ or FIQ entry: the CPU is at the handler, LR and SPSR set. The
    // source is the IRQ source taken, or -1 for an FIQ.
    Signal<int> interrupt_entries{"cpu.interrupt_entries"};
    // Pulses: the chip leaves idle mode, woken by an interrupt request; the chip's reset,
    // every block back to its reset state and the image started again.
    Line wake{"cpu.wake"}, chip_reset{"chip.reset"};

  private:
    bool wait_idle(uint64_t limit);
    void take_interrupt(uint32_t pc);
    std::optional<std::string> enter(Entry entry, uint32_t pc, uint32_t slot);
    bool run_between_runs();
    void take_exception(bool ran_before);
    void report_cpu_fault();
    double seconds() const { return clock_.seconds_at(scheduler_.now()); }

    Cpu &cpu_;
    Scheduler &scheduler_;
    Clock &clock_;
    Monitor &monitor_;
    GuestLog &log_;
    InterruptRequests &interrupts_;
    Describe describe_;
    std::function<bool(bool requested)> wakes_;
    std::optional<BoardFault> fault_;
    std::optional<EntryTaken> last_entry_;
    uint64_t interrupts_taken_ = 0;
    bool idle_ = false;
    bool reset_pending_ = false;
    bool stop_on_rate_change_ = false;
    bool native_vectors_ = false;
    bool between_runs_pending_ = false;
    std::function<void(const DeviceAccess &)> device_access_;
    std::function<void()> between_runs_;
};

} // namespace vorn
