/*
 * Holds the current picture as one level per pixel, row after row, and renders it to RGB on
 * demand. Both show() overloads replace the whole picture and set lit_, while dark() zeroes the
 * levels and clears lit_; write_png() then uses lit_ to choose between rgb() of the stored levels
 * and off_rgb(). The level vector gets its size in the constructor, and pixel (x, y) sits at index
 * y * width_ + x.
 */
#include "board/devices/panel.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vorn {

namespace {

// The ends of the grey scale: the light green-grey background of an STN panel and its
// blue-black ink. Levels in between are evenly spaced per component.
constexpr std::array<uint8_t, 3> kLight = {0xC8, 0xD4, 0xBC};
constexpr std::array<uint8_t, 3> kInk = {0x1C, 0x24, 0x30};

// Screenshots larger than this are refused rather than allocated.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 30;

} // namespace

Panel::Panel(unsigned width, unsigned height)
    : width_(width), height_(height), levels_(size_t(width) * height, 0) {}

void Panel::show(const std::vector<uint8_t> &grey) {
    // The size is checked before anything is stored, so a refused frame leaves the old picture and
    // lit_ as they were.
    if (grey.size() != levels_.size())
        throw std::invalid_argument("panel: a frame of " + std::to_string(grey.size()) +
                                    " pixels for a panel of " + std::to_string(levels_.size()));
    for (size_t i = 0; i < grey.size(); ++i)
        levels_[i] = grey[i] & 0xF;
    lit_ = true;
}

void Panel::show(const std::vector<uint8_t> &grey, unsigned frame_width, unsigned frame_height) {
    if (grey.size() != size_t(frame_width) * frame_height)
        throw std::invalid_argument("panel: a frame of " + std::to_string(grey.size()) +
                                    " pixels is not " + std::to_string(frame_width) + " x " +
                                    std::to_string(frame_height));
    if (frame_width == width_ && frame_height == height_) {
        show(grey);
        return;
    }
    // Needed for a frame smaller than the panel: with 160 x 120 shown on 320 x 240, columns 160 to
    // 319 and rows 120 to 239 would otherwise keep the previous picture.
    std::fill(levels_.begin(), levels_.end(), 0);
    const unsigned w = std::min(width_, frame_width), h = std::min(height_, frame_height);
    // The two sides have different strides: the first pixel of row 1 in a 640-wide frame is read
    // from index 640 and stored at index 320 of a 320-wide panel.
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            levels_[size_t(y) * width_ + x] = grey[size_t(y) * frame_width + x] & 0xF;
    lit_ = true;
}

void Panel::dark() {
    std::fill(levels_.begin(), levels_.end(), 0);
    lit_ = false;
}

uint8_t Panel::pixel(unsigned x, unsigned y) const {
    if (x >= width_ || y >= height_)
        throw std::out_of_range("panel: pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside the panel");
    return levels_[size_t(y) * width_ + x];
}

std::array<uint8_t, 3> Panel::rgb(uint8_t level) {
    const unsigned l = level & 0xF;
    std::array<uint8_t, 3> c;
    // Weighted mean of the two end colours; adding 7 before dividing by 15 rounds to nearest.
    // Level 8 in red: (200 * 7 + 28 * 8 + 7) / 15 = 108.
    for (unsigned i = 0; i < 3; ++i)
        c[i] = uint8_t((kLight[i] * (15 - l) + kInk[i] * l + 7) / 15);
    return c;
}

void Panel::write_png(const std::string &path, unsigned scale) const {
    const auto fail = [&](const std::string &reason) {
        return std::runtime_error("cannot write PNG '" + path + "': " + reason);
    };
    if (scale == 0)
        throw fail("scale must be at least 1");
    const uint64_t out_w = uint64_t(width_) * scale, out_h = uint64_t(height_) * scale;
    // The limit counts bytes, three per pixel: on a 320 x 240 panel, scale 68 needs 1,065,369,600
    // and passes, while scale 69 is refused.
    if (out_w * out_h * 3 > kMaxImageBytes)
        throw fail("image of " + std::to_string(out_w) + " x " + std::to_string(out_h) +
                   " pixels is too large");

    std::vector<uint8_t> image(out_w * out_h * 3);
    for (unsigned y = 0; y < height_; ++y) {
        uint8_t *row = image.data() + uint64_t(y) * scale * out_w * 3;
        for (unsigned x = 0; x < width_; ++x) {
            const auto c = lit_ ? rgb(levels_[size_t(y) * width_ + x]) : off_rgb();
            for (unsigned k = 0; k < scale; ++k)
                std::memcpy(row + (uint64_t(x) * scale + k) * 3, c.data(), 3);
        }
        // Each panel row is expanded once into its first output row, then copied to the scale - 1
        // rows below it; at scale 1 nothing is copied.
        for (unsigned k = 1; k < scale; ++k)
            std::memcpy(row + k * out_w * 3, row, out_w * 3);
    }

    png_image png;
    // libpng's simplified API wants the opaque pointer null and the version set before the first
    // call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(out_w);
    png.height = png_uint_32(out_h);
    png.format = PNG_FORMAT_RGB;
    // Speed over size: a run may take many shots, and the panel's few greys compress well anyway.
    png.flags = PNG_IMAGE_FLAG_FAST;
    // The rows are packed without padding, so the stride is exactly three components per pixel.
    const int ok = png_image_write_to_file(&png, path.c_str(), 0, image.data(),
                                           png_int_32(out_w * 3), nullptr);
    const std::string message = png.message;
    png_image_free(&png);
    // Thrown only after the image has been freed, with the text copied out beforehand.
    if (!ok)
        throw fail(message.empty() ? "libpng failed" : message);
}

void Panel::state(StateFields &s) {
    s.field("lit", lit_);
    s.constant("picture size", uint32_t(levels_.size()), "panel: a picture of another size");
    s.array("levels", levels_);
}

} // namespace vorn
