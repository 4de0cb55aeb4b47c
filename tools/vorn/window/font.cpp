#include "tools/vorn/window/font.h"

namespace vorn::window {

Font Font::from_board(Board &board) {
    Font font;
    if (!board.has_symbol("font"))
        return font;
    board.memory().read(board.symbol("font"), font.cells_.data(), uint32_t(font.cells_.size()));
    font.found_ = true;
    return font;
}

} // namespace vorn::window
