// The firmware's own screen font, read out of its image, so the screens are drawn in the very
// glyphs the firmware writes with: 256 cells of 8 x 16 pixels, one byte per row from the
// top, bit 7 the leftmost column.
#pragma once

#include <array>
#include <cstdint>

#include "board/firmware_contract.h"

namespace vorn::assets {

class Font {
  public:
    static constexpr unsigned kWidth = 8, kHeight = 16;

    // From the image's `font` symbol, of the contract's size. Throws ImageError naming the file
    // when the symbol is missing, of another size or not stored in a loadable segment.
    static Font from_image(const ElfImage &image);
    explicit Font(const std::array<uint8_t, contract::kFontBytes> &cells) : cells_(cells) {}

    bool ink(uint8_t c, unsigned x, unsigned y) const {
        return (cells_[16u * c + y] >> (7 - x)) & 1;
    }

  private:
    std::array<uint8_t, contract::kFontBytes> cells_;
};

} // namespace vorn::assets
