// The sequencer's state as the image starts it: the preset track table, the default pattern
// and the step clock, read from the board before the tick has run.
#include <gtest/gtest.h>

#include "support/firmware_fixture.h"
#include "support/preset_tracks.h"

namespace vorn::testing {
namespace {

constexpr uint32_t kPresetSamplesBase = 0x0c400000;
constexpr uint32_t kPresetSampleSpacing = 0x20000;
// The thirteenth sample starts at 0x0c400000 + 12 * 0x20000 = 0x0c580000 and runs 0x53904 bytes,
// longer than one spacing, which only the last sample can be without overlapping another.
constexpr uint32_t kPresetSamplesEnd = 0x0c5d3904;

using PresetTable = FirmwareTest;

TEST_F(PresetTable, EveryTrackHoldsItsPresetSampleAndPatternAndIsSilent) {
    for (unsigned k = 0; k < kTracks; ++k) {
        SCOPED_TRACE("track " + std::to_string(k));
        EXPECT_EQ(track(k), preset_record(kPresetTracks[k]));
    }
}

TEST_F(PresetTable, SamplesAreWholeFramesPacked128KbApart) {
    unsigned j = 0; // index among the non-empty tracks
    uint32_t previous_end = kPresetSamplesBase;
    for (unsigned k = 0; k < kTracks; ++k) {
        SCOPED_TRACE("track " + std::to_string(k));
        const TrackRecord t = track(k);
        // Skipped without advancing j, so an empty track leaves no hole in the sample memory.
        if (t.saddr == 0) {
            EXPECT_EQ(t.eaddr, 0u) << "an empty track has no end either";
            continue;
        }
        EXPECT_EQ(t.saddr, kPresetSamplesBase + j * kPresetSampleSpacing);
        EXPECT_GT(t.eaddr, t.saddr);
        EXPECT_EQ((t.eaddr - t.saddr) % kFrameBytes, 0u);
        // The spacing check fixes only the starts; this one catches a sample longer than 0x20000
        // bytes running into the next.
        EXPECT_GE(t.saddr, previous_end) << "overlaps the sample before it";
        previous_end = t.eaddr;
        ++j;
    }
    // Without this count, a table of nothing but empty tracks would pass every check in the loop.
    EXPECT_EQ(j, 13u);
    EXPECT_EQ(previous_end, kPresetSamplesEnd);
}

TEST_F(PresetTable, DefaultPatternMarksSteps0_8_16_24) {
    uint8_t pattern[kSteps];
    // One byte per step; a marked step must hold exactly 1, not just any nonzero value.
    board.memory().read(board.symbol("default_slot"), pattern, kSteps);
    for (unsigned s = 0; s < kSteps; ++s)
        EXPECT_EQ(pattern[s], s % 8 == 0 ? 1 : 0) << "step " << s;
}

TEST_F(PresetTable, StepClockStartsInStep31With1999TicksLeftAndNoPositionShown) {
    EXPECT_EQ(ticks_left(), kTicksPerStep - 1);
    // Steps count from 0, so this is the last one of the pattern.
    EXPECT_EQ(slot_number(), kSteps - 1);
    EXPECT_EQ(flag(), 0);
}

} // namespace
} // namespace vorn::testing
