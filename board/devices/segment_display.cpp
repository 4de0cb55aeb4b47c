/*
 * Keeps the byte last written to the display and a timed list of its changes. A write equal to
 * latch_ is dropped, so writing 0xFF straight after a reset leaves no history entry.
 */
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
    // Sent last, so a listener already finds the new byte in latch() and history().
    latched.send(segments);
}

void SegmentDisplay::state(StateFields &s) {
    s.field("latch", latch_);
    s.sequence("history", history_, 9);
}

void SegmentDisplay::save_state(StateWriter &out) const {
    save_state_of(out, *this);
}

void SegmentDisplay::load_state(StateReader &in) {
    load_state_of(in, "8-segment latch", *this);
}

} // namespace vorn
