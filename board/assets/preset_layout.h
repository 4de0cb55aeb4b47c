// Where the firmware expects its assets in SDRAM: the preset sample of each track (the track
// table stored in the image points at these slots) and the four full-screen bitmaps, with the
// frame format the tick reads.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vorn::assets {

constexpr unsigned kTracks = 16;

// The tick plays one frame of two little-endian int16 samples per tick and mixes channel 0
// only; the codec gets that mix on both channels, so the presets carry the same on both.
constexpr unsigned kSampleRate = 16000; // frames a second
constexpr unsigned kFrameBytes = 4;

struct PresetSlot {
    uint32_t address;      // first byte of the sample; 0 for an empty track
    uint32_t length;       // bytes, a whole number of frames
    std::string_view name; // the sound the generator puts there
    constexpr bool empty() const { return address == 0; }
    constexpr uint32_t frames() const { return length / kFrameBytes; }
};

// Thirteen slots 128 KB apart from 0x0C400000; tracks 3, 7 and 11 have none.
inline constexpr std::array<PresetSlot, kTracks> kPresetSlots = {{
    /*  0 */ {0x0C400000, 59280, "low tom"},
    /*  1 */ {0x0C420000, 61308, "bass"},
    /*  2 */ {0x0C440000, 62672, "chord stab"},
    /*  3 */ {0, 0, ""},
    /*  4 */ {0x0C460000, 68216, "congas"},
    /*  5 */ {0x0C480000, 68032, "cowbell"},
    /*  6 */ {0x0C4A0000, 65896, "high tom"},
    /*  7 */ {0, 0, ""},
    /*  8 */ {0x0C4C0000, 70448, "crash"},
    /*  9 */ {0x0C4E0000, 4920, "closed hat"},
    /* 10 */ {0x0C500000, 34892, "open hat"},
    /* 11 */ {0, 0, ""},
    /* 12 */ {0x0C520000, 18248, "kick"},
    /* 13 */ {0x0C540000, 10144, "clap"},
    /* 14 */ {0x0C560000, 17460, "snare"},
    /* 15 */ {0x0C580000, 342276, "phrase"},
}};

constexpr bool slots_laid_out() {
    uint32_t next = 0x0C400000;
    for (const PresetSlot &slot : kPresetSlots) {
        if (slot.empty())
            continue;
        if (slot.address != next || slot.length % kFrameBytes != 0)
            return false;
        next += 0x20000;
    }
    return true;
}
static_assert(slots_laid_out(), "slots 128 KB apart from 0x0C400000, whole frames");

// The full-screen bitmaps, whole BMP files, each in a 64 KB slot.
enum class Screen : unsigned { Inicio, Menu, Instrucciones, Grabando };
constexpr unsigned kScreens = 4;
constexpr uint32_t kScreenSlotSize = 0x10000;
inline constexpr std::array<uint32_t, kScreens> kScreenAddresses = {0x0C210000, 0x0C220000,
                                                                    0x0C230000, 0x0C240000};
// File names (without ".bmp") in an asset directory, in the order of Screen.
inline constexpr std::array<std::string_view, kScreens> kScreenNames = {
    "inicio", "menu", "instrucciones", "grabando"};

// The bitmap format the firmware copies: 320 x 240, 4 bits per pixel, rows bottom-up.
constexpr unsigned kScreenWidth = 320, kScreenHeight = 240;
constexpr uint32_t kScreenRowBytes = kScreenWidth / 2;
constexpr uint32_t kScreenPixelBytes = kScreenRowBytes * kScreenHeight; // 38400

constexpr uint32_t screen_address(Screen s) {
    return kScreenAddresses[unsigned(s)];
}

} // namespace vorn::assets
