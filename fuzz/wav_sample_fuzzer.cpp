// Any bytes as a user's sample (--sample TRACK=FILE). The first byte picks the track (low four
// bits) and whether the file is named .raw (bit 4); the rest is the file. The asset loader
// either fills the track's whole slot, or AssetError says why in one line and nothing is
// written.
#include <cstdint>
#include <string>
#include <vector>

#include "board/assets/asset_loader.h"
#include "board/assets/preset_layout.h"
#include "support/fuzz_input.h"

namespace {

constexpr const char *kTarget = "wav_sample";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static vorn::fuzz::InputFile sound("sample.wav"), raw("sample.raw");
    if (size == 0)
        return 0;
    const unsigned track = data[0] & 0xF;
    const bool as_raw = data[0] & 0x10;
    const uint8_t *file_data = data + 1;
    const size_t file_size = size - 1;
    vorn::AssetSet set;
    set.samples[track] = (as_raw ? raw : sound).write(file_data, file_size);

    const auto kept = vorn::fuzz::load_kept(set, kTarget, "a rejected sample was written");
    if (!kept)
        return 0;
    const std::vector<vorn::fuzz::AssetWrite> &writes = *kept;
    const vorn::assets::PresetSlot &slot = vorn::assets::kPresetSlots[track];
    if (slot.empty())
        vorn::fuzz::finding(kTarget, "a sample accepted for a track without a slot");
    if (writes.size() != 1 || writes[0].address != slot.address ||
        writes[0].bytes.size() != slot.length)
        vorn::fuzz::finding(kTarget, "an accepted sample not filling its track's slot exactly");
    if (as_raw && writes[0].bytes != std::vector<uint8_t>(file_data, file_data + file_size))
        vorn::fuzz::finding(kTarget, "raw frames not placed as they are in the file");
    return 0;
}
