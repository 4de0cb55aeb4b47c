// The S3CEV40's 8-segment display, behind a write-only latch at 0x02140000 (bank 1).
//
// The latch decodes only its chip select, so a write of any size at any offset of its window
// latches the low byte of the data. Segments are active low: a 0 bit lights one, 0xFF is dark.
// Reading the latch gives nothing back on the real board; here it reads 0xFF and is logged.
// Each change is kept with its cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "board/core/guest_log.h"
#include "board/core/mmio_device.h"
#include "board/core/scheduler.h"
#include "board/state/state_fields.h"
#include "board/core/signal.h"

namespace vorn {

struct SegmentChange {
    uint64_t cycle;
    uint8_t segments;
    void state(StateFields &s) {
        s.field("cycle", cycle);
        s.field("segments", segments);
    }
};

class SegmentDisplay : public MmioDevice {
  public:
    SegmentDisplay(Scheduler &scheduler, GuestLog &log) : scheduler_(scheduler), log_(log) {
        reset();
    }

    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    // The latch is write-only: it reads 0xFF, as read() answers.
    bool peek(uint32_t, unsigned, uint32_t &value) override {
        value = 0xFF;
        return true;
    }
    // All dark, history forgotten.
    void reset() override;
    void save_state(StateWriter &out) const override;
    void load_state(StateReader &in) override;
    // Listed once, for the snapshot and the reset check.
    void state(StateFields &s);

    uint8_t latch() const { return latch_; }
    const std::vector<SegmentChange> &history() const { return history_; }

    // Each change of the latched byte.
    Signal<uint8_t> latched{"seg.latch"};

  private:
    Scheduler &scheduler_;
    GuestLog &log_;
    uint8_t latch_;
    std::vector<SegmentChange> history_;
};

} // namespace vorn
