// The track record written back from its fields: every field lands on its own bytes and the
// byte past the steps is left alone, so that a table the host's tick changed compares byte
// for byte with the firmware's.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "tools/vorn/soak/reference_tick.h"

namespace vorn::soak {
namespace {

TEST(TrackRecordTest, EncodingWritesEachFieldAtItsOffsetAndKeepsTheRest) {
    std::array<uint8_t, kTrackRecordSize> raw;
    for (unsigned i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t(0xA0 + i);
    const Track original = decode_track(raw.data());
    std::array<uint8_t, kTrackRecordSize> again = raw;
    encode_track(original, again.data());
    EXPECT_EQ(again, raw);

    Track changed = original;
    changed.saddr = 0x0C200000;
    changed.eaddr = 0x0C2A0000;
    changed.caddr = 0x0C200010;
    changed.on = 1;
    changed.playing = 0;
    changed.loop = 1;
    changed.slot[0] = 1;
    changed.slot[kSteps - 1] = 0;
    encode_track(changed, again.data());
    // The record's layout: three little-endian words, three bytes, the steps.
    const std::array<uint8_t, 15> head = {0x00, 0x00, 0x20, 0x0C, 0x00, 0x00, 0x2A, 0x0C,
                                          0x10, 0x00, 0x20, 0x0C, 1,    0,    1};
    for (unsigned i = 0; i < head.size(); ++i)
        EXPECT_EQ(again[i], head[i]) << "byte " << i;
    EXPECT_EQ(again[15], 1);
    for (unsigned i = 16; i < 15 + kSteps - 1; ++i)
        EXPECT_EQ(again[i], raw[i]) << "byte " << i;
    EXPECT_EQ(again[15 + kSteps - 1], 0);
    EXPECT_EQ(again[kTrackRecordSize - 1], raw[kTrackRecordSize - 1]) << "the byte past the steps";
    EXPECT_EQ(decode_track(again.data()), changed);
}

} // namespace
} // namespace vorn::soak
