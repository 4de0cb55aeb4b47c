// A call-back when the CPU enters the block starting at one address (the entry of a function
// called with `bl`, such as the firmware's fatal-error routine). It is an engine block hook
// bounded to that address: the engine already calls the board's block hook at every block, so
// this adds one range check there and nothing per instruction. (A code hook would do too, but
// with one in place the engine re-runs part of a block after a stop, which pushes twice.)
#pragma once

#include <cstdint>
#include <functional>

#include <unicorn/unicorn.h>

namespace vorn {

class AddressWatch {
  public:
    AddressWatch(uc_engine *uc, uint32_t address, std::function<void()> on_reached);
    ~AddressWatch();
    AddressWatch(const AddressWatch &) = delete;
    AddressWatch &operator=(const AddressWatch &) = delete;

    uint32_t address() const { return address_; }

  private:
    static void on_block(uc_engine *, uint64_t address, uint32_t size, void *user);

    uc_engine *uc_;
    uint32_t address_;
    std::function<void()> on_reached_;
    uc_hook hook_ = 0;
};

} // namespace vorn
