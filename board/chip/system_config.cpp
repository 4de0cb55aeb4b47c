/*
 * Holds the SYSCFG and non-cacheable area registers and tells listeners of cache_changed how many
 * bytes act as cache, on a SYSCFG write and again after a reset.
 */
#include "board/chip/system_config.h"

#include "board/machine/s3c44b0x.h"

namespace vorn {

SystemConfig::SystemConfig(GuestLog &log)
    : RegisterBank(std::string(chip::kSystemConfig.name), log),
      syscfg_(define(SYSCFG, "SYSCFG")
                  .reset_value(0x1)
                  .field("SE", 0)
                  .unmodelled("CM", {2, 1}, {0, 1, 3}, "reserved; the 8 KB stay internal SRAM")
                  .field("WE", 3)
                  .field("RSE", 4)
                  .field("DA", 5)
                  .on_write([this](uint32_t) { cache_changed.send(cached_bytes()); })),
      cm_(syscfg_.field("CM")) {
    define(NCACHBE0, "NCACHBE0").field("START", {15, 0}).field("END", {31, 16});
    define(NCACHBE1, "NCACHBE1").field("START", {15, 0}).field("END", {31, 16});
}

void SystemConfig::reset() {
    RegisterBank::reset();
    // Sent after the registers are back at their reset values, so listeners get the size that goes
    // with those.
    cache_changed.send(cached_bytes());
}

// Mode 1 gives 4096 bytes and mode 3 gives 8192; 0 and the reserved 2 both count as no cache.
uint32_t SystemConfig::cached_bytes() const {
    switch (cache_mode()) {
    case 1:
        return 4u << 10;
    case 3:
        return 8u << 10;
    default:
        return 0;
    }
}

} // namespace vorn
