// What answers where nothing is: a bank (or the part of one) with no device or memory behind
// it, or an address of the special registers that no block decodes. The S3C44B0X has no bus
// errors (its ARM7TDMI aborts only on its ABORT input, which nothing on the chip drives): the
// access completes, a read takes what floats on the data bus and a write goes nowhere. The
// first access to each region is reported, naming the instruction.
//
// The value read: an external bank's floating data bus reads all ones, the level of pull-ups
// and the value a probe for an absent device takes as "nothing there". Its other candidate,
// the last value driven, would be the last word the core fetched from SDRAM or flash, which
// the board does not see (code runs from memory without a hook); all ones is the same on
// every run. Inside the chip, a hole in the special registers reads 0 (its internal bus has
// no pull-ups). Public references settle neither.
//
// Code fetched from here cannot run on the engine (it runs code from memory only): the board
// stops and says so, where the chip would run the words read.
#pragma once

#include <cstdint>
#include <string>

#include "board/core/guest_log.h"
#include "board/core/mmio_device.h"

namespace vorn {

inline constexpr uint32_t kExternalOpenBus = 0xFFFFFFFF; // an external bank
inline constexpr uint32_t kRegisterHole = 0;             // the special registers

class OpenBus : public MmioDevice {
  public:
    // `region` names it in the report; `base` is where it is mapped.
    OpenBus(std::string region, uint32_t base, uint32_t value, GuestLog &log)
        : region_(std::move(region)), base_(base), value_(value), log_(log) {}

    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    // What has been reported stays reported.
    void reset() override {}

  private:
    void report(const char *access, uint32_t offset, unsigned size);

    std::string region_;
    uint32_t base_, value_;
    GuestLog &log_;
    bool reported_ = false;
};

} // namespace vorn
