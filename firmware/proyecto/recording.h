#ifndef RECORDING_H
#define RECORDING_H

#include "common_types.h"

// Frames of one 5-second recording: 80000 stereo frames, 160000 samples, 320000 bytes.
#define RECORDING_SAMPLES 160000

#ifdef __cplusplus
extern "C" {
#endif

// The track's own recording buffer: given the first time the track is recorded and the same
// one every time after.
int16 *recording_buffer(uint8 track);

#ifdef __cplusplus
}
#endif

#endif
