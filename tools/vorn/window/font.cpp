/*
 * Reads the glyph cells from guest memory; without addresses or after a failed read found_ stays
 * false.
 */
#include "tools/vorn/window/font.h"

namespace vorn::window {

Font Font::from_board(FrontFace &board) {
    Font font;
    const contract::Addresses *vorn = board.firmware().addresses();
    if (!vorn || !board.read_guest(vorn->font, font.cells_.data(), uint32_t(font.cells_.size())))
        return font;
    font.found_ = true;
    return font;
}

} // namespace vorn::window
