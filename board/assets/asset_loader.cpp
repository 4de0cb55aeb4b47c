/*
 * Turns picture and sample files into the bytes the firmware expects and places them in the
 * board's memory. Loading has two passes: every file is read, checked and converted into a list
 * first, and only then is the list written out. A file that fails therefore throws before the
 * first write, and memory is left as it was.
 */
#include "board/assets/asset_loader.h"
#include "board/assets/screen_picture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "board/audio/audio_error.h"
#include "board/audio/wav_source.h"
#include "board/core/memory_map.h"
#include "board/core/user_file.h"

namespace vorn {

namespace {

using assets::kPresetSlots;

struct Placement {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

// Rethrows the reader's error as AssetError, so that callers of the loader have one type to catch
// for it.
std::vector<uint8_t> read_file(const std::string &path, const FileLimit &limit) {
    try {
        return read_user_file(path, limit);
    } catch (const UserFileError &e) {
        throw AssetError(e.what());
    }
}

// The firmware reads nothing but the pixel-data offset and copies 38400 bytes from there as
// 320 x 240 at 4 bits, bottom-up, palette indices as grey levels; pictures in any other form
// are converted to that one.
std::vector<uint8_t> checked_screen(const std::string &path) {
    return assets::screen_bitmap(path, read_file(path, assets::kScreenFile),
                                 assets::kScreenSlotSize);
}

// A dot before the last slash belongs to a directory: `kit.raw/kick` has no extension, while
// `KICK.RAW` counts as raw.
bool is_raw(const std::string &path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = path.substr(dot);
    // The cast matters: `tolower` is undefined for a negative char, which a non-ASCII byte in a
    // path can be.
    for (char &c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".raw";
}

// A .raw file is taken byte for byte and has to fill the slot exactly; any other goes through the
// audio reader and is fitted to the slot's length. `track` must be a valid index into the slot
// table.
std::vector<uint8_t> checked_sample(const std::string &path, unsigned track) {
    const assets::PresetSlot &slot = kPresetSlots[track];
    if (slot.empty())
        throw AssetError(path + ": track " + std::to_string(track) +
                         " has no sample slot (tracks 3, 7 and 11 are empty)");
    if (is_raw(path)) {
        const std::string kind = "a raw sample of track " + std::to_string(track);
        std::vector<uint8_t> b = read_file(path, FileLimit{kind.c_str(), slot.length});
        if (b.size() != slot.length)
            throw AssetError(path + ": " + std::to_string(b.size()) + " bytes; track " +
                             std::to_string(track) + " takes exactly " +
                             std::to_string(slot.length) + " (" + std::to_string(slot.frames()) +
                             " frames of 4 bytes)");
        return b;
    }
    std::vector<int16_t> samples;
    try {
        samples = load_frames(path, assets::kSampleRate, slot.frames());
    } catch (const AudioFileError &e) {
        throw AssetError(e.what());
    }
    // Cut or padded with silence to the slot; the frames go out little-endian.
    samples.resize(size_t(slot.frames()) * 2, 0);
    std::vector<uint8_t> b(slot.length);
    // Two samples a frame and two bytes a sample fill the slot's 4 bytes a frame. A sample of -2
    // is 0xFFFE and goes out as FE FF.
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto u = uint16_t(samples[i]);
        b[2 * i] = uint8_t(u);
        b[2 * i + 1] = uint8_t(u >> 8);
    }
    return b;
}

} // namespace

// Only builds paths and opens no file. A track without a slot keeps an empty path, which
// `load_assets` skips; track 5 gets `/samples/track05.raw` under `dir`.
AssetSet default_assets(const std::string &dir) {
    AssetSet set;
    for (unsigned s = 0; s < assets::kScreens; ++s)
        set.screens[s] = dir + "/screens/" + std::string(assets::kScreenNames[s]) + ".bmp";
    for (unsigned t = 0; t < assets::kTracks; ++t) {
        if (kPresetSlots[t].empty())
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "/samples/track%02u.raw", t);
        set.samples[t] = dir + name;
    }
    return set;
}

void load_assets(const AssetSet &set, const AssetWriter &write) {
    std::vector<Placement> placements;
    for (unsigned s = 0; s < assets::kScreens; ++s)
        if (!set.screens[s].empty())
            placements.push_back({assets::kScreenAddresses[s], checked_screen(set.screens[s])});
    for (unsigned t = 0; t < assets::kTracks; ++t)
        if (!set.samples[t].empty())
            placements.push_back({kPresetSlots[t].address, checked_sample(set.samples[t], t)});
    for (const Placement &p : placements)
        write(p.address, p.bytes.data(), uint32_t(p.bytes.size()));
}

void load_assets(MemoryMap &memory, const AssetSet &set) {
    load_assets(set, [&memory](uint32_t address, const void *data, uint32_t size) {
        memory.write(address, data, size);
    });
}

} // namespace vorn
