// A user's picture for one of the firmware's screens. The firmware copies a 4-bit BMP's
// palette indices to the panel and ignores its palette, so a picture is turned into that form
// by luminance: black the panel's darkest level, white its lightest. A 4-bit BMP whose palette
// already is the panel's grey ramp is the firmware's own format and is kept byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/core/user_file.h"

namespace vorn::assets {

// A screen's file, read whole. A 320x240 picture's pixels take under 1 MB even as a PNG
// stored unpacked at 16-bit RGBA, or a 32-bit BMP; the rest is room for colour profiles, text,
// and a BMP's pixels starting further on.
inline constexpr FileLimit kScreenFile{"a screen picture", uint64_t(16) << 20};

// Index 0..15 of the panel's grey ramp (0 black, 15 white, as the firmware's BMPs store it)
// for a colour, by its luminance.
uint8_t ramp_index(uint8_t red, uint8_t green, uint8_t blue);

// `bytes` (a BMP or PNG file read from `path`) as a BMP the firmware shows as drawn, at most
// `slot_size` bytes. Throws AssetError naming `path` for a file it cannot use.
std::vector<uint8_t> screen_bitmap(const std::string &path, std::vector<uint8_t> bytes,
                                   uint32_t slot_size);

} // namespace vorn::assets
