/*
 * Paints into one row-major buffer of opaque 32-bit pixels that starts out black. Outlines, discs
 * and enlarged text are built from fill and rely on its limits at the canvas edges, while text at
 * scale 1 and the panel write pixels directly after checks of their own. Nothing is blended: a
 * later call overwrites an earlier one, so callers draw from back to front.
 */
#include "tools/vorn/window/canvas.h"

#include <algorithm>
#include <array>

namespace vorn::window {

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(size_t(width) * height, rgb(0, 0, 0)) {}

void Canvas::fill(const Rect &r, uint32_t colour) {
    // The rectangle is cut to the canvas: x = -3 with w = 10 paints columns 0 to 6. The ends x1
    // and y1 are exclusive.
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, width_), y1 = std::min(r.y + r.h, height_);
    for (int y = y0; y < y1; ++y)
        std::fill(pixels_.begin() + size_t(y) * width_ + x0,
                  pixels_.begin() + size_t(y) * width_ + x1, colour);
}

// Four strips, each t pixels thick, lie inside r. They overlap at the corners, which does no harm
// with an opaque colour.
void Canvas::outline(const Rect &r, uint32_t colour, int t) {
    fill({r.x, r.y, r.w, t}, colour);
    fill({r.x, r.y + r.h - t, r.w, t}, colour);
    fill({r.x, r.y, t, r.h}, colour);
    fill({r.x + r.w - t, r.y, t, r.h}, colour);
}

void Canvas::disc(int cx, int cy, int r, uint32_t colour) {
    for (int dy = -r; dy <= r; ++dy) {
        // Finds the largest half with half² + dy² <= r². For r = 3 the rows from dy = 0 to 3 are
        // 7, 5, 5 and 1 pixels wide.
        int half = 0;
        while ((half + 1) * (half + 1) + dy * dy <= r * r)
            ++half;
        fill({cx - half, cy + dy, 2 * half + 1, 1}, colour);
    }
}

void Canvas::text(const Font &font, int x, int y, std::string_view s, uint32_t colour, int scale) {
    for (size_t i = 0; i < s.size(); ++i) {
        const uint8_t c = uint8_t(s[i]);
        const int gx = x + int(i * Font::kWidth) * scale;
        for (unsigned row = 0; row < Font::kHeight; ++row) {
            const int py = y + int(row) * scale;
            for (unsigned col = 0; col < Font::kWidth; ++col) {
                if (!font.ink(c, col, row))
                    continue;
                const int px = gx + int(col) * scale;
                // This branch stores the pixel without going through fill, so it needs the bounds
                // test itself.
                if (scale == 1) {
                    if (px >= 0 && py >= 0 && px < width_ && py < height_)
                        pixels_[size_t(py) * width_ + px] = colour;
                } else {
                    fill({px, py, scale, scale}, colour);
                }
            }
        }
    }
}

void Canvas::panel(const Panel &panel, int x, int y, int scale) {
    std::array<uint32_t, 16> grey;
    for (uint8_t level = 0; level < 16; ++level) {
        const auto c = Panel::rgb(level);
        grey[level] = rgb(c[0], c[1], c[2]);
    }
    const auto off = Panel::off_rgb();
    const uint32_t dark = rgb(off[0], off[1], off[2]);
    const int w = int(panel.width()) * scale, h = int(panel.height()) * scale;
    // The loops below write through raw pointers with no test per pixel, so a panel that does not
    // fit whole is not drawn at all.
    if (x < 0 || y < 0 || x + w > width_ || y + h > height_)
        return; // the layout always has room for the panel
    const std::vector<uint8_t> &levels = panel.levels();
    for (unsigned py = 0; py < panel.height(); ++py) {
        // One row of panel pixels scaled across, then copied down.
        uint32_t *row = pixels_.data() + size_t(y + int(py) * scale) * width_ + x;
        const uint8_t *source = levels.data() + size_t(py) * panel.width();
        for (unsigned px = 0; px < panel.width(); ++px) {
            // The mask keeps the index inside the 16 entries of grey.
            const uint32_t c = panel.lit() ? grey[source[px] & 15] : dark;
            std::fill(row + px * scale, row + (px + 1) * scale, c);
        }
        for (int k = 1; k < scale; ++k)
            std::copy(row, row + w, row + size_t(k) * width_);
    }
}

} // namespace vorn::window
