#include "board/devices/segment_display.h"

#include "board/state/state_stream.h"

namespace vorn {

void SegmentDisplay::reset() {
    latch_ = 0xFF;
    history_.clear();
}

uint32_t SegmentDisplay::read(uint32_t, unsigned) {
    log_.once("segs: read of the write-only 8-segment latch");
    return 0xFF;
}

void SegmentDisplay::write(uint32_t, uint32_t value, unsigned) {
    const uint8_t segments = uint8_t(value);
    if (segments == latch_)
        return;
    latch_ = segments;
    history_.push_back({scheduler_.now(), segments});
    latched.send(segments);
}

void SegmentDisplay::save_state(StateWriter &out) const {
    out.u8(latch_);
    out.u32(uint32_t(history_.size()));
    for (const SegmentChange &c : history_) {
        out.u64(c.cycle);
        out.u8(c.segments);
    }
}

void SegmentDisplay::load_state(StateReader &in) {
    latch_ = in.u8();
    history_.resize(in.count(9));
    for (SegmentChange &c : history_) {
        c.cycle = in.u64();
        c.segments = in.u8();
    }
}

} // namespace vorn
