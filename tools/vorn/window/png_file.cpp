/*
 * Checks the buffer's size, then hands it to libpng's simplified API and turns a failure into an
 * exception.
 */
#include "tools/vorn/window/png_file.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace vorn::window {

void write_rgb_png(const std::string &path, unsigned width, unsigned height,
                   const std::vector<uint8_t> &rgb) {
    // libpng gets no buffer length, so a short buffer must be refused here; 2 x 2 pixels need 12
    // bytes.
    if (rgb.size() != size_t(width) * height * 3)
        throw std::runtime_error("cannot write PNG '" + path + "': " + std::to_string(rgb.size()) +
                                 " bytes for " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels");
    png_image png;
    // The simplified API requires a zeroed structure with its version set before use.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGB;
    const int ok =
        png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), png_int_32(width * 3), nullptr);
    const std::string message = png.message;
    png_image_free(&png);
    if (!ok)
        throw std::runtime_error("cannot write PNG '" + path +
                                 "': " + (message.empty() ? "libpng failed" : message));
}

} // namespace vorn::window
