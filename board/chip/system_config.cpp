#include "board/chip/system_config.h"

#include <cstdio>

namespace vorn {

void SystemConfig::reset() {
    syscfg_ = 0x1;
    ncachbe0_ = 0;
    ncachbe1_ = 0;
}

uint32_t SystemConfig::read(uint32_t offset, unsigned) {
    switch (offset) {
    case SYSCFG:
        return syscfg_;
    case NCACHBE0:
        return ncachbe0_;
    case NCACHBE1:
        return ncachbe1_;
    default:
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "syscfg: read of unmodelled offset 0x%02x", offset);
    log_.once(text);
    return 0;
}

void SystemConfig::write(uint32_t offset, uint32_t value, unsigned) {
    switch (offset) {
    case SYSCFG:
        if (value & ~0x3Fu)
            log_.once("syscfg: reserved bits written to SYSCFG");
        syscfg_ = value & 0x3F;
        if (cache_mode() == 2)
            log_.once("syscfg: reserved cache mode 10 selected");
        else if (cache_mode() != 0)
            log_.once("syscfg: cache turned on; the cache is not modelled, the 8 KB stay "
                      "internal SRAM");
        return;
    case NCACHBE0:
        ncachbe0_ = value;
        return;
    case NCACHBE1:
        ncachbe1_ = value;
        return;
    default:
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "syscfg: write to unmodelled offset 0x%02x", offset);
    log_.once(text);
}

} // namespace vorn
