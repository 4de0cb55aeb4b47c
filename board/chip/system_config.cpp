#include "board/chip/system_config.h"

#include "board/machine/s3c44b0x.h"

namespace vorn {

SystemConfig::SystemConfig(GuestLog &log)
    : RegisterBank(std::string(chip::kSystemConfig.name), log),
      syscfg_(define(SYSCFG, "SYSCFG").reset_value(0x1).writable(0x3F).on_write([this](uint32_t) {
          check_cache_mode();
      })) {
    define(NCACHBE0, "NCACHBE0");
    define(NCACHBE1, "NCACHBE1");
}

void SystemConfig::check_cache_mode() {
    if (cache_mode() == 2)
        report("reserved cache mode 10 selected");
    else if (cache_mode() != 0)
        report("cache turned on; the cache is not modelled, the 8 KB stay internal SRAM");
}

} // namespace vorn
