#ifndef IIS_H
#define IIS_H

#include "common_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// One stereo frame through the IIS FIFOs, channel 0 first; both block while the
// interface cannot take or give a whole frame.
void iis_putSample(int16 ch0, int16 ch1);
void iis_getSample(int16 *ch0, int16 *ch1);

#ifdef __cplusplus
}
#endif

#endif
