// Pictures as the 4-bit BMP files the firmware copies to its frame buffer: a 40-byte info
// header, sixteen greys from black (index 0) to white (index 15), pixel data at byte 118,
// rows bottom-up, two pixels a byte with the left one in the high nibble.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::assets {

// `pixels` holds width x height palette indices 0..15, row after row from the top; the
// width must be a multiple of 8, so rows need no padding.
std::vector<uint8_t> encode_bmp4(const std::vector<uint8_t> &pixels, unsigned width,
                                 unsigned height);

// Throws std::runtime_error naming the file when it cannot be written.
void write_file(const std::string &path, const std::vector<uint8_t> &bytes);

} // namespace vorn::assets
