#include "board/chip/bus_priority.h"

#include "board/machine/s3c44b0x.h"

namespace vorn {

namespace {

constexpr uint32_t kFix = 1u << 31, kRanks = 0xFF, kCurrentOrder = 0xFF00;

// The current order a fixed-priority bus keeps: the programmed ranks.
constexpr uint32_t with_order(uint32_t sbuscon) {
    return (sbuscon & ~kCurrentOrder) | ((sbuscon & kRanks) << 8);
}

} // namespace

BusPriority::BusPriority(GuestLog &log)
    : RegisterBank(std::string(chip::kBusPriority.name), log),
      // LCD DMA > ZDMA > BDMA > nBREQ.
      sbuscon_(define(SBUSCON, "SBUSCON")
                   .reset_value(with_order(kFix | 0x1B))
                   .writable(kFix | kRanks)
                   .read_only(kCurrentOrder)
                   .on_write([this](uint32_t) {
                       sbuscon_.set(with_order(sbuscon_.value()));
                       if (!fixed_priority())
                           report("round-robin bus priority selected; bus arbitration is not "
                                  "modelled");
                   })) {}

} // namespace vorn
