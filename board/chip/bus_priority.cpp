/*
 * Keeps the bus priority register and makes its read-only current order mirror the programmed
 * ranks, both at reset and after each write.
 */
#include "board/chip/bus_priority.h"

namespace vorn {

namespace {

constexpr Field kRanks{Bits{7, 0}}, kCurrentOrder{Bits{15, 8}};

// The current order a fixed-priority bus keeps: the programmed ranks.
constexpr uint32_t with_order(uint32_t sbuscon) {
    // The reset value 0x8000001B has ranks 0x1B, copied into bits 15 to 8 to give 0x80001B1B.
    return (sbuscon & ~kCurrentOrder.mask()) | kCurrentOrder.place(kRanks.of(sbuscon));
}

} // namespace

// The FIX field is looked up in the register just defined, so sbuscon_ must stay declared before
// fix_.
BusPriority::BusPriority(GuestLog &log)
    : RegisterBank("buspri", log),
      // LCD DMA > ZDMA > BDMA > nBREQ.
      sbuscon_(define(SBUSCON, "SBUSCON")
                   .reset_value(with_order(0x8000001B))
                   .field("S_nBREQ", {1, 0})
                   .field("S_BDMA", {3, 2})
                   .field("S_ZDMA", {5, 4})
                   .field("S_LCD_DMA", {7, 6})
                   .field("current order", kCurrentOrder.bits(), Access::ReadOnly)
                   .unmodelled("FIX", 31, {1}, "round robin runs as fixed priority")
                   .on_write([this](uint32_t) { sbuscon_.set(with_order(sbuscon_.value())); })),
      fix_(sbuscon_.field("FIX")) {}

} // namespace vorn
