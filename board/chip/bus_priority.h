// S3C44B0X system bus priority (0x01C40000): SBUSCON.
//
// Modelled: the register, with the fixed/round-robin bit and the four programmed ranks kept
// and read back. Bus arbitration itself is left out (DMA transfers do not take bus cycles from
// the CPU here), so the read-only current order [15:8] reads the programmed ranks, which is
// what a fixed-priority bus keeps; choosing round robin is logged.
#pragma once

#include <cstdint>

#include "board/core/guest_log.h"
#include "board/core/registers.h"

namespace vorn {

class BusPriority : public RegisterBank {
  public:
    static constexpr uint32_t kBase = 0x01C40000;
    enum Offset : uint32_t { SBUSCON = 0x0 };

    explicit BusPriority(GuestLog &log);

    bool fixed_priority() const { return fix_.is_set(sbuscon_); }

  private:
    Register &sbuscon_;
    Field fix_;
};

} // namespace vorn
