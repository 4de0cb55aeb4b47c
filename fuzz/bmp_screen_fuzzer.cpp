// Any bytes as a user's screen (--screen NAME=FILE): the asset loader either places a BMP the
// firmware shows as drawn in the screen's slot (the file itself when it is in that form with
// the panel's grey ramp as palette, else a conversion), or AssetError says why in one line and
// nothing is written.
#include <cstdint>
#include <string>
#include <vector>

#include "board/assets/asset_loader.h"
#include "board/assets/preset_layout.h"
#include "support/fuzz_input.h"

namespace {

constexpr const char *kTarget = "bmp_screen";

uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What the firmware's copy needs of an accepted file, from the BMP layout: "BM", 4 bits,
// uncompressed, 320 x 240 bottom-up, and the 38400 pixel bytes inside the file.
bool shows_as_drawn(const uint8_t *b, size_t size) {
    if (size < 54 || b[0] != 'B' || b[1] != 'M')
        return false;
    const uint32_t offset = le32(b + 10), info = le32(b + 14);
    const auto width = int32_t(le32(b + 18)), height = int32_t(le32(b + 22));
    const unsigned bits = unsigned(b[28] | b[29] << 8);
    return info >= 40 && width == 320 && height == 240 && bits == 4 && le32(b + 30) == 0 &&
           offset >= 14 + uint64_t(info) && uint64_t(offset) + 320 * 240 / 2 <= size;
}

// The firmware's form with a palette of exactly the ramp: entry i grey 17 i, 16 entries.
bool own_form(const uint8_t *b, size_t size) {
    if (!shows_as_drawn(b, size))
        return false;
    const uint32_t info = le32(b + 14), colours = le32(b + 46);
    if ((colours != 0 && colours != 16) || 14 + uint64_t(info) + 64 > le32(b + 10))
        return false;
    for (unsigned i = 0; i < 16; ++i) {
        const uint8_t *entry = b + 14 + info + 4 * i;
        if (entry[0] != 17 * i || entry[1] != 17 * i || entry[2] != 17 * i)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static vorn::fuzz::InputFile file("screen.bmp");
    const unsigned screen = size % vorn::assets::kScreens;
    vorn::AssetSet set;
    set.screens[screen] = file.write(data, size);

    const auto kept = vorn::fuzz::load_kept(set, kTarget, "a rejected screen was written");
    if (!kept)
        return 0;
    const std::vector<vorn::fuzz::AssetWrite> &writes = *kept;
    if (writes.size() != 1 || writes[0].address != vorn::assets::kScreenAddresses[screen])
        vorn::fuzz::finding(kTarget, "an accepted screen not placed in its slot");
    const std::vector<uint8_t> &placed = writes[0].bytes;
    if (!shows_as_drawn(placed.data(), placed.size()) ||
        placed.size() > vorn::assets::kScreenSlotSize)
        vorn::fuzz::finding(kTarget, "a screen placed that the firmware cannot show");
    if (own_form(data, size) && size <= vorn::assets::kScreenSlotSize &&
        placed != std::vector<uint8_t>(data, data + size))
        vorn::fuzz::finding(kTarget, "a screen in the firmware's own form not placed as it is");
    return 0;
}
