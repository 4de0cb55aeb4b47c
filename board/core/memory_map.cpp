#include "board/core/memory_map.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <stdexcept>

#include "board/core/memory_layout.h"

namespace vorn {

namespace {

void check_mapping(uc_err err, const char *what) {
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

bool contains(const MemoryRegion &r, uint32_t address) {
    return address >= r.begin && address < r.end;
}

} // namespace

MemoryMap::MemoryMap(uc_engine *uc, GuestLog &log)
    : uc_(uc), log_(log), rom_(new uint8_t[layout::kRomSize]()),
      sdram_(new uint8_t[layout::kSdramSize]()), sram_(new uint8_t[layout::kSramSize]()),
      cache_tags_(new uint8_t[layout::kCacheTagsSize]()) {}

MemoryMap::~MemoryMap() = default;

void MemoryMap::map_memories(const MemoryPolicy &policy) {
    policy_ = policy;
    if (flash_content_)
        map_flash_array();
    else
        check_mapping(uc_mem_map_ptr(uc_, layout::kRomBase, layout::kRomSize,
                                     UC_PROT_READ | UC_PROT_EXEC, rom_.get()),
                      "mapping ROM");
    for (size_t piece = 0; piece < std::size(sram_cached_); ++piece)
        map_sram_piece(piece);
    // Plain memory: what a start-up writes there to flush the cache is kept, no more.
    check_mapping(uc_mem_map_ptr(uc_, layout::kCacheTagsBase, layout::kCacheTagsSize,
                                 UC_PROT_READ | UC_PROT_WRITE, cache_tags_.get()),
                  "mapping the cache's tag memory");

    // Cut SDRAM at every region boundary and give each piece its permissions.
    std::set<uint32_t> cuts{layout::kSdramBase, layout::kSdramEnd, policy.code.begin,
                            policy.code.end};
    for (const auto &r : policy.writable)
        cuts.insert({r.begin, r.end});
    std::vector<uint32_t> points(cuts.begin(), cuts.end());
    auto perms_at = [&](uint32_t address) {
        if (!policy.policed)
            return int(UC_PROT_ALL);
        if (contains(policy.code, address))
            return UC_PROT_READ | UC_PROT_EXEC;
        for (const auto &r : policy.writable)
            if (contains(r, address))
                return UC_PROT_READ | UC_PROT_WRITE;
        return int(UC_PROT_READ);
    };
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        uint32_t begin = points[i], end = points[i + 1];
        if (begin < layout::kSdramBase || end > layout::kSdramEnd || begin == end)
            continue;
        if ((begin | end) & 0x3FF)
            throw std::runtime_error("memory region not on a 1 KB page boundary");
        // Merge the following pieces with the same permissions.
        const int perms = perms_at(begin);
        while (i + 2 < points.size() && points[i + 2] <= layout::kSdramEnd &&
               perms_at(points[i + 1]) == perms)
            end = points[++i + 1];
        check_mapping(uc_mem_map_ptr(uc_, begin, end - begin, perms,
                                     sdram_.get() + (begin - layout::kSdramBase)),
                      "mapping SDRAM");
    }
}

void MemoryMap::map_sram_piece(size_t piece) {
    check_mapping(uc_mem_map_ptr(uc_, layout::kSramBase + uint32_t(piece) * kSramPiece, kSramPiece,
                                 UC_PROT_ALL, sram_.get() + piece * kSramPiece),
                  "mapping internal SRAM");
    sram_cached_[piece] = false;
}

void MemoryMap::set_cached_sram(uint32_t bytes) {
    for (size_t piece = 0; piece < std::size(sram_cached_); ++piece) {
        const bool cached = piece * kSramPiece < bytes;
        if (cached && !sram_cached_[piece]) {
            check_mapping(
                uc_mem_unmap(uc_, layout::kSramBase + uint32_t(piece) * kSramPiece, kSramPiece),
                "taking the cached SRAM out");
            sram_cached_[piece] = true;
        } else if (!cached && sram_cached_[piece]) {
            map_sram_piece(piece);
        }
    }
}

std::optional<MemoryRegion> MemoryMap::cached_piece(uint32_t address) const {
    const uint32_t piece = (address - layout::kSramBase) / kSramPiece;
    if (address < layout::kSramBase || piece >= std::size(sram_cached_) || !sram_cached_[piece])
        return std::nullopt;
    const uint32_t begin = layout::kSramBase + piece * kSramPiece;
    return MemoryRegion{begin, begin + kSramPiece, "internal SRAM"};
}

bool MemoryMap::give_back_cached(uint32_t address) {
    if (!cached_piece(address))
        return false;
    map_sram_piece((address - layout::kSramBase) / kSramPiece);
    return true;
}

void MemoryMap::map_device(uint32_t base, uint32_t size, MmioDevice &device, std::string name) {
    devices_.push_back(
        std::make_unique<Device>(Device{base, size, &device, std::move(name), this}));
    Device *d = devices_.back().get();
    check_mapping(uc_mmio_map(uc_, base, size, mmio_read, d, mmio_write, d), "mapping a device");
}

void MemoryMap::use_flash(uint8_t *content, MmioDevice &part) {
    flash_content_ = content;
    flash_ =
        std::make_unique<Device>(Device{layout::kRomBase, layout::kRomSize, &part, "flash", this});
}

// The content read-only, so that a store to it stops the CPU (see Cpu::set_device_behind).
void MemoryMap::map_flash_array() {
    if (flash_mapped_ && !flash_as_device_)
        return;
    if (flash_mapped_)
        check_mapping(uc_mem_unmap(uc_, layout::kRomBase, layout::kRomSize), "unmapping the flash");
    check_mapping(uc_mem_map_ptr(uc_, layout::kRomBase, layout::kRomSize,
                                 UC_PROT_READ | UC_PROT_EXEC, flash_content_),
                  "mapping the flash");
    // The part may have programmed code that ran before.
    uc_ctl_remove_cache(uc_, layout::kRomBase, layout::kRomBase + layout::kRomSize);
    flash_mapped_ = true;
    flash_as_device_ = false;
}

void MemoryMap::map_flash_device() {
    if (flash_as_device_)
        return;
    check_mapping(uc_mem_unmap(uc_, layout::kRomBase, layout::kRomSize), "unmapping the flash");
    check_mapping(uc_mmio_map(uc_, layout::kRomBase, layout::kRomSize, mmio_read, flash_.get(),
                              mmio_write, flash_.get()),
                  "mapping the flash's part");
    flash_as_device_ = true;
}

// The pointer refers into the stored policy and does not outlive a new call to map_memories.
const MemoryRegion *MemoryMap::writable_region(uint32_t address) const {
    for (const auto &r : policy_.writable)
        if (contains(r, address))
            return &r;
    return nullptr;
}

const std::string *MemoryMap::device_name(uint32_t address) const {
    // Subtracting the base instead of adding the size keeps the test right for a range that ends
    // at the top of the address space.
    for (const auto &d : devices_)
        if (address >= d->base && address - d->base < d->size)
            return &d->name;
    return nullptr;
}

MemoryMap::Device *MemoryMap::device_at(uint32_t address) {
    for (const auto &d : devices_)
        if (address >= d->base && address - d->base < d->size)
            return d.get();
    return nullptr;
}

uint8_t *MemoryMap::host(uint32_t address, uint32_t size) {
    auto in = [&](uint32_t base, uint32_t length) {
        return address >= base && size <= length && address - base <= length - size;
    };
    if (in(layout::kRomBase, layout::kRomSize))
        return (flash_content_ ? flash_content_ : rom_.get()) + (address - layout::kRomBase);
    if (in(layout::kSdramBase, layout::kSdramSize))
        return sdram_.get() + (address - layout::kSdramBase);
    if (in(layout::kSramBase, layout::kSramSize))
        return sram_.get() + (address - layout::kSramBase);
    if (in(layout::kCacheTagsBase, layout::kCacheTagsSize))
        return cache_tags_.get() + (address - layout::kCacheTagsBase);
    return nullptr;
}

// Models take offsets from their base, not bus addresses. An address no device covers throws, with
// the address in decimal.
uint32_t MemoryMap::device_read(uint32_t address, unsigned size) {
    Device *d = device_at(address);
    if (!d)
        throw std::out_of_range("host read of unmapped address " + std::to_string(address));
    return d->device->read(address - d->base, size);
}

void MemoryMap::device_write(uint32_t address, uint32_t value, unsigned size) {
    Device *d = device_at(address);
    if (!d)
        throw std::out_of_range("host write to unmapped address " + std::to_string(address));
    d->device->write(address - d->base, value, size);
}

uint32_t MemoryMap::read32(uint32_t address) {
    uint32_t v;
    if (const uint8_t *p = host(address, 4)) {
        // Copied bytewise, so an unaligned address is fine; the value takes the host's byte order.
        std::memcpy(&v, p, 4);
        return v;
    }
    return device_read(address, 4);
}

uint16_t MemoryMap::read16(uint32_t address) {
    uint16_t v;
    if (const uint8_t *p = host(address, 2)) {
        std::memcpy(&v, p, 2);
        return v;
    }
    return uint16_t(device_read(address, 2));
}

uint8_t MemoryMap::read8(uint32_t address) {
    if (const uint8_t *p = host(address, 1))
        return *p;
    return uint8_t(device_read(address, 1));
}

bool MemoryMap::peek(uint32_t address, unsigned size, uint32_t &value) {
    Device *d = device_at(address);
    return d && d->device->peek(address - d->base, size, value);
}

void MemoryMap::write32(uint32_t address, uint32_t value) {
    // The pointer only tells memory from device here; the store goes through write() so that
    // translations are dropped too.
    if (host(address, 4))
        return write(address, &value, 4);
    device_write(address, value, 4);
}

void MemoryMap::write16(uint32_t address, uint16_t value) {
    if (host(address, 2))
        return write(address, &value, 2);
    device_write(address, value, 2);
}

void MemoryMap::write8(uint32_t address, uint8_t value) {
    if (host(address, 1))
        return write(address, &value, 1);
    device_write(address, value, 1);
}

void MemoryMap::read(uint32_t address, void *out, uint32_t size) {
    // The whole range must lie in one memory. Bulk copies do not reach devices: a register address
    // throws here.
    const uint8_t *p = host(address, size);
    if (!p)
        throw std::out_of_range("host read outside memory");
    std::memcpy(out, p, size);
}

void MemoryMap::write(uint32_t address, const void *data, uint32_t size) {
    uint8_t *p = host(address, size);
    if (!p)
        throw std::out_of_range("host write outside memory");
    // Goes straight to the buffer, past the page permissions, which is how the host can fill ROM
    // and code.
    std::memcpy(p, data, size);
    // The engine may hold translations of this range (SRAM mixes code and data).
    if (address >= layout::kSramBase || contains(policy_.code, address) ||
        address < layout::kRomSize)
        uc_ctl_remove_cache(uc_, address, uint64_t(address) + size);
}

namespace {

// Marks the CPU's access for the time its model serves it, so that a report made meanwhile
// can find the instruction.
class Serving {
  public:
    Serving(std::optional<CpuAccess> &slot, CpuAccess access) : slot_(slot) { slot_ = access; }
    ~Serving() { slot_.reset(); }
    Serving(const Serving &) = delete;
    Serving &operator=(const Serving &) = delete;

  private:
    std::optional<CpuAccess> &slot_;
};

} // namespace

uint64_t MemoryMap::mmio_read(uc_engine *, uint64_t offset, unsigned size, void *user) {
    auto *d = static_cast<Device *>(user);
    const Serving serving(d->map->serving_, {d->base + uint32_t(offset), false, 0, size});
    return d->device->read(uint32_t(offset), size);
}

void MemoryMap::mmio_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value,
                           void *user) {
    auto *d = static_cast<Device *>(user);
    const Serving serving(d->map->serving_,
                          {d->base + uint32_t(offset), true, uint32_t(value), size});
    d->device->write(uint32_t(offset), uint32_t(value), size);
}

} // namespace vorn
