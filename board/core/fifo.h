// A hardware FIFO of fixed depth, as the IIS and the UARTs have: a ring with its count.
#pragma once

#include <cstdint>

#include "board/state/state_fields.h"

namespace vorn {

template <typename Entry, unsigned Depth> class Fifo {
  public:
    static constexpr unsigned kDepth = Depth;
    unsigned count() const { return count_; }
    bool full() const { return count_ == kDepth; }
    void push(Entry v) { data_[(head_ + count_++) % kDepth] = v; }
    // The oldest entry, left in place (what an empty FIFO's next push would overwrite).
    Entry front() const { return data_[head_]; }
    Entry pop() {
        const Entry v = data_[head_];
        head_ = (head_ + 1) % kDepth;
        --count_;
        return v;
    }
    // The slots too, so that an emptied FIFO holds what a new one does.
    void clear() { *this = Fifo(); }
    void state(StateFields &s, const char *name) {
        const StateFields::Scope in = s.scope(name);
        s.array("slots", data_);
        s.field("head", head_, Below{kDepth});
        s.field("count", count_, Below{kDepth + 1});
    }

  private:
    Entry data_[kDepth] = {};
    unsigned head_ = 0, count_ = 0;
};

} // namespace vorn
