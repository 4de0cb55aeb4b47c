#ifndef FIX_TYPES_H
#define FIX_TYPES_H

#include "common_types.h"

// Audio samples are signed 16-bit; mixes accumulate in 32 bits.
typedef int16 fix16;
typedef int32 fix32;

#endif
