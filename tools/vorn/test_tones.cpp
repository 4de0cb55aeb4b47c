#include "tools/vorn/test_tones.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vorn {

namespace {

struct Slot {
    uint32_t address, bytes;
    double pitch_hz;
};

// The preset slots of the track table: addresses and lengths the firmware expects.
constexpr Slot kSlots[] = {
    {0x0c400000, 59280, 55},     {0x0c420000, 61308, 110},   {0x0c440000, 62672, 82.4},
    {0x0c460000, 68216, 220},    {0x0c480000, 68032, 261.6}, {0x0c4a0000, 65896, 329.6},
    {0x0c4c0000, 70448, 392},    {0x0c4e0000, 4920, 1760},   {0x0c500000, 34892, 880},
    {0x0c520000, 18248, 1318.5}, {0x0c540000, 10144, 659.3}, {0x0c560000, 17460, 493.9},
    {0x0c580000, 342276, 146.8},
};

} // namespace

void place_test_tones(Board &board) {
    constexpr double kRate = 16000.0;
    for (const Slot &slot : kSlots) {
        const uint32_t frames = slot.bytes / 4;
        std::vector<int16_t> samples(2 * frames);
        for (uint32_t i = 0; i < frames; ++i) {
            const double t = i / kRate;
            const double envelope = std::exp(-t * 12.0);
            const auto v = int16_t(20000.0 * envelope * std::sin(2 * M_PI * slot.pitch_hz * t));
            samples[2 * i] = v;
            samples[2 * i + 1] = v;
        }
        board.memory().write(slot.address, samples.data(), slot.bytes);
    }
}

} // namespace vorn
