// The ARM7TDMI on the Unicorn engine (ARMv4T model), with the board's notion of time.
//
// A block hook charges each executed block its cycles (instructions times the cost of the
// memory they run from) and stops the engine at the scheduler's deadline. Due events run
// right there, between two blocks. An interrupt due is entered there too, through the
// caller's entry (the engine, its PC written from the hook, goes on at the handler without
// running the block); the engine is stopped for one only while stepping or with
// breakpoints, and at the run's limit. Exceptions the guest raises (SWI, undefined
// instruction, aborts) and faults of the board's policing end the run and are reported to
// the caller, which enters them.
//
// Busy loops are passed over in time by the idle skipping (idle_skip.h), which the block hook
// consults.
//
// The ARM7TDMI has no coprocessor (the engine's ARMv4T model has a CP15): each block is looked
// at once, as the engine translates it, and a coprocessor instruction in it gets a code hook
// of its own that takes the undefined-instruction trap when its condition passes. Code
// without them pays nothing.
//
// For a debugger: breakpoints are code hooks on their addresses alone (no cost elsewhere),
// and a single step runs one instruction, stopped by the next block or a hook on the next
// instruction (the engine's own instruction count would flush every translation after it).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unicorn/unicorn.h>

#include "board/core/cost_model.h"
#include "board/core/memory_layout.h"
#include "board/core/idle_skip.h"
#include "board/core/fault_decoder.h"
#include "board/core/scheduler.h"
#include "board/core/signal.h"
#include "board/state/state_stream.h"

namespace vorn {

// The engine's version as the loaded library reports it, e.g. "2.1.1".
std::string engine_version();

enum class GuestException { Undefined, Swi, PrefetchAbort, DataAbort };

struct CpuFault {
    // FetchOutsideMemory: code fetched from a device or the open bus, which the engine
    // cannot run.
    enum class Kind { WriteProtected, FetchProtected, FetchOutsideMemory, MonitorRom, Engine } kind;
    uint32_t pc;      // the instruction that faulted
    uint32_t address; // the address accessed
    uint32_t size;
    uint32_t value;
    std::string detail;
};

// Told of each block as it begins to run, when set (coverage). Without one the block hook
// pays a single pointer test.
struct BlockObserver {
    virtual ~BlockObserver() = default;
    virtual void entered(uint32_t address, uint32_t size) = 0;
};

// DeviceAccess: a store to memory mapped read-only with a device behind it, or a fetch from
// that memory while the device serves it (see set_device_behind).
enum class RunExit {
    Limit,
    Interrupt,
    Until,
    Exception,
    Fault,
    Halted,
    Breakpoint,
    Step,
    DeviceAccess
};

// The access a run stopped for with RunExit::DeviceAccess. The instructions before it in its
// block have run, the store has not.
struct DeviceAccess {
    uint32_t pc;      // the store, or the address fetched
    uint32_t address; // the address accessed
    bool fetch;
    uint32_t value, size; // what the store writes
};

// Told of the cycles the CPU is charged, block by block, when set (a profiler). A busy loop
// skipped comes with no instructions; cycles taken back (a block cut short by a breakpoint or
// a step) come negative.
struct CycleObserver {
    virtual ~CycleObserver() = default;
    virtual void charged(uint32_t block, int32_t instructions, int64_t cycles) = 0;
};

class Cpu {
  public:
    // ARM processor modes and CPSR bits.
    static constexpr uint32_t kModeUsr = 0x10, kModeFiq = 0x11, kModeIrq = 0x12, kModeSvc = 0x13,
                              kModeAbt = 0x17, kModeUnd = 0x1B, kModeSys = 0x1F;
    static constexpr uint32_t kModeMask = 0x1F, kThumb = 1u << 5, kFiqDisable = 1u << 6,
                              kIrqDisable = 1u << 7;

    explicit Cpu(Scheduler &scheduler);
    ~Cpu();
    Cpu(const Cpu &) = delete;
    Cpu &operator=(const Cpu &) = delete;

    uc_engine *engine() { return uc_; }

    uint32_t reg(int id) const;
    void set_reg(int id, uint32_t value);
    uint32_t pc() const { return reg(UC_ARM_REG_PC); }
    void set_pc(uint32_t pc) { set_reg(UC_ARM_REG_PC, pc); }
    uint32_t cpsr() const { return reg(UC_ARM_REG_CPSR); }
    // Writing the CPSR switches mode and swaps the banked SP, LR and SPSR. The block hook then
    // knows the mask bits without reading them back (an interrupt entered from it).
    void set_cpsr(uint32_t cpsr) {
        set_reg(UC_ARM_REG_CPSR, cpsr);
        known_cpsr_ = cpsr;
        cpsr_known_ = true;
    }

    // Runs from the current PC until the scheduler's limit, an interrupt to take, the PC
    // reaching `until` (0 for none), a guest exception or a fault.
    RunExit run(uint32_t until);
    // Runs the instruction at the PC alone (RunExit::Step), charging its cycles only; the
    // other exits as for run(), an interrupt to take before it included.
    RunExit step();

    // The CPU stops before the instruction at the address (RunExit::Breakpoint).
    void set_breakpoint(uint32_t address, bool on);
    bool has_breakpoint(uint32_t address) const { return breakpoints_.count(address) != 0; }

    void set_cycle_observer(CycleObserver *observer) {
        observer_ = observer;
        flags_.observed = observer_ || block_observer_;
    }
    CycleObserver *cycle_observer() const { return observer_; }
    void set_block_observer(BlockObserver *observer) {
        block_observer_ = observer;
        flags_.observed = observer_ || block_observer_;
    }
    BlockObserver *block_observer() const { return block_observer_; }

    // The core stops after the current instruction and the run ends with RunExit::Halted
    // (the chip's idle mode, entered by a register write).
    void halt() {
        flags_.halt_requested = true;
        scheduler_.poke();
    }
    // From inside a memory callback of the running block, its access made by `instruction`
    // (see instruction_accessing): the block ends right after that instruction, the rest of
    // it not run yet (a halt asked for meanwhile is taken before it). ARM state only.
    void end_block_after(uint32_t instruction);
    // Drops a halt not taken yet: the chip was reset meanwhile.
    void cancel_halt() { flags_.halt_requested = false; }

    // The core's nIRQ and nFIQ inputs, high while requested (the interrupt controller's
    // outputs drive them); while one is high the block hook checks the CPSR.
    Line irq{"cpu.irq"}, fiq{"cpu.fiq"};
    // Enters a due interrupt from inside the block hook, its return address given, without
    // stopping the engine: true once the PC is at the handler, false to have the run stop
    // with RunExit::Interrupt instead. Not used while stepping or with breakpoints set.
    void set_interrupt_entry(std::function<bool(uint32_t pc)> enter) {
        enter_interrupt_ = std::move(enter);
    }

    // Asked first about an access where the engine has nothing mapped: true once the board
    // has mapped something there, and the access is made again; false for the abort.
    enum class Access { Read, Write, Fetch };
    void set_unmapped_access(std::function<bool(uint32_t address, unsigned size, Access)> h) {
        unmapped_access_ = std::move(h);
    }

    // A memory code runs from, as its host buffer. While a request waits behind a masked I or
    // F bit, the hook reads the CPSR again only after a block that may have written it, and
    // tells that from the block's last instruction here (after a block elsewhere it reads it
    // again).
    void add_code_memory(uint32_t base, uint32_t size, const uint8_t *host);

    // Power-on mode: code runs from bank 0 (the boot flash), where the monitor's ROM would
    // stop it, and a jump to address 0 is the reset vector, not the end of a run.
    void set_boot_from_bank0(bool on) { bank0_code_ = on; }
    // Memory in [begin, end) mapped read-only has a device behind it (the flash's part): a
    // store to it, or a fetch from it while the device is mapped there instead, ends the run
    // with RunExit::DeviceAccess, the store not made, for the caller to map the device or
    // the memory and go on from the access.
    void set_device_behind(uint32_t begin, uint32_t end) {
        device_begin_ = begin;
        device_end_ = end;
    }
    const DeviceAccess &device_access() const { return device_access_; }

    // After RunExit::Exception: what happened and where.
    GuestException exception() const { return exception_; }
    uint32_t exception_address() const { return exception_address_; }
    // The aborted load or store of a data abort.
    uint32_t exception_pc() const { return exception_pc_; }
    const std::optional<CpuFault> &fault() const { return fault_; }
    // The last instruction of the last block entered: after a prefetch abort, the code that
    // went astray.
    uint32_t last_block_end() const { return block_start_ + block_size_ - 4; }
    // From inside a memory hook: the load or store of the running block that reaches
    // `fault_address` (the block's start if none is found).
    uint32_t aborted_access(uint32_t fault_address) const;
    // From inside a memory callback: the load (or the store) of the running block that makes
    // the access to `address`, of two stores there the one whose register holds `value`; none
    // if the block has no such instruction. The block is decoded the first time it makes the
    // access; what was found is kept with the instructions' words, checked at each use.
    // How many instructions of the block under way may make an access (found as above).
    size_t instructions_accessing(uint32_t address, bool write) const {
        const auto known = block_accesses_.find(BlockAccess{block_start_, address, write});
        return known == block_accesses_.end() ? 0 : known->second.size();
    }
    std::optional<uint32_t> instruction_accessing(uint32_t address, bool write, uint32_t value,
                                                  unsigned size);
    // The block of code running, or the last one to run.
    uint32_t block_start() const { return block_start_; }

    // Calls `on_entry` whenever a block starts at `address` (a function's entry, reached by a
    // call), before it runs: a compare in the block hook that runs anyway. (A second engine
    // block hook, even bounded, slows every block; with a code hook bounded to one address,
    // the supervisor stack ran away during the firmware's start-up.)
    void watch_entry(uint32_t address, std::function<void()> on_entry) {
        watched_entry_ = address;
        on_watched_entry_ = std::move(on_entry);
    }
    void clear_fault() { fault_.reset(); }

    uint64_t instructions() const { return instructions_; }
    // Instructions taken as run without the engine (a delay loop run ahead).
    void count_instructions(uint64_t n) { instructions_ += n; }
    // Cycles spent in interrupt handlers (IRQ or FIQ mode): from each entry the board makes
    // to the first block that runs in another mode. Mode changes end a block; the CPSR is
    // read when a block starts at the address the handler returns to (and every 64th block
    // in a handler, for one that does not return there).
    void entered_handler(uint32_t return_address);
    uint64_t handler_cycles() const;
    // High over the same spans (for a trace of the board's lines).
    Line handler{"cpu.handler"};
    CostModel &cost() { return cost_; }
    // Drops what the idle detection learnt about code (after code is rewritten).
    void forget_code() {
        block_accesses_.clear();
        idle_.forget_code();
    }
    void set_idle_skipping(bool on) { idle_.set_enabled(on); }
    // From inside the block hook: whether time may be run ahead of the code, as the idle
    // skipping does: not in a handler (its exit is looked for block by block), nor with a
    // step or breakpoints, nor with an interrupt to take.
    bool may_run_ahead();

    // For a snapshot, between runs: the registers of every mode (each mode's banked SP, LR
    // and SPSR, FIQ's r8-r12), the CPSR, the lines and the counts. A load drops every
    // translation: the memories have been written under the engine.
    void save_state(StateWriter &out);
    void load_state(StateReader &in);

  private:
    void interrupt_lines_changed();
    static void on_block(uc_engine *, uint64_t address, uint32_t size, void *user);
    [[gnu::noinline]] void on_any_block(uint64_t address, uint32_t size);
    static void on_interrupt(uc_engine *, uint32_t intno, void *user);
    static bool on_invalid_instruction(uc_engine *, void *user);
    static bool on_unmapped(uc_engine *, uc_mem_type type, uint64_t address, int size,
                            int64_t value, void *user);
    static bool on_protected(uc_engine *, uc_mem_type type, uint64_t address, int size,
                             int64_t value, void *user);
    static void on_breakpoint(uc_engine *, uint64_t address, uint32_t size, void *user);
    static void on_step_end(uc_engine *, uint64_t address, uint32_t size, void *user);
    static void on_translated(uc_engine *, uc_tb *tb, uc_tb *previous, void *user);
    static void on_coprocessor(uc_engine *, uint64_t address, uint32_t size, void *user);
    bool watch_coprocessor_instructions(uint32_t address, uint32_t size);
    void watch_first_block(uint32_t begin);
    void drop_stale_translations();
    void take_back_from(uint32_t address);

    RunExit start(uint32_t begin, uint32_t until);
    uint32_t code_word(uint32_t address) const;
    bool in_code_memory(uint32_t address) const;
    struct Candidate {
        uint32_t pc, insn;
    };
    std::vector<Candidate> decode_accesses(uint32_t address, bool write) const;
    bool rewritten(const std::vector<Candidate> &found) const;
    void drop_translations();
    void recharge(uint32_t block, uint64_t instructions_before, uint64_t now_before,
                  uint32_t instructions);

    bool begin_run();
    void at_deadline();
    void check_deadline();
    void check_handler_left();
    bool interrupt_deliverable();
    void interrupt_due();
    bool block_may_write_cpsr(uint32_t address, uint32_t size) const;
    void on_block_with_request(uint64_t address, uint32_t size);
    void charge_plain_block(uint64_t address, uint32_t size);
    void stop(RunExit why);

    uc_engine *uc_ = nullptr;
    Scheduler &scheduler_;
    CostModel cost_;
    uint64_t instructions_ = 0;
    bool in_handler_ = false;
    uint32_t handler_return_ = 0, handler_blocks_ = 0;
    uint64_t handler_since_ = 0, handler_cycles_ = 0;

    bool irq_line_ = false, fiq_line_ = false; // the inputs' levels, for the block hook
    // The CPSR as last read, while no block since may have written it.
    bool cpsr_known_ = false;
    uint32_t known_cpsr_ = 0;
    struct CodeMemory {
        uint32_t base = 0, size = 0;
        const uint8_t *host = nullptr;
    };
    std::array<CodeMemory, 3> code_memories_{};
    size_t code_memory_count_ = 0;
    mutable size_t last_code_memory_ = 0; // where the last block looked at was
    // What sends every block the long way, in one word for the block hook: a stop under way,
    // idle mode asked for, a step, an observer of cycles or blocks.
    struct LongWay {
        bool stopping = false;
        bool halt_requested = false;
        bool stepping = false;
        bool observed = false;
        bool any() const { return std::bit_cast<uint32_t>(*this) != 0; }
    };
    LongWay flags_;
    uint32_t until_ = 0;
    RunExit exit_ = RunExit::Limit;
    GuestException exception_ = GuestException::Undefined;
    uint32_t exception_address_ = 0, exception_pc_ = 0;
    bool bank0_code_ = false; // bank 0's blocks still go the long way: the hot path stays as it is
    uint32_t device_begin_ = 0, device_end_ = 0;
    DeviceAccess device_access_{};
    uint32_t block_start_ = 0, block_size_ = 0;
    std::optional<CpuFault> fault_;
    uint32_t watched_entry_ = 0;
    std::function<void()> on_watched_entry_;
    std::function<bool(uint32_t pc)> enter_interrupt_;
    std::function<bool(uint32_t address, unsigned size, Access)> unmapped_access_;
    uint64_t events_run_at_ = 0; // time of the last events run from the block hook
    // The block a run stopped before at its limit, already charged: the next run begins with
    // it and does not pay for it again, so a run cut anywhere keeps the cycles of a whole one.
    static constexpr uint64_t kNoBlock = ~0ull;
    uint64_t prepaid_block_ = kNoBlock;

    // The instructions of a block that make an access, for reports (instruction_accessing).
    struct BlockAccess {
        uint32_t block, address;
        bool write;
        bool operator==(const BlockAccess &) const = default;
    };
    struct BlockAccessHash {
        size_t operator()(const BlockAccess &k) const {
            return std::hash<uint64_t>()((uint64_t(k.block) << 32 | k.address) ^ k.write);
        }
    };
    std::unordered_map<BlockAccess, std::vector<Candidate>, BlockAccessHash> block_accesses_;

    std::unordered_map<uint32_t, uc_hook> breakpoints_;
    // The coprocessor instructions met, each with its hook; the blocks translated before
    // their hooks were, to translate again; whether the engine has told of a translation
    // yet (it tells of none before its first block).
    std::unordered_map<uint32_t, uc_hook> coprocessor_hooks_;
    std::vector<std::pair<uint32_t, uint32_t>> stale_translations_;
    bool translation_seen_ = false;
    bool retranslating_ = false; // stopped before a block to translate it again
    uint32_t retranslate_at_ = 0;
    uint32_t step_blocks_ = 0; // blocks begun in the step under way
    uint32_t step_end_ = 0;    // where the last step stopped
    CycleObserver *observer_ = nullptr;
    BlockObserver *block_observer_ = nullptr;

    IdleSkip idle_{*this, scheduler_};
};

} // namespace vorn
