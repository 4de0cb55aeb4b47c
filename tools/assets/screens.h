// The four full-screen pictures the firmware shows (start, instructions, menu, recording),
// drawn on a 320 x 240 canvas of palette indices: 0 black ink, 15 white paper, greys
// between, as the BMP's palette has them (the firmware shows index v as panel level 15 - v).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "board/assets/preset_layout.h"
#include "tools/assets/font.h"

namespace vorn::assets {

constexpr uint8_t kBlack = 0, kWhite = 15;

class Canvas {
  public:
    Canvas(unsigned width, unsigned height, uint8_t paper);

    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    const std::vector<uint8_t> &pixels() const { return pixels_; }
    uint8_t at(int x, int y) const;

    // Everything clips at the edges.
    void set(int x, int y, uint8_t v);
    void fill(int x, int y, int w, int h, uint8_t v);
    void frame(int x, int y, int w, int h, uint8_t v, int thickness = 1);
    void disc(int cx, int cy, int r, uint8_t v);
    void ring(int cx, int cy, int r, int thickness, uint8_t v);

    // UTF-8 text in the font, each pixel a scale x scale block, ink only (the paper shows
    // through). The font has ASCII and n-tilde; accented vowels get their accent drawn over the
    // plain letter.
    void text(int x, int y, std::string_view utf8, uint8_t ink, const Font &font,
              unsigned scale = 1);
    void text_centred(int y, std::string_view utf8, uint8_t ink, const Font &font,
                      unsigned scale = 1);
    static int text_width(std::string_view utf8, unsigned scale = 1);

  private:
    unsigned width_, height_;
    std::vector<uint8_t> pixels_;
};

Canvas draw_screen(Screen screen, const Font &font);

} // namespace vorn::assets
