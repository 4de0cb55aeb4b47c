// The S3CEV40's address space on the Unicorn engine: ROM (or the boot flash), SDRAM and
// internal SRAM backed by host buffers, register blocks and board devices as MMIO, and the write
// policing.
//
// Policing is done with page permissions, so it costs nothing on the hot path: the firmware
// may write only the regions the board grants (image data, heap, stacks and vector table,
// internal SRAM, buffers added later); code, constants, ROM, bitmaps and samples are read-only.
// A write elsewhere stops the CPU with a protection fault, reported by the board.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicorn/unicorn.h>

#include "board/core/guest_log.h"
#include "board/core/mmio_device.h"

namespace vorn {

struct MemoryRegion {
    uint32_t begin, end; // [begin, end)
    std::string name;
};

// An access the CPU makes to a device, while the device's model serves it.
struct CpuAccess {
    uint32_t address;
    bool write;
    uint32_t value; // written (0 for a read)
    unsigned size;
};

struct MemoryPolicy {
    MemoryRegion code;                  // executable and read-only
    std::vector<MemoryRegion> writable; // everything else in SDRAM is read-only
    bool policed = true;                // else every byte of SDRAM may be written and run
};

class MemoryMap {
  public:
    MemoryMap(uc_engine *uc, GuestLog &log);
    ~MemoryMap();

    // Maps ROM, SDRAM and SRAM with the permissions of the policy (page-aligned regions).
    void map_memories(const MemoryPolicy &policy);
    void map_device(uint32_t base, uint32_t size, MmioDevice &device, std::string name);

    // The first `bytes` of the internal SRAM are the cache's (SYSCFG's cache mode): they are
    // taken out of the engine's map, so that the first access there comes to the board
    // (give_back_cached) at no cost to the others.
    void set_cached_sram(uint32_t bytes);
    // Maps the cached SRAM holding `address` again, as SRAM; false if it is not cached.
    bool give_back_cached(uint32_t address);
    // The cached piece of the SRAM holding the address: [begin, end), or none.
    std::optional<MemoryRegion> cached_piece(uint32_t address) const;
    // Bank 0 as a NOR flash part instead of the monitor's ROM, before map_memories: its
    // content (layout::kRomSize bytes, page-aligned) and the part's model.
    void use_flash(uint8_t *content, MmioDevice &part);
    bool has_flash() const { return flash_content_ != nullptr; }
    // The flash read at memory speed from its content (the part in read-array mode), or
    // every access served by the part (its commands, status, ID and CFI reads). Between runs
    // of the CPU only.
    void map_flash_array();
    void map_flash_device();
    bool flash_as_device() const { return flash_as_device_; }

    const MemoryPolicy &policy() const { return policy_; }
    // The name of the writable region holding the address, or null.
    const MemoryRegion *writable_region(uint32_t address) const;
    // The device mapped at an address, with its name, or null.
    const std::string *device_name(uint32_t address) const;

    // The access of the CPU's being served now (none between them, and for the host's).
    const std::optional<CpuAccess> &cpu_access() const { return serving_; }

    // Host pointer into ROM, SDRAM, SRAM or the cache's tags for [address, address + size), or
    // null.
    uint8_t *host(uint32_t address, uint32_t size);

    // Host-side access as the bus would do it: memories directly (ignoring permissions),
    // devices through their models. Writes into code drop the engine's translations.
    uint32_t read32(uint32_t address);
    uint16_t read16(uint32_t address);
    uint8_t read8(uint32_t address);
    void write32(uint32_t address, uint32_t value);
    void write16(uint32_t address, uint16_t value);
    void write8(uint32_t address, uint8_t value);
    void read(uint32_t address, void *out, uint32_t size);
    // The debugger's read of a device: what the bus would read there, without the effects a
    // read has. False where no device is mapped or the device shows nothing (the open bus).
    bool peek(uint32_t address, unsigned size, uint32_t &value);
    void write(uint32_t address, const void *data, uint32_t size);

  private:
    struct Device {
        uint32_t base, size;
        MmioDevice *device;
        std::string name;
        MemoryMap *map;
    };
    Device *device_at(uint32_t address);
    uint32_t device_read(uint32_t address, unsigned size);
    void device_write(uint32_t address, uint32_t value, unsigned size);
    static uint64_t mmio_read(uc_engine *, uint64_t offset, unsigned size, void *user);
    static void mmio_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user);

    uc_engine *uc_;
    GuestLog &log_;
    MemoryPolicy policy_;
    void map_sram_piece(size_t piece);

    std::unique_ptr<uint8_t[]> rom_, sdram_, sram_, cache_tags_;
    // The SRAM in 4 KB pieces, each mapped unless the cache holds it.
    static constexpr uint32_t kSramPiece = 4u << 10;
    bool sram_cached_[2] = {false, false};
    uint8_t *flash_content_ = nullptr;
    std::unique_ptr<Device> flash_;
    bool flash_mapped_ = false, flash_as_device_ = false;
    std::vector<std::unique_ptr<Device>> devices_;
    std::optional<CpuAccess> serving_;
};

} // namespace vorn
