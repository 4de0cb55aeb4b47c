/*
 * Copies the glyph cells out of board memory once; without contract addresses they stay zero and
 * text leaves no ink.
 */
#include "tools/vorn/window/font.h"

namespace vorn::window {

Font Font::from_board(Board &board) {
    Font font;
    const contract::Addresses *vorn = board.firmware().addresses();
    if (!vorn)
        return font;
    board.memory().read(vorn->font, font.cells_.data(), uint32_t(font.cells_.size()));
    font.found_ = true;
    return font;
}

} // namespace vorn::window
