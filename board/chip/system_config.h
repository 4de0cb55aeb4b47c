// S3C44B0X system configuration (0x01C00000): SYSCFG, NCACHBE0 and NCACHBE1, and the cache's
// hold on the internal SRAM.
//
// Modelled: the three registers, kept and read back, and SYSCFG's cache mode as the SRAM sees
// it: with the cache on (CM = 01, a 4 KB cache; 11, 8 KB), the first 4 or 8 KB at 0x10000000
// are the cache's data sets, no longer SRAM. A firmware that keeps code or data there and
// turns the cache on corrupts itself on the chip; the board reports the first access there
// after the cache came on, naming the instruction, and then lets it reach the SRAM as it was.
// Which half the 4 KB cache takes is not settled by the public references: 0x10000000-0x10000FFF
// (sets 0 and 1) here, 0x10001000-0x10001FFF staying SRAM. The cache's tag and LRU memories
// (0x10002000-0x100047FF) are plain memory, so a start-up's flush (words of 0 every 16 bytes)
// is taken.
// Left out: the cache itself. Accesses to cacheable memory take as long as without it (the
// cost model does not change), NCACHBE0/1 are only kept, there are no line fills to corrupt
// the data sets, and DMA coherence is not modelled (a channel sees memory, never a stale line).
// The stall, write buffer and abort bits change nothing; CM = 10 (reserved) is reported and
// leaves the SRAM as it is.
#pragma once

#include <cstdint>

#include "board/core/guest_log.h"
#include "board/core/registers.h"
#include "board/core/signal.h"

namespace vorn {

class SystemConfig : public RegisterBank {
  public:
    enum Offset : uint32_t { SYSCFG = 0x0, NCACHBE0 = 0x4, NCACHBE1 = 0x8 };

    explicit SystemConfig(GuestLog &log);

    void reset() override;

    // SYSCFG CM [2:1]: 00 no cache (8 KB SRAM), 01 4 KB cache, 10 reserved, 11 8 KB cache.
    uint32_t cache_mode() const { return cm_.get(syscfg_); }
    // The bytes of the internal SRAM from 0x10000000 on that the cache holds: 0, 4 or 8 KB.
    uint32_t cached_bytes() const;

    // The bytes the cache holds, whenever a write, the reset or a load may change them.
    Signal<uint32_t> cache_changed{"sysconfig.cache"};

  private:
    void after_load() override { cache_changed.send(cached_bytes()); }

    Register &syscfg_;
    Field cm_;
};

} // namespace vorn
