/*
 * Gives one fixed value for a read at any offset, drops writes, and logs only the first access of
 * either kind per object, through a flag both paths share.
 */
#include "board/chip/open_bus.h"

#include "board/core/hex_text.h"

namespace vorn {

uint32_t OpenBus::read(uint32_t offset, unsigned size) {
    report("read", offset, size);
    // A size of 4 skips the mask because shifting a 32-bit 1 by 32 is undefined; size 2 keeps the
    // low 0xFFFF.
    return size >= 4 ? value_ : value_ & ((1u << (8 * size)) - 1);
}

void OpenBus::write(uint32_t offset, uint32_t, unsigned size) {
    report("write", offset, size);
}

void OpenBus::report(const char *access, uint32_t offset, unsigned size) {
    if (reported_)
        return;
    reported_ = true;
    log_.once(region_ + ": nothing answers there (open bus): reads give " + hex32(value_) +
                  ", writes are ignored",
              "; first a " + std::to_string(size) + "-byte " + access + " of " +
                  hex32(base_ + offset));
}

} // namespace vorn
