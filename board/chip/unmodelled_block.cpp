#include "board/chip/unmodelled_block.h"

namespace vorn {

uint32_t UnmodelledBlock::read(uint32_t offset, unsigned size) {
    log_.once(name_ + ": not modelled; reads return what was written");
    const uint32_t word = words_[offset & ~3u];
    return word >> (8 * (offset & 3));
}

void UnmodelledBlock::write(uint32_t offset, uint32_t value, unsigned size) {
    log_.once(name_ + ": not modelled; writes are only kept");
    uint32_t &word = words_[offset & ~3u];
    if (size >= 4) {
        word = value;
        return;
    }
    const uint32_t shift = 8 * (offset & 3);
    const uint32_t mask = (size == 2 ? 0xFFFFu : 0xFFu) << shift;
    word = (word & ~mask) | ((value << shift) & mask);
}

} // namespace vorn
