// Recording buffers, handed out in the order of the free memory: first the free SDRAM between
// the image and the first bitmap (getmem, room for three; the link checks it), then the
// gaps after the bitmaps (five) and after the preset samples (seven), reserved by the link,
// and last one right below the image, memory the map does not declare free. Each track keeps
// the buffer it first got.
#include "recording.h"

#include "sequencer.h"
#include "system.h"

namespace {

typedef int16 buffer_t[RECORDING_SAMPLES];

constexpr uint32 kFromHeap = 3, kAfterBitmaps = 5, kAfterSamples = 7, kBelowImage = 1;
static_assert(kFromHeap + kAfterBitmaps + kAfterSamples + kBelowImage == NUM_TRACKS,
              "one buffer for every track");

__attribute__((section(".recording.bitmaps"))) buffer_t after_bitmaps[kAfterBitmaps];
__attribute__((section(".recording.samples"))) buffer_t after_samples[kAfterSamples];
__attribute__((section(".recording.below"))) buffer_t below_image[kBelowImage];

int16 *track_buffer[NUM_TRACKS];
uint32 handed_out = 0;

int16 *next_buffer(void) {
    uint32 i = handed_out++;
    if (i < kFromHeap)
        return (int16 *)getmem(sizeof(buffer_t));
    i -= kFromHeap;
    if (i < kAfterBitmaps)
        return after_bitmaps[i];
    i -= kAfterBitmaps;
    if (i < kAfterSamples)
        return after_samples[i];
    return below_image[i - kAfterSamples];
}

} // namespace

extern "C" int16 *recording_buffer(uint8 track) {
    if (!track_buffer[track])
        track_buffer[track] = next_buffer();
    return track_buffer[track];
}
