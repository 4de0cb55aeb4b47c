#include "board/core/idle_skip.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <unicorn/unicorn.h>

#include "board/core/arm_instructions.h"
#include "board/core/cpu.h"

namespace vorn {

namespace {

// Registers compared between two turns of a loop: r0-r12, SP, LR and the CPSR.
constexpr int kLoopRegisters[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                    UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                    UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_CPSR};

} // namespace

void IdleSkip::add_writable_memory(uint32_t base, uint32_t size, uint8_t *host) {
    if (memory_count_ == memories_.size())
        throw std::logic_error("too many writable code memories");
    memories_[memory_count_++] = Memory{base, size, host};
}

// An idle loop's skip that the last run's limit cut short goes on to where it would have
// gone, as far as the deadline now allows.
void IdleSkip::resume_cut_skip(uint32_t block) {
    const uint64_t skip = cut_skip_;
    cut_skip_ = kNever;
    if (skip == kNever)
        return;
    const uint64_t to = std::min(skip, scheduler_.deadline_);
    if (CycleObserver *observer = cpu_.cycle_observer(); observer && to > scheduler_.now_)
        observer->charged(block, 0, int64_t(to - scheduler_.now_));
    scheduler_.advance_to(to);
    if (skip > to)
        cut_skip_ = skip; // cut short again
}

// The first block of a loop split in two comes round again after the second: the turn is
// the code of both, compared as one block's.
void IdleSkip::turn_of_pair(uint32_t address, uint32_t size, uint32_t count, uint64_t cycles,
                            uint32_t tail, uint32_t end) {
    const bool same_pair = pair_head_ == address && pair_tail_ == tail;
    pair_head_ = address;
    pair_tail_ = tail;
    before_last_ = last_block_;
    last_block_ = address;
    if (!same_pair)
        turns_ = 0;
    if (!enabled_ || turns_ >= kIdleTurns)
        return;
    const uint32_t turn_count = (end - address) / 4;
    consider(address, end - address, turn_count, cycles / count * turn_count);
}

void IdleSkip::consider(uint32_t address, uint32_t size, uint32_t instructions, uint64_t cycles) {
    const LoopShape &loop = loop_shape(address, size);
    if (loop.kind == LoopShape::Kind::Countdown) {
        run_countdown_ahead(address, loop, instructions, cycles);
        return;
    }
    if (loop.kind != LoopShape::Kind::Pure) {
        turns_ = kIdleTurns; // not again while this loop runs
        return;
    }
    if (loop.independent) {
        skip_to_horizon(address);
        return;
    }
    // The same registers at the top of the loop as on the last turn: nothing the loop reads
    // can change before the next event, so it would spin until then.
    // A loop whose registers keep changing (a counted delay) is left alone after a few turns.
    const std::array<uint32_t, 16> regs = loop_registers(loop);
    if (turns_ > 0 && regs == snapshot_) {
        skip_to_horizon(address);
        turns_ = 1;
    } else {
        scheduler_.take_idle_horizon(); // the next turn's reads bound the skip
        ++turns_;
    }
    snapshot_ = regs;
}

// Reads of time-varying registers during the last turn bound how far a loop may be passed
// over.
void IdleSkip::skip_to_horizon(uint32_t address) {
    const uint64_t beyond_limit = scheduler_.idle_horizon_past_limit();
    const uint64_t horizon = scheduler_.take_idle_horizon();
    if (horizon == kNever)
        return;
    if (CycleObserver *observer = cpu_.cycle_observer(); observer && horizon > scheduler_.now_)
        observer->charged(address, 0, int64_t(horizon - scheduler_.now_));
    scheduler_.advance_to(horizon);
    // Cut short by the run's limit: the next run goes on with it (resume_cut_skip).
    if (beyond_limit > horizon && beyond_limit != kNever)
        cut_skip_ = beyond_limit;
}

const IdleSkip::LoopShape &IdleSkip::learn_pure_loop(uint32_t address, const LoopShape &loop) {
    pure_loops_[pure_loop_slot(address)] = PureLoop{address, loop};
    if (pure_loops_found_.size() < kMostPureLoops)
        pure_loops_found_.emplace_back(address, loop);
    return loop_shapes_.insert_or_assign(address, loop).first->second;
}

// The registers the loop does not write are the same on every turn: only the others are
// read.
std::array<uint32_t, 16> IdleSkip::loop_registers(const LoopShape &loop) const {
    std::array<uint32_t, 16> regs = snapshot_;
    int ids[16];
    void *ptrs[16];
    int n = 0;
    for (int i = 0; i < 16; ++i)
        if (loop.written & (1u << i)) {
            ids[n] = kLoopRegisters[i];
            ptrs[n++] = &regs[i];
        }
    uc_reg_read_batch(cpu_.engine(), ids, ptrs, n);
    return regs;
}

// A loop known to only read is entered: its registers as the first turn begins are the
// snapshot, so that the turn after it can already be compared (instead of a turn later),
// and only the reads of that turn bound the skip. `turn_ran`: the block before ended with the
// loop's whole code.
void IdleSkip::watch_known_loop(uint32_t address, bool turn_ran) {
    const LoopShape &loop = pure_loops_[pure_loop_slot(address)].shape;
    if (loop.independent) {
        // Reached from a block that ends with the loop's own code (the compiler's first test
        // before the loop): a whole turn has run already.
        if (turn_ran)
            skip_to_horizon(address);
        else
            scheduler_.take_idle_horizon(); // only the reads of the turn count
        return;                             // any one turn tells
    }
    scheduler_.take_idle_horizon();
    snapshot_ = loop_registers(loop);
    turns_ = 1;
}

// The turn of a delay loop with its counter in memory, as the compiler makes it of a volatile
// count: ldr rX, [rB, #o]; sub rX, rX, #1; str rX, [rB, #o]; ldr rX, [rB, #o]; cmp rX, #0;
// bne back. Nothing else changes, and rX and the flags are written before they are read.
IdleSkip::LoopShape IdleSkip::countdown_shape(const uint32_t (&insn)[6]) {
    LoopShape none;
    const auto word_access = [](uint32_t i, bool load) {
        // Immediate offset, no write-back, word, unconditional.
        return (i & 0xFF700000) == (load ? 0xE5100000 : 0xE5000000);
    };
    const uint32_t rx = (insn[0] >> 12) & 0xF, rb = (insn[0] >> 16) & 0xF;
    const uint32_t address_field = insn[0] & 0x008F0FFF; // U, Rn and the offset
    if (!word_access(insn[0], true) || rx == rb || rx == 15 || rb == 15)
        return none;
    if (insn[1] != (0xE2400001 | (rx << 16) | (rx << 12)))
        return none;
    for (int i : {2, 3})
        if (!word_access(insn[i], i == 3) || (insn[i] & 0x008F0FFF) != address_field ||
            ((insn[i] >> 12) & 0xF) != rx)
            return none;
    if (insn[4] != (0xE3500000 | (rx << 16)) || (insn[5] >> 24) != 0x1A) // cmp rX, #0; bne
        return none;
    LoopShape loop;
    loop.kind = LoopShape::Kind::Countdown;
    loop.base = uint8_t(rb);
    loop.offset = (insn[0] & (1u << 23)) ? int32_t(insn[0] & 0xFFF) : -int32_t(insn[0] & 0xFFF);
    return loop;
}

const IdleSkip::LoopShape &IdleSkip::loop_shape(uint32_t address, uint32_t size) {
    const PureLoop &known = pure_loops_[pure_loop_slot(address)];
    if (known.address == address)
        return known.shape;
    auto it = loop_shapes_.find(address);
    if (it != loop_shapes_.end())
        return it->second;
    LoopShape loop;
    std::vector<uint32_t> insns(size / 4);
    if (size < 4 || size % 4 != 0 ||
        uc_mem_read(cpu_.engine(), address, insns.data(), insns.size() * 4) != UC_ERR_OK)
        return loop_shapes_.emplace(address, loop).first->second;
    const uint32_t branch = insns.back();
    const int32_t offset = int32_t(branch << 8) >> 6;
    const bool branches_back = ((branch >> 25) & 7) == 5 && !(branch & (1u << 24)) &&
                               (branch >> 28) != 0xF &&
                               address + size - 4 + 8 + uint32_t(offset) == address;
    const bool pure = branches_back && std::all_of(insns.begin(), insns.end() - 1, reads_only);
    if (pure) {
        loop.kind = LoopShape::Kind::Pure;
        loop.written = 1u << 15; // the flags
        for (size_t i = 0; i + 1 < insns.size(); ++i)
            loop.written |= uint16_t(instruction_writes(insns[i]) & 0x7FFF); // r0-r14
        loop.independent = turns_independent(insns.data(), insns.size());
        return learn_pure_loop(address, loop);
    }
    if (insns.size() == 6) {
        uint32_t turn[6];
        std::copy(insns.begin(), insns.end(), turn);
        const int32_t back = int32_t(turn[5] << 8) >> 6;
        if (address + 20 + 8 + uint32_t(back) == address)
            loop = countdown_shape(turn);
    }
    return loop_shapes_.emplace(address, loop).first->second;
}

// Host memory the firmware writes, for a word at the address.
uint8_t *IdleSkip::writable_host(uint32_t address) {
    for (size_t m = 0; m < memory_count_; ++m) {
        const Memory &memory = memories_[m];
        if (address - memory.base <= memory.size - 4)
            return memory.host + (address - memory.base);
    }
    return nullptr;
}

// Called as a turn of the loop begins, charged already. The turns that would run and end
// before the next event, all but the loop's last, are taken as run: their decrements go into
// the counter and their cycles and instructions are charged, and this block then runs as the
// turn after them. The deadline is not reached on the way, so nothing else could have run in
// between. Not inside an interrupt handler (its exit is looked for block by block), nor with
// breakpoints or a step under way.
void IdleSkip::run_countdown_ahead(uint32_t address, const LoopShape &loop, uint32_t instructions,
                                   uint64_t cycles) {
    const uint64_t now = scheduler_.now_, deadline = scheduler_.deadline_;
    if (cycles == 0 || now >= deadline || !cpu_.may_run_ahead())
        return;
    uint8_t *counter = writable_host(cpu_.reg(kLoopRegisters[loop.base]) + uint32_t(loop.offset));
    if (!counter)
        return;
    uint32_t left; // turns to run, this one included
    std::memcpy(&left, counter, 4);
    constexpr uint64_t kMostTurns = 1u << 24; // keeps the counts charged within 32 bits
    const uint64_t turns = std::min<uint64_t>(
        {uint64_t(left == 0 ? 0 : left - 1), (deadline - 1 - now) / cycles, kMostTurns});
    if (turns == 0)
        return;
    left -= uint32_t(turns);
    std::memcpy(counter, &left, 4);
    cpu_.count_instructions(turns * instructions);
    scheduler_.now_ += turns * cycles;
    if (CycleObserver *observer = cpu_.cycle_observer())
        observer->charged(address, int32_t(turns * instructions), int64_t(turns * cycles));
}

void IdleSkip::save_state(StateWriter &out) const {
    out.u64(cut_skip_);
    out.u64(last_block_);
    out.u32(turns_);
    for (uint32_t r : snapshot_)
        out.u32(r);
    // Where a loop is watched from its first turn depends on the loops met: they go with the
    // run.
    out.u32(uint32_t(pure_loops_found_.size()));
    for (const auto &[address, loop] : pure_loops_found_) {
        out.u32(address);
        out.u32(loop.written);
        out.boolean(loop.independent);
    }
}

void IdleSkip::load_state(StateReader &in) {
    cut_skip_ = in.u64();
    last_block_ = in.u64();
    turns_ = std::min<uint32_t>(in.u32(), kIdleTurns);
    for (uint32_t &r : snapshot_)
        r = in.u32();
    std::vector<std::pair<uint32_t, LoopShape>> loops(in.below(kMostPureLoops + 1, "idle loops"));
    for (auto &[address, loop] : loops) {
        address = in.u32();
        loop.kind = LoopShape::Kind::Pure;
        loop.written = uint16_t(in.below(0x10000, "a loop's registers"));
        loop.independent = in.boolean();
    }
    forget_code();
    for (const auto &[address, loop] : loops)
        learn_pure_loop(address, loop);
}

} // namespace vorn
