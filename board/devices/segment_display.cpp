#include "board/devices/segment_display.h"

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
    if (on_change)
        on_change(segments);
}

} // namespace vorn
