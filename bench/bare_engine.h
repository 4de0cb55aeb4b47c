// The least an emulator can do for the board's tick: a plain Unicorn engine holding the
// firmware's image, the register blocks mapped as plain memory and no hook on the way, the
// tick's handler entered from the host and run to its return.
//
// The run ends at a trap the handler returns to, seen by a block hook on the trap alone: an
// `until` address would have the engine translate the block there again on every start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <unicorn/unicorn.h>

namespace vorn::bench {

class BareEngine {
  public:
    BareEngine(const std::string &image_path, const std::vector<unsigned> &tracks_on);
    ~BareEngine();
    BareEngine(const BareEngine &) = delete;
    BareEngine &operator=(const BareEngine &) = delete;

    // One entry of the tick's handler, as the core makes it from the main loop, run to its
    // return.
    void run_tick();
    // Blocks the engine has translated since it was made.
    uint64_t translations() const { return translations_; }

  private:
    static void on_trap(uc_engine *uc, uint64_t, uint32_t, void *);
    static void on_translated(uc_engine *, uc_tb *, uc_tb *, void *user);

    uc_engine *uc_ = nullptr;
    uint32_t handler_ = 0;
    uint64_t translations_ = 0;
};

} // namespace vorn::bench
