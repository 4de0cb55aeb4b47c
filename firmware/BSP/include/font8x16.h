#ifndef FONT8X16_H
#define FONT8X16_H

// The screen font: 256 cells of 8 x 16 pixels. The glyph of code c is font[16 * c] to
// font[16 * c + 15], one byte per pixel row from the top, bit 7 the leftmost column and a set
// bit ink. Codes without a glyph are all zeros and draw an empty cell.

#include "common_types.h"

extern "C" const uint8 font[4096];

#endif
