// The window's picture as the host draws it: 32-bit pixels (0xAARRGGBB) in rows, with the
// few shapes the board's drawing needs. Everything is clipped to the canvas.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "board/devices/panel.h"
#include "tools/vorn/window/font.h"

namespace vorn::window {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

constexpr uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) {
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

class Canvas {
  public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint32_t> &pixels() const { return pixels_; }
    uint32_t at(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }

    void fill(const Rect &r, uint32_t colour);
    // A border `thickness` pixels wide inside r.
    void outline(const Rect &r, uint32_t colour, int thickness = 1);
    // A filled circle of radius r around (cx, cy).
    void disc(int cx, int cy, int r, uint32_t colour);
    // Text in the font from (x, y), each font pixel a scale x scale block; ink only.
    void text(const Font &font, int x, int y, std::string_view s, uint32_t colour, int scale = 1);
    static int text_width(std::string_view s, int scale = 1) {
        return int(s.size() * Font::kWidth) * scale;
    }
    // The panel as it shows now, each pixel a scale x scale block (dark: the unpowered glass).
    void panel(const Panel &panel, int x, int y, int scale);

  private:
    int width_, height_;
    std::vector<uint32_t> pixels_;
};

} // namespace vorn::window
