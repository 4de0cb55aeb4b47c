// Puts the screens and preset samples into SDRAM before the firmware starts, from the
// generated asset directory or from the user's own files.
//
// Screens are whole BMP files in the one form the firmware's copy shows as drawn; any other
// 320x240 BMP or PNG is converted to it by luminance (screen_picture.h). Samples are raw
// frames of exactly the slot's length, or any sound file, which is converted to 16000 frames
// a second, 16-bit stereo, and cut or padded with silence to the slot. Every file is read and
// checked before anything is written, so a bad one leaves memory as it was.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "board/assets/preset_layout.h"

namespace vorn {

class MemoryMap;

// One line naming the file and what is wrong with it.
class AssetError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Paths; an empty one leaves its slot alone.
struct AssetSet {
    std::array<std::string, assets::kScreens> screens; // in the order of assets::Screen
    std::array<std::string, assets::kTracks> samples;  // by track
};

// The generator's files in `dir`: screens/<name>.bmp and samples/trackNN.raw for the
// thirteen tracks that have a slot. The files are not checked here.
AssetSet default_assets(const std::string &dir);

// Host-side writes into SDRAM, whatever the firmware's permissions.
using AssetWriter = std::function<void(uint32_t address, const void *data, uint32_t size)>;

// Throws AssetError for the first file that cannot be used, before writing anything.
void load_assets(const AssetSet &set, const AssetWriter &write);
void load_assets(MemoryMap &memory, const AssetSet &set);

} // namespace vorn
