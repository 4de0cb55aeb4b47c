/*
 * Finds the glyph table in a firmware image by its symbol and copies it out, so the Font holds its
 * own cells.
 */
#include "tools/assets/font.h"

#include <algorithm>
#include <string>

namespace vorn::assets {

Font Font::from_image(const ElfImage &image) {
    std::array<uint8_t, contract::kFontBytes> cells{};
    const ElfSymbol *symbol = image.find("font");
    if (!symbol)
        throw ImageError(image.path() + ": no symbol `font`");
    if (symbol->size != cells.size())
        throw ImageError(image.path() + ": `font` is " + std::to_string(symbol->size) +
                         " bytes, not " + std::to_string(cells.size()));
    // A symbol whose bytes do not lie wholly within what one segment stores matches nothing here
    // and ends in the throw after the loop.
    for (const ElfSegment &segment : image.segments()) {
        const uint64_t begin = segment.address, end = begin + segment.stored;
        if (symbol->value >= begin && uint64_t(symbol->value) + cells.size() <= end) {
            const auto from = segment.bytes.begin() + (symbol->value - segment.address);
            std::copy(from, from + cells.size(), cells.begin());
            return Font(cells);
        }
    }
    throw ImageError(image.path() + ": `font` is not stored in a loadable segment");
}

} // namespace vorn::assets
