// Where the sixteen recording buffers come from: first the free SDRAM that the memory map
// declares (from the image's end to the first bitmap, room for three), then the gaps after
// the bitmaps and after the preset samples, and below the image only the one that does not
// fit elsewhere. Each lies whole in its region, none overlaps another, and a track keeps
// its buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/bsp_fixture.h"

namespace vorn::testing {
namespace {

constexpr uint32_t kBufferBytes = 320000; // 5 s of stereo frames at 16 kHz

struct Region {
    const char *name;
    uint32_t begin, end;
};

class RecordingBuffersTest : public BspTest {};

TEST_F(RecordingBuffersTest, DeclaredFreeMemoryFirstAndBelowTheImageLast) {
    const uint32_t image_end = board.symbol("_image_end");
    const Region declared_free{"the free SDRAM after the image", image_end, 0x0C210000};
    const Region after_bitmaps{"the gap after the bitmaps", 0x0C250000, 0x0C400000};
    const Region after_samples{"the gap after the samples", 0x0C5D3904, 0x0C7F8000};
    const Region below_image{"the SDRAM below the image", 0x0C000000, 0x0C100000};
    // How many buffers each region holds, in the order they are handed out.
    const std::vector<std::pair<Region, unsigned>> order = {
        {declared_free, (declared_free.end - declared_free.begin) / kBufferBytes},
        {after_bitmaps, (after_bitmaps.end - after_bitmaps.begin) / kBufferBytes},
        {after_samples, (after_samples.end - after_samples.begin) / kBufferBytes},
        {below_image, 16},
    };
    // Tracks asked for in a mixed order: the buffers go by the order of asking.
    const unsigned tracks[16] = {5, 0, 15, 3, 7, 11, 1, 2, 4, 6, 8, 9, 10, 12, 13, 14};
    std::vector<std::pair<uint32_t, uint32_t>> given; // begin, end
    size_t next = 0;
    for (const auto &[region, room] : order) {
        for (unsigned n = 0; n < room && next < 16; ++n, ++next) {
            const unsigned k = tracks[next];
            const uint32_t at = call("recording_buffer", {k});
            SCOPED_TRACE(::testing::Message() << "recording " << next << ", track " << k
                                              << ", buffer at 0x" << std::hex << at);
            EXPECT_GE(at, region.begin) << "expected in " << region.name;
            EXPECT_LE(at + kBufferBytes, region.end) << "expected in " << region.name;
            EXPECT_EQ(at % 4, 0u);
            given.emplace_back(at, at + kBufferBytes);
        }
    }
    ASSERT_EQ(next, 16u);
    std::sort(given.begin(), given.end());
    for (size_t i = 1; i < given.size(); ++i)
        EXPECT_LE(given[i - 1].second, given[i].first) << "buffers overlap";
    // Asked again, every track gets the buffer it has.
    for (unsigned k = 0; k < 16; ++k) {
        const uint32_t at = call("recording_buffer", {k});
        EXPECT_EQ(call("recording_buffer", {k}), at) << "track " << k;
    }
    EXPECT_EQ(std::count_if(given.begin(), given.end(),
                            [&](const auto &b) { return b.first < below_image.end; }),
              1)
        << "below the image only what does not fit elsewhere";
}

} // namespace
} // namespace vorn::testing
