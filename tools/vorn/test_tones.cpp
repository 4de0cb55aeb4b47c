#include "tools/vorn/test_tones.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "board/bring_up.h"

namespace vorn {

namespace {

// A pitch per track, low for the drums' slots, higher for the rest.
constexpr double kPitchHz[16] = {55,  110,  82.4, 0, 220,    261.6, 329.6, 0,
                                 392, 1760, 880,  0, 1318.5, 659.3, 493.9, 146.8};

} // namespace

void place_test_tones(Board &board) {
    constexpr double kRate = 16000.0;
    // Each slot where the image's track table expects a preset sample.
    for (unsigned track = 0; track < 16; ++track) {
        const uint32_t record = bring_up::track_address(board, track);
        const uint32_t saddr = board.memory().read32(record + bring_up::kTrackSaddr);
        const uint32_t eaddr = board.memory().read32(record + bring_up::kTrackEaddr);
        if (saddr == 0 || eaddr <= saddr)
            continue;
        const uint32_t frames = (eaddr - saddr) / 4;
        std::vector<int16_t> samples(2 * frames);
        for (uint32_t i = 0; i < frames; ++i) {
            const double t = i / kRate;
            const double envelope = std::exp(-t * 12.0);
            const auto v = int16_t(20000.0 * envelope * std::sin(2 * M_PI * kPitchHz[track] * t));
            samples[2 * i] = v;
            samples[2 * i + 1] = v;
        }
        board.memory().write(saddr, samples.data(), 4 * frames);
    }
}

} // namespace vorn
