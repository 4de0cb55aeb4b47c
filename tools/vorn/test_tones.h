// Stand-in sounds for the preset sample slots until the preset kit is generated: each
// non-empty preset slot gets a short decaying tone of its own pitch, so that the pattern
// can be heard. Written as raw frames (16-bit stereo, 16000 frames a second).
#pragma once

#include "board/board.h"

namespace vorn {

void place_test_tones(Board &board);

} // namespace vorn
