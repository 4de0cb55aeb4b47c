// What the CPU stores into a range of addresses, in program order, seen from the test side
// through the engine's memory hook (so it needs nothing of the chip's models): each store's
// address, value and width, and whether IRQ was disabled at the core when it was made.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include <unicorn/unicorn.h>

#include "board/board.h"

namespace vorn::testing {

struct RegisterWrite {
    uint32_t address, value;
    unsigned size;
    bool irq_disabled;
    bool operator==(const RegisterWrite &) const = default;
};

class RegisterWrites {
  public:
    RegisterWrites(Board &board, uint32_t begin, uint32_t end)
        : RegisterWrites(board, {{begin, end}}) {}
    // Several ranges [begin, end), their stores in one sequence.
    RegisterWrites(Board &board, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges)
        : engine_(board.cpu().engine()) {
        for (const auto &[begin, end] : ranges) {
            uc_hook h = 0;
            uc_hook_add(engine_, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(&on_write), this,
                        begin, end - 1);
            hooks_.push_back(h);
        }
    }
    ~RegisterWrites() {
        for (uc_hook h : hooks_)
            uc_hook_del(engine_, h);
    }
    RegisterWrites(const RegisterWrites &) = delete;
    RegisterWrites &operator=(const RegisterWrites &) = delete;

    const std::vector<RegisterWrite> &all() const { return writes_; }
    // The index of the first store of `value` to `address` from `from` on, or -1.
    long find(uint32_t address, uint32_t value, size_t from = 0) const {
        for (size_t i = from; i < writes_.size(); ++i)
            if (writes_[i].address == address && writes_[i].value == value)
                return long(i);
        return -1;
    }
    // The (address, value) pairs alone.
    std::vector<std::pair<uint32_t, uint32_t>> pairs() const {
        std::vector<std::pair<uint32_t, uint32_t>> p;
        for (const RegisterWrite &w : writes_)
            p.emplace_back(w.address, w.value);
        return p;
    }

  private:
    static void on_write(uc_engine *uc, uc_mem_type, uint64_t address, int size, int64_t value,
                         void *user) {
        uint32_t cpsr = 0;
        uc_reg_read(uc, UC_ARM_REG_CPSR, &cpsr);
        const uint32_t mask = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
        static_cast<RegisterWrites *>(user)->writes_.push_back(
            {uint32_t(address), uint32_t(value) & mask, unsigned(size), (cpsr & 0x80) != 0});
    }
    uc_engine *engine_;
    std::vector<uc_hook> hooks_;
    std::vector<RegisterWrite> writes_;
};

} // namespace vorn::testing
