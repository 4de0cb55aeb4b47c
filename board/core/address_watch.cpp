/*
 * Runs a callback when the engine enters a block starting at the watched address. The hook holds a
 * raw pointer to this object, so it must stay in place until the destructor removes the hook.
 */
#include "board/core/address_watch.h"

#include <stdexcept>
#include <string>

namespace vorn {

AddressWatch::AddressWatch(uc_engine *uc, uint32_t address, std::function<void()> on_reached)
    : uc_(uc), address_(address), on_reached_(std::move(on_reached)) {
    const uc_err err =
        uc_hook_add(uc_, &hook_, UC_HOOK_BLOCK, (void *)on_block, this, address, address);
    // A throw here means the destructor never runs, so it does not delete a hook that was not
    // added.
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string("watching an address: ") + uc_strerror(err));
}

AddressWatch::~AddressWatch() {
    uc_hook_del(uc_, hook_);
}

void AddressWatch::on_block(uc_engine *, uint64_t address, uint32_t, void *user) {
    auto *watch = static_cast<AddressWatch *>(user);
    if (uint32_t(address) == watch->address_)
        watch->on_reached_();
}

} // namespace vorn
