// A hardware FIFO of fixed depth, as the IIS and the UARTs have: a ring with its count.
#pragma once

#include <cstdint>

#include "board/state/state_stream.h"

namespace vorn {

template <typename Entry, unsigned Depth> class Fifo {
  public:
    static constexpr unsigned kDepth = Depth;
    unsigned count() const { return count_; }
    bool full() const { return count_ == kDepth; }
    void push(Entry v) { data_[(head_ + count_++) % kDepth] = v; }
    Entry pop() {
        const Entry v = data_[head_];
        head_ = (head_ + 1) % kDepth;
        --count_;
        return v;
    }
    void clear() { head_ = count_ = 0; }
    void save(StateWriter &out) const {
        out.bytes(data_, sizeof data_);
        out.u32(head_);
        out.u32(count_);
    }
    void load(StateReader &in) {
        in.bytes(data_, sizeof data_);
        head_ = in.below(kDepth, "a FIFO's head");
        count_ = in.below(kDepth + 1, "a FIFO's count");
    }

  private:
    Entry data_[kDepth] = {};
    unsigned head_ = 0, count_ = 0;
};

} // namespace vorn
