// Busy loops passed over in time. A loop that only reads (a busy wait on a status register,
// an idle `b .`) and comes round with the same registers cannot change anything before the
// next event, so its time is skipped to that event, as a real CPU would have spun through it.
// A loop whose turn reads nothing the turn before left in a register or flag is skipped after
// any one turn, and a loop met before is watched from its first turn. A delay loop that counts
// a word in memory down to zero is run ahead by whole turns, up to the last turn before the
// next event or its own end, with the memory, time and counts it would have left.
//
// The CPU's block hook asks the inline tests here on every block; everything else runs only
// for a block that begins a loop's turn.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "board/core/scheduler.h"
#include "board/state/state_stream.h"

namespace vorn {

class Cpu;

class IdleSkip {
  public:
    IdleSkip(Cpu &cpu, Scheduler &scheduler) : cpu_(cpu), scheduler_(scheduler) {}
    IdleSkip(const IdleSkip &) = delete;
    IdleSkip &operator=(const IdleSkip &) = delete;

    // Memory the firmware may write and run from (a countdown's counter lives there).
    void add_writable_memory(uint32_t base, uint32_t size, uint8_t *host);

    // The block hook's tests: the block is the loop's next turn (or its second block, or its
    // first again after the second), or begins a loop found to only read.
    bool in_loop(uint64_t address, uint32_t size) const {
        return address == last_block_ || address == pair_tail_ ||
               (address == before_last_ && split_at_page(address, size));
    }
    bool known_loop(uint64_t address) const {
        return pure_loops_[pure_loop_slot(address)].address == address;
    }
    // A block that begins no turn of a watched loop.
    void entered(uint64_t address) {
        before_last_ = last_block_;
        last_block_ = address;
        turns_ = 0;
    }
    // No loop is being watched (a run begins, an interrupt was entered).
    void lose_place() {
        last_block_ = before_last_ = ~0ull;
        pair_tail_ = kNoLoop;
        turns_ = 0;
    }
    // A run's block that was not cut short by the run before it.
    void drop_cut_skip() { cut_skip_ = kNever; }
    // A skip that the last run's limit cut short goes on to where it would have gone, as far
    // as the deadline now allows; `block` is the loop's, charged for it.
    void resume_cut_skip(uint32_t block);

    // A block just charged (`count` instructions, `cycles`), the one before it ending at
    // `last_end` from `last_start`: a turn of the loop looked at, or a loop entered.
    void charged(uint32_t address, uint32_t size, uint32_t count, uint64_t cycles,
                 uint32_t last_start, uint32_t last_end) {
        if (address == last_block_) {
            if (enabled_ && turns_ < kIdleTurns)
                consider(address, size, count, cycles);
        } else if (address == pair_tail_ && last_block_ == pair_head_) {
            before_last_ = last_block_; // half a turn: the watch goes on
            last_block_ = address;
        } else if (address == before_last_ && last_start == address + size &&
                   split_at_page(address, size)) {
            turn_of_pair(address, size, count, cycles, last_start, last_end);
        } else {
            entered(address);
            if (enabled_ && known_loop(address))
                watch_known_loop(address, last_start < address && last_end == address + size);
        }
    }

    // Drops what was learnt about code (after code is rewritten).
    void forget_code() {
        loop_shapes_.clear();
        pure_loops_.fill(PureLoop{});
        pure_loops_found_.clear();
    }
    void set_enabled(bool on) { enabled_ = on; }

    // For the CPU's snapshot: the place in a loop and the loops met, which decide where a
    // loop is watched from its first turn.
    void save_state(StateWriter &out) const;
    void load_state(StateReader &in);

  private:
    // A block that branches back to its own start.
    struct LoopShape {
        enum class Kind : uint8_t { Other, Pure, Countdown } kind = Kind::Other;
        uint8_t base = 0;   // Countdown: the register the counter's address is relative to
        int32_t offset = 0; // and its offset
        // Pure: the registers a turn may write (bits 0-14), and the CPSR (bit 15).
        uint16_t written = 0xFFFF;
        // Pure: a turn depends on the one before only through memory (turns_independent).
        bool independent = false;
    };
    struct PureLoop {
        uint32_t address = kNoLoop;
        LoopShape shape;
    };
    struct Memory {
        uint32_t base = 0, size = 0;
        uint8_t *host = nullptr;
    };

    // The engine ends a block at each 1 KB page of code, so a loop across a page's end runs
    // as two blocks, the first falling through into the second.
    static bool split_at_page(uint64_t address, uint32_t size) {
        return ((address + size) & 0x3FF) == 0;
    }
    void turn_of_pair(uint32_t address, uint32_t size, uint32_t count, uint64_t cycles,
                      uint32_t tail, uint32_t end);
    void consider(uint32_t address, uint32_t size, uint32_t instructions, uint64_t cycles);
    const LoopShape &loop_shape(uint32_t address, uint32_t size);
    const LoopShape &learn_pure_loop(uint32_t address, const LoopShape &loop);
    std::array<uint32_t, 16> loop_registers(const LoopShape &loop) const;
    void watch_known_loop(uint32_t address, bool turn_ran);
    void skip_to_horizon(uint32_t address);
    static size_t pure_loop_slot(uint64_t address) { return (address >> 2) % kPureLoopSlots; }
    static LoopShape countdown_shape(const uint32_t (&insn)[6]);
    void run_countdown_ahead(uint32_t address, const LoopShape &loop, uint32_t instructions,
                             uint64_t cycles);
    uint8_t *writable_host(uint32_t address);

    static constexpr unsigned kIdleTurns = 4; // turns of a loop compared before giving up
    static constexpr size_t kPureLoopSlots = 256;
    static constexpr uint32_t kNoLoop = 1; // no block starts at an odd address in ARM state
    static constexpr uint32_t kMostPureLoops = 4096;

    Cpu &cpu_;
    Scheduler &scheduler_;
    bool enabled_ = true;
    uint64_t last_block_ = ~0ull;
    uint64_t before_last_ = ~0ull; // the block before last_block_
    // A loop watched as two blocks: its first and its second.
    uint64_t pair_head_ = kNoLoop, pair_tail_ = kNoLoop;
    unsigned turns_ = 0; // turns of the current loop compared so far
    std::array<uint32_t, 16> snapshot_{};
    // Where the skip of a block cut short by the run's limit would have gone.
    uint64_t cut_skip_ = kNever;
    std::unordered_map<uint32_t, LoopShape> loop_shapes_;
    // The loops found to only read, direct-mapped by address: the block hook tells from one
    // compare that a block begins such a loop (a slot holds the last one found for it).
    std::array<PureLoop, kPureLoopSlots> pure_loops_{};
    std::vector<std::pair<uint32_t, LoopShape>> pure_loops_found_; // in the order found
    std::array<Memory, 2> memories_{};
    size_t memory_count_ = 0;
};

} // namespace vorn
