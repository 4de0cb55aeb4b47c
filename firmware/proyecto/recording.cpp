// Recording buffers. The free SDRAM between the image and the first bitmap has room for
// about three, so fifteen are reserved by the linker in the other free regions (3 below the
// image, 5 after the bitmaps, 7 after the preset samples) and the sixteenth comes from
// getmem. Each track keeps the buffer it first got.
#include "recording.h"

#include "sequencer.h"
#include "system.h"

namespace {

typedef int16 buffer_t[RECORDING_SAMPLES];

__attribute__((section(".recording.below"))) buffer_t below_image[3];
__attribute__((section(".recording.bitmaps"))) buffer_t after_bitmaps[5];
__attribute__((section(".recording.samples"))) buffer_t after_samples[7];

constexpr uint32 kReserved = 3 + 5 + 7;

int16 *track_buffer[NUM_TRACKS];
uint32 handed_out = 0;

int16 *reserved(uint32 i) {
    if (i < 3)
        return below_image[i];
    if (i < 8)
        return after_bitmaps[i - 3];
    return after_samples[i - 8];
}

} // namespace

extern "C" int16 *recording_buffer(uint8 track) {
    if (!track_buffer[track]) {
        track_buffer[track] = handed_out < kReserved
                                  ? reserved(handed_out)
                                  : (int16 *)getmem(RECORDING_SAMPLES * sizeof(int16));
        ++handed_out;
    }
    return track_buffer[track];
}
