/*
 * Keeps written words in a sparse map keyed by word-aligned offset, which register accesses, peeks
 * and snapshots share. The low two offset bits pick the byte lane, lowest byte first, so narrow
 * writes merge into the word already there.
 */
#include "board/chip/unmodelled_block.h"

#include <map>

#include "board/state/state_stream.h"

namespace vorn {

uint32_t UnmodelledBlock::read(uint32_t offset, unsigned size) {
    log_.once(name_ + ": not modelled; reads return what was written");
    // Indexing adds a zero word for an offset not met before, and that entry then shows in words()
    // and in snapshots.
    const uint32_t word = words_[offset & ~3u];
    return word >> (8 * (offset & 3));
}

bool UnmodelledBlock::peek(uint32_t offset, unsigned size, uint32_t &value) {
    // Looks up without inserting or logging, so a peek leaves the block's state as it was.
    const auto word = words_.find(offset & ~3u);
    value = word == words_.end() ? 0 : word->second >> (8 * (offset & 3));
    if (size < 4)
        value &= (1u << (8 * size)) - 1;
    return true;
}

void UnmodelledBlock::write(uint32_t offset, uint32_t value, unsigned size) {
    log_.once(name_ + ": not modelled; writes are only kept");
    uint32_t &word = words_[offset & ~3u];
    if (size >= 4) {
        word = value;
        return;
    }
    // A 2-byte write of 0x1234 at offset 6 gives shift 16 and mask 0xFFFF0000: the word at 4
    // becomes 0x1234 above its old low half.
    const uint32_t shift = 8 * (offset & 3);
    const uint32_t mask = (size == 2 ? 0xFFFFu : 0xFFu) << shift;
    word = (word & ~mask) | ((value << shift) & mask);
}

Line *UnmodelledBlock::output(std::string_view name) {
    const std::string full = name_ + "." + std::string(name);
    for (const auto &line : outputs_)
        if (line->name() == full)
            return line.get();
    // The vector holds pointers, so a Line handed out earlier stays where it is when the vector
    // grows.
    outputs_.push_back(std::make_unique<Line>(full));
    return outputs_.back().get();
}

// In address order, so that the same state always gives the same bytes.
void UnmodelledBlock::save_state(StateWriter &out) const {
    std::map<uint32_t, uint32_t> sorted(words_.begin(), words_.end());
    out.u32(uint32_t(sorted.size()));
    for (const auto &[offset, word] : sorted) {
        out.u32(offset);
        out.u32(word);
    }
}

void UnmodelledBlock::load_state(StateReader &in) {
    words_.clear();
    for (size_t n = in.count(8); n > 0; --n) {
        const uint32_t offset = in.u32();
        words_[offset] = in.u32();
    }
}

} // namespace vorn
