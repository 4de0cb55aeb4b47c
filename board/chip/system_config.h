// S3C44B0X system configuration (0x01C00000): SYSCFG, NCACHBE0 and NCACHBE1.
//
// Modelled: the three registers, kept and read back, and the cache mode of SYSCFG.
// Left out: the cache itself. Whatever mode is chosen, the 8 KB at 0x10000000 stay internal
// SRAM and every access goes to memory; a mode other than 00 is logged. The stall, write
// buffer and abort bits change nothing.
#pragma once

#include <cstdint>

#include "board/core/guest_log.h"
#include "board/core/registers.h"

namespace vorn {

class SystemConfig : public RegisterBank {
  public:
    static constexpr uint32_t kBase = 0x01C00000;
    enum Offset : uint32_t { SYSCFG = 0x0, NCACHBE0 = 0x4, NCACHBE1 = 0x8 };

    explicit SystemConfig(GuestLog &log);

    // SYSCFG CM [2:1]: 00 no cache (8 KB SRAM), 01 4 KB cache, 10 reserved, 11 8 KB cache.
    uint32_t cache_mode() const { return cm_.get(syscfg_); }

  private:
    Register &syscfg_;
    Field cm_;
};

} // namespace vorn
