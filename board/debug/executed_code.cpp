/*
 * Keeps one bitmap per executable section and sets a bit for each word of every block the CPU
 * enters. While attached, it sits at the head of the CPU's chain of block observers and passes
 * each block on to the one that was there before. Queries and merging use only the bitmaps, so
 * they work after detaching as well.
 */
#include "board/debug/executed_code.h"

#include <bit>

namespace vorn {

ExecutedCode::ExecutedCode(const ElfImage &image) {
    for (const ElfSection &section : image.sections()) {
        if (!section.alloc || !section.executable || section.size < 4)
            continue;
        Region region;
        // Widens the start down to a word and cuts the end to one: address 0x1002 with size 10
        // gives base 0x1000 and size 12, three words.
        region.base = section.address & ~3u;
        region.size = (section.address + section.size - region.base) & ~3u;
        region.bits.assign((region.size / 4 + 63) / 64, 0);
        regions_.push_back(std::move(region));
    }
}

ExecutedCode::~ExecutedCode() {
    detach();
}

void ExecutedCode::attach(Cpu &cpu) {
    // Without this, attaching twice to the same CPU would make `next_` this very object, and
    // entered() would call itself without end.
    detach();
    cpu_ = &cpu;
    next_ = cpu.block_observer();
    cpu.set_block_observer(this);
}

void ExecutedCode::detach() {
    if (!cpu_)
        return;
    if (cpu_->block_observer() == this)
        cpu_->set_block_observer(next_);
    cpu_ = nullptr;
    next_ = nullptr;
}

// Bits first .. first + count - 1 of the region, a word of the bitmap at a time.
void ExecutedCode::mark(Region &region, uint32_t first, uint32_t count) {
    uint32_t end = first + count;
    const uint32_t words = region.size / 4;
    // A block may run past the section's end; the excess has no bits.
    if (end > words)
        end = words;
    while (first < end) {
        const uint32_t bit = first % 64;
        // Stops at the end of the current 64-bit word: first 60 with count 10 marks 4 bits, then 6
        // in the next word.
        const uint32_t span = end - first < 64 - bit ? end - first : 64 - bit;
        // Shifting a 64-bit value by 64 is undefined, so a full word has its own case.
        const uint64_t ones = span == 64 ? ~0ull : ((1ull << span) - 1) << bit;
        region.bits[first / 64] |= ones;
        first += span;
    }
}

void ExecutedCode::entered(uint32_t address, uint32_t size) {
    for (Region &region : regions_) {
        // Unsigned subtraction wraps for an address below the base, giving an offset too large to
        // pass, so one comparison checks both ends.
        const uint32_t offset = address - region.base;
        if (offset < region.size) {
            mark(region, offset / 4, (size + 3) / 4);
            break;
        }
    }
    if (next_)
        next_->entered(address, size);
}

const ExecutedCode::Region *ExecutedCode::region_of(uint32_t address) const {
    for (const Region &region : regions_)
        if (address - region.base < region.size)
            return &region;
    return nullptr;
}

bool ExecutedCode::ran(uint32_t address) const {
    const Region *region = region_of(address);
    if (!region)
        return false;
    const uint32_t index = (address - region->base) / 4;
    return (region->bits[index / 64] >> (index % 64)) & 1;
}

bool ExecutedCode::any_ran(uint32_t begin, uint32_t end) const {
    for (uint32_t address = begin & ~3u; address < end; address += 4)
        if (ran(address))
            return true;
    return false;
}

uint64_t ExecutedCode::instructions_run() const {
    uint64_t count = 0;
    for (const Region &region : regions_)
        for (uint64_t word : region.bits)
            count += std::popcount(word);
    return count;
}

bool ExecutedCode::merge(const ExecutedCode &other) {
    if (other.regions_.size() != regions_.size())
        return false;
    for (size_t r = 0; r < regions_.size(); ++r)
        if (regions_[r].base != other.regions_[r].base ||
            regions_[r].size != other.regions_[r].size)
            return false;
    // Starts only after every region has matched, so a refused merge leaves no partial marks.
    for (size_t r = 0; r < regions_.size(); ++r)
        for (size_t w = 0; w < regions_[r].bits.size(); ++w)
            regions_[r].bits[w] |= other.regions_[r].bits[w];
    return true;
}

} // namespace vorn
