// 8-bit RGB PNG files, for the window's screenshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::window {

// `rgb` holds height rows of width pixels, 3 bytes each. Throws std::runtime_error naming
// the path and the reason when the file cannot be written.
void write_rgb_png(const std::string &path, unsigned width, unsigned height,
                   const std::vector<uint8_t> &rgb);

} // namespace vorn::window
