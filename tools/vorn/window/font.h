// The firmware's own 8x16 screen font, read from the loaded image, for the window's text:
// 256 cells, one byte per row from the top, bit 7 the leftmost column.
#pragma once

#include <array>
#include <cstdint>

#include "board/front_face.h"

namespace vorn::window {

class Font {
  public:
    static constexpr unsigned kWidth = 8, kHeight = 16;

    // From the image's `font` symbol (through the firmware contract); an image that is not
    // Vorn's gives blank glyphs (found() false), so the window still works without its text.
    static Font from_board(FrontFace &board);

    bool found() const { return found_; }
    bool ink(uint8_t c, unsigned x, unsigned y) const {
        return (cells_[16u * c + y] >> (7 - x)) & 1;
    }

  private:
    std::array<uint8_t, contract::kFontBytes> cells_{};
    bool found_ = false;
};

} // namespace vorn::window
