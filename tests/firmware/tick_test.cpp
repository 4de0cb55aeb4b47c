// The sequencer's 16 kHz tick, isr_timer0, run on the board one call at a time: the step
// clock and `flag`, the starts by pattern, the mix sent to the IIS and the tracks' state
// machine. Longer runs are checked call by call against a reference sequencer, a host model
// of the track table and of one call written from the tick's behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/alignment_probe.h"
#include "support/firmware_fixture.h"
#include "support/preset_tracks.h"
#include "support/reference_sequencer.h"

namespace vorn::testing {
namespace {

constexpr unsigned kCallsPerPass = kSteps * kTicksPerStep; // 64000

std::vector<uint32_t> both_channels(int16_t out) {
    return {fifo_word(out), fifo_word(out)};
}

// Channel 0 uniform in -amplitude-1..amplitude, channel 1 anywhere.
std::vector<Frame> random_frames(std::mt19937 &rng, size_t n, int amplitude) {
    std::uniform_int_distribution<int> ch0(-amplitude - 1, amplitude), ch1(INT16_MIN, INT16_MAX);
    std::vector<Frame> frames(n);
    for (Frame &f : frames)
        f = {int16_t(ch0(rng)), int16_t(ch1(rng))};
    return frames;
}

// Channel 0 within 100 of full scale, either sign: a few such tracks together clip.
std::vector<Frame> loud_frames(std::mt19937 &rng, size_t n) {
    std::uniform_int_distribution<int> below_full(0, 99), sign(0, 1), ch1(INT16_MIN, INT16_MAX);
    std::vector<Frame> frames(n);
    for (Frame &f : frames) {
        const int magnitude = 32767 - below_full(rng);
        f = {int16_t(sign(rng) ? magnitude : -magnitude - 1), int16_t(ch1(rng))};
    }
    return frames;
}

std::array<uint8_t, kSteps> pattern(std::initializer_list<unsigned> steps) {
    std::array<uint8_t, kSteps> slot{};
    for (unsigned s : steps)
        slot[s] = 1;
    return slot;
}

std::string describe(const TrackRecord &t) {
    std::ostringstream os;
    PrintTo(t, &os);
    return os.str();
}

// The firmware and the reference side by side: every change the main loop would make goes
// to both, and runs compare them after every call.
class SequencerTest : public FirmwareTest {
  protected:
    SequencerTest() { ref.tracks = preset_table(); }

    // Frames in memory (with a guard frame after them) and in the bank.
    uint32_t place(uint32_t at, const std::vector<Frame> &frames) {
        const uint32_t end = write_frames(at, frames);
        write_frames(end, {kGuardFrame});
        bank.add(at, frames);
        return end;
    }
    // A track over new frames in scratch memory, silent and never started.
    TrackRecord new_track(const std::vector<Frame> &frames, uint8_t loop,
                          std::initializer_list<unsigned> steps) {
        TrackRecord t;
        t.saddr = scratch.take(uint32_t(frames.size() + 1) * kFrameBytes);
        t.eaddr = place(t.saddr, frames);
        t.loop = loop;
        t.slot = pattern(steps);
        return t;
    }
    const std::vector<Frame> &frames_of(unsigned k) const {
        return bank.frames_at(ref.tracks[k].saddr);
    }

    // The main loop's changes to the table.
    void load_track(unsigned k, const TrackRecord &t) {
        set_track(k, t);
        ref.tracks[k] = t;
    }
    void switch_track(unsigned k, bool on) {
        set_on(k, on);
        ref.tracks[k].on = on;
    }
    void start_by_key(unsigned k) {
        TrackRecord &t = ref.tracks[k];
        press_start(k, t.saddr);
        t.caddr = t.saddr;
        t.on = t.playing = 1;
    }

    // Runs tick calls up to call number `last` (counted from the first call on this board),
    // comparing each call with the reference: the words sent, the whole table, the step
    // counters and `flag`. Stops at the first difference.
    ::testing::AssertionResult run_to(unsigned last) {
        while (calls < last) {
            ++calls;
            const int16_t expected = ref.tick(bank);
            last_words = tick();
            if (last_words != both_channels(expected))
                return ::testing::AssertionFailure()
                       << "call " << calls << ": wrote " << ::testing::PrintToString(last_words)
                       << ", the reference sends " << expected;
            for (unsigned k = 0; k < kTracks; ++k) {
                const TrackRecord t = track(k);
                if (!(t == ref.tracks[k]))
                    return ::testing::AssertionFailure()
                           << "call " << calls << ": track " << k << " is " << describe(t)
                           << ", the reference has " << describe(ref.tracks[k]);
            }
            if (flag() != ref.flag || ticks_left() != ref.ticks_left || slot_number() != ref.step)
                return ::testing::AssertionFailure()
                       << "call " << calls << ": flag " << int(flag()) << ", ticks " << ticks_left()
                       << ", slot_number " << int(slot_number()) << "; the reference has "
                       << ref.flag << ", " << ref.ticks_left << ", " << ref.step;
        }
        return ::testing::AssertionSuccess();
    }

    // Whether every word written since call `first` (1-based, inclusive) was zero.
    bool silent_since(unsigned first) const {
        return std::all_of(fifo_words.begin() + 2 * std::ptrdiff_t(first - 1), fifo_words.end(),
                           [](uint32_t w) { return w == 0; });
    }

    ReferenceSequencer ref;
    SampleBank bank;
    unsigned calls = 0;
    std::vector<uint32_t> last_words;
    std::mt19937 rng{20240611};
};

// The fixture's board checks alignment: an unaligned load stops it with the check's fault.
using FirmwareAlignmentProbe = AlignmentProbed<FirmwareTest>;
TEST_F(FirmwareAlignmentProbe, AnUnalignedLoadIsABoardFault) {
    expect_alignment_fault(board);
}

// --- The step clock ----------------------------------------------------------------------

using TickStepClock = FirmwareTest;

// Over a whole pass and into the next: the countdown of ticks within a step, the steps from
// 31 down to 0 and round again, the position 1..32, and silence throughout.
TEST_F(TickStepClock, CountsDownStepsAndPublishesThePositionWithEveryTrackOff) {
    for (unsigned n = 1; n <= kCallsPerPass + kTicksPerStep + 1; ++n) {
        ASSERT_EQ(tick(), both_channels(0)) << "call " << n;
        const unsigned steps_done = (n / kTicksPerStep) % kSteps;
        // From 1999 down: 1998 after the first call, 0 after the 1999th, 1999 on a reload.
        ASSERT_EQ(ticks_left(), (2 * kTicksPerStep - 1 - n % kTicksPerStep) % kTicksPerStep)
            << "call " << n;
        ASSERT_EQ(slot_number(), kSteps - 1 - steps_done) << "call " << n;
        ASSERT_EQ(flag(), 1 + steps_done) << "call " << n;
    }
}

// --- Starts by pattern ---------------------------------------------------------------------

using TickPatternStarts = SequencerTest;

TEST_F(TickPatternStarts, FirstStartsComeOnCall2000AtStep30) {
    load_track(0, new_track(random_frames(rng, 100, 30000), 1, {30}));
    load_track(1, new_track(random_frames(rng, 100, 30000), 1, {31, 29}));
    load_track(2, new_track(random_frames(rng, 100, 30000), 1, {30})); // stays off
    switch_track(0, true);
    switch_track(1, true);

    ASSERT_TRUE(run_to(kTicksPerStep - 1));
    EXPECT_TRUE(silent_since(1)) << "a track sounded during the initial step 31";
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(track(k).playing, 0) << "track " << k;

    ASSERT_TRUE(run_to(kTicksPerStep));
    EXPECT_EQ(flag(), 2);
    EXPECT_EQ(last_words, both_channels(mix_output(frames_of(0)[0].ch0)));
    EXPECT_EQ(track(0).caddr, ref.tracks[0].saddr + kFrameBytes);
    EXPECT_EQ(track(1).playing, 0) << "step 31 is not set again until the pattern wraps";

    ASSERT_TRUE(run_to(2 * kTicksPerStep));
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(last_words, both_channels(mix_output(frames_of(1)[0].ch0)));
    EXPECT_EQ(track(1).playing, 1);
    EXPECT_EQ(track(2).playing, 0) << "a track that is off is not started";
}

TEST_F(TickPatternStarts, StartOnlyOnTheFirstTickOfASetStep) {
    load_track(0, new_track(random_frames(rng, 50, 30000), 1, {30, 28}));
    load_track(1, new_track(random_frames(rng, 10, 30000), 1, {30, 29}));
    switch_track(1, true);

    ASSERT_TRUE(run_to(kTicksPerStep));
    switch_track(0, true); // armed on step 30's second tick
    ASSERT_TRUE(run_to(kTicksPerStep + 9));
    EXPECT_EQ(track(1).playing, 0) << "the short track has played its 10 frames";
    EXPECT_EQ(track(1).caddr, ref.tracks[1].eaddr);

    ASSERT_TRUE(run_to(2 * kTicksPerStep - 1));
    EXPECT_TRUE(silent_since(kTicksPerStep + 10));
    EXPECT_EQ(track(0).playing, 0) << "armed after its step began";
    EXPECT_EQ(track(1).playing, 0) << "restarted within its step";

    ASSERT_TRUE(run_to(2 * kTicksPerStep));
    EXPECT_EQ(track(1).caddr, ref.tracks[1].saddr + kFrameBytes);
    EXPECT_EQ(track(0).playing, 0) << "step 29 is not in its pattern";

    ASSERT_TRUE(run_to(3 * kTicksPerStep));
    EXPECT_EQ(track(0).playing, 1);
    EXPECT_EQ(track(0).caddr, ref.tracks[0].saddr + kFrameBytes);
    EXPECT_EQ(last_words, both_channels(mix_output(frames_of(0)[0].ch0)));
}

TEST_F(TickPatternStarts, SoundingLoopTrackStartsAgainAtItsNextSetStepOnly) {
    load_track(9, new_track(random_frames(rng, 3000, 16000), 1, {30, 29}));
    load_track(10, new_track(random_frames(rng, 5000, 16000), 1, {30, 28}));
    switch_track(9, true);
    switch_track(10, true);

    ASSERT_TRUE(run_to(2 * kTicksPerStep));
    // Track 9 had reached frame 2000 of 3000; track 10 goes on through step 29.
    EXPECT_EQ(last_words, both_channels(mix_output(frames_of(9)[0].ch0 + frames_of(10)[2000].ch0)));
    EXPECT_EQ(track(9).caddr, ref.tracks[9].saddr + kFrameBytes);

    ASSERT_TRUE(run_to(3 * kTicksPerStep));
    EXPECT_EQ(last_words, both_channels(mix_output(frames_of(9)[2000].ch0 + frames_of(10)[0].ch0)));
    EXPECT_EQ(track(10).caddr, ref.tracks[10].saddr + kFrameBytes);
    EXPECT_EQ(track(9).playing, 1);

    ASSERT_TRUE(run_to(4 * kTicksPerStep + 100));
}

// A non-zero pattern entry other than 1 counts as set.
TEST_F(TickPatternStarts, AnyNonZeroPatternEntryStartsTheTrack) {
    TrackRecord t = new_track(random_frames(rng, 20, 30000), 1, {});
    t.slot[30] = 0x80;
    load_track(6, t);
    switch_track(6, true);
    ASSERT_TRUE(run_to(kTicksPerStep));
    EXPECT_EQ(track(6).playing, 1);
    ASSERT_TRUE(run_to(kTicksPerStep + 30));
}

// --- Tracks that are off --------------------------------------------------------------------

struct OffTrackCase {
    const char *name;
    uint8_t loop;
};
void PrintTo(const OffTrackCase &c, std::ostream *os) {
    *os << c.name;
}

class TickOffTrack : public FirmwareTest, public ::testing::WithParamInterface<OffTrackCase> {};

// Switched off while sounding: `playing` stays 1 and caddr points into the sample, and every
// step of the pattern is set. Nothing of the track may be read or changed, across a step start.
TEST_P(TickOffTrack, IsNeitherStartedNorReadNorChanged) {
    std::vector<Frame> loud(8, Frame{20000, 20000});
    const auto [saddr, eaddr] = place_frames(loud);
    TrackRecord t;
    t.saddr = saddr;
    t.eaddr = eaddr;
    t.caddr = saddr + 3 * kFrameBytes;
    t.on = 0;
    t.playing = 1;
    t.loop = GetParam().loop;
    t.slot.fill(1);
    set_track(5, t);

    for (unsigned n = 1; n <= kTicksPerStep + 1; ++n) {
        ASSERT_EQ(tick(), both_channels(0)) << "call " << n;
        ASSERT_EQ(track(5), t) << "call " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Tracks, TickOffTrack,
                         ::testing::Values(OffTrackCase{"LoopTrack", 1},
                                           OffTrackCase{"OneShotTrack", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

using TickLoopTrack = SequencerTest;

TEST_F(TickLoopTrack, SwitchedOffMidSampleGoesOnFromTheSameFrameWhenSwitchedOn) {
    load_track(5, new_track(random_frames(rng, 3000, 30000), 1, {30, 29}));
    switch_track(5, true);
    ASSERT_TRUE(run_to(kTicksPerStep + 9)); // frames 0..9 played
    const uint32_t at_frame_10 = ref.tracks[5].saddr + 10 * kFrameBytes;
    ASSERT_EQ(track(5).caddr, at_frame_10);

    switch_track(5, false);
    ASSERT_TRUE(run_to(2 * kTicksPerStep + 10)); // across step 29, which is set
    EXPECT_TRUE(silent_since(kTicksPerStep + 10));
    EXPECT_EQ(track(5).caddr, at_frame_10);
    EXPECT_EQ(track(5).playing, 1);

    switch_track(5, true);
    ASSERT_TRUE(run_to(2 * kTicksPerStep + 11));
    EXPECT_EQ(last_words, both_channels(mix_output(frames_of(5)[10].ch0)));
    EXPECT_EQ(track(5).caddr, at_frame_10 + kFrameBytes);
    ASSERT_TRUE(run_to(2 * kTicksPerStep + 200));
}

// --- One-shot tracks ------------------------------------------------------------------------

struct OneShotCase {
    unsigned track, frames;
};
void PrintTo(const OneShotCase &c, std::ostream *os) {
    *os << "track " << c.track << ", " << c.frames << " frames";
}

class TickOneShot : public FirmwareTest, public ::testing::WithParamInterface<OneShotCase> {};

// Started as its key starts it: each frame's channel 0 once, in order, then off.
TEST_P(TickOneShot, PlaysEachFrameOnceThenSwitchesOff) {
    const auto [k, n] = GetParam();
    std::mt19937 rng(k * 1000 + n);
    const std::vector<Frame> frames = random_frames(rng, n, 32767);
    TrackRecord t = sound_one_shot(k, frames);
    const uint32_t saddr = t.saddr, eaddr = t.eaddr;

    for (unsigned i = 0; i < n; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_EQ(tick(), both_channels(mix_output(frames[i].ch0)));
        const TrackRecord now = track(k);
        EXPECT_EQ(now.caddr, saddr + (i + 1) * kFrameBytes);
        const uint8_t sounding = i + 1 < n;
        EXPECT_EQ(now.on, sounding);
        EXPECT_EQ(now.playing, sounding);
    }
    t.caddr = eaddr;
    t.on = t.playing = 0;
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(tick(), both_channels(0));
        EXPECT_EQ(track(k), t);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, TickOneShot,
                         ::testing::Values(OneShotCase{8, 1}, OneShotCase{15, 2}, OneShotCase{0, 7},
                                           OneShotCase{13, 64}),
                         [](const auto &info) {
                             return "Track" + std::to_string(info.param.track) + "Of" +
                                    std::to_string(info.param.frames) + "Frames";
                         });

using TickEmptyTrack = FirmwareTest;

// Tracks 3, 7 and 11 have no sample. A read through their null pointers would reach the
// monitor's ROM at address 0, so a loud frame is put there to make such a read heard.
TEST_F(TickEmptyTrack, StartedByItsKeyAddsNothingAndIsOffAfterOneCall) {
    board.memory().write32(0, 0x40004000);
    for (unsigned k : {3u, 7u, 11u}) {
        SCOPED_TRACE("track " + std::to_string(k));
        const TrackRecord before = track(k);
        ASSERT_EQ(before.saddr, 0u);
        press_start(k, before.saddr);
        EXPECT_EQ(tick(), both_channels(0));
        EXPECT_EQ(track(k), before);
    }
}

// --- The mix -----------------------------------------------------------------------------------

struct MixCase {
    const char *name;
    std::vector<std::pair<unsigned, int16_t>> sounding; // track, its channel-0 sample
};
void PrintTo(const MixCase &c, std::ostream *os) {
    *os << c.name;
}

std::vector<std::pair<unsigned, int16_t>> tracks_at(std::initializer_list<unsigned> tracks,
                                                    int16_t v) {
    std::vector<std::pair<unsigned, int16_t>> sounding;
    for (unsigned k : tracks)
        sounding.push_back({k, v});
    return sounding;
}

std::vector<std::pair<unsigned, int16_t>> all_tracks_at(int16_t v) {
    return tracks_at({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, v);
}

std::vector<std::pair<unsigned, int16_t>> plus(std::vector<std::pair<unsigned, int16_t>> a,
                                               std::pair<unsigned, int16_t> b) {
    a.push_back(b);
    return a;
}

class TickMix : public FirmwareTest, public ::testing::WithParamInterface<MixCase> {};

// Each listed track plays one frame in the same call; channel 1 holds the sample's
// complement, so that reading it instead would change the sum.
TEST_P(TickMix, SendsAQuarterOfTheSumClampedTo16Bits) {
    int64_t sum = 0;
    for (const auto &[k, v] : GetParam().sounding) {
        sound_one_shot(k, {Frame{v, int16_t(~v)}});
        sum += v;
    }
    EXPECT_EQ(tick(), both_channels(mix_output(sum))) << "sum " << sum;
    for (const auto &[k, v] : GetParam().sounding) {
        EXPECT_EQ(track(k).on, 0) << "track " << k;
        EXPECT_EQ(track(k).playing, 0) << "track " << k;
    }
    EXPECT_EQ(tick(), both_channels(0));
}

INSTANTIATE_TEST_SUITE_P(
    Sums, TickMix,
    ::testing::Values(
        MixCase{"FourAtFullPositiveScale", tracks_at({0, 1, 2, 3}, 32767)},
        MixCase{"FiveAtFullPositiveScale", tracks_at({0, 1, 2, 3, 4}, 32767)},
        MixCase{"SixteenAtFullPositiveScale", all_tracks_at(32767)},
        MixCase{"SixteenAtFullNegativeScale", all_tracks_at(-32768)},
        MixCase{"QuarterOneAboveTheTop", plus(tracks_at({4, 5, 6, 7}, 32767), {9, 4})},
        MixCase{"QuarterAtTheTop", plus(tracks_at({4, 5, 6, 7}, 32767), {9, 3})},
        MixCase{"QuarterAtTheBottom", tracks_at({10, 11, 12, 13}, -32768)},
        MixCase{"QuarterOneBelowTheBottom", plus(tracks_at({10, 11, 12, 13}, -32768), {1, -1})},
        MixCase{"MinusThree", tracks_at({2, 7, 12}, -1)}, MixCase{"MinusFour", tracks_at({14}, -4)},
        MixCase{"MinusFive", tracks_at({14}, -5)}, MixCase{"PlusThree", tracks_at({15}, 3)},
        MixCase{"MixedSigns", {{1, 32767}, {6, -32768}, {11, 1001}, {14, -7}}},
        MixCase{"FirstTrackOfEachPair", tracks_at({0, 2, 4, 6, 8, 10, 12, 14}, -23456)},
        MixCase{"SecondTrackOfEachPair", tracks_at({1, 3, 5, 7, 9, 11, 13, 15}, 12345)}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Whole passes of the preset pattern ---------------------------------------------------

struct PassCase {
    const char *name;
    unsigned seed;
    bool loud; // samples near full scale, else within +-kQuietAmplitude
};
constexpr int kQuietAmplitude = 2500; // 13 tracks together stay below a quarter of 32768
void PrintTo(const PassCase &c, std::ostream *os) {
    *os << c.name;
}

class TickWholePass : public SequencerTest, public ::testing::WithParamInterface<PassCase> {};

enum class Key { On, Off, Start };
struct KeyPress {
    unsigned call; // made just before this call
    Key what;
    unsigned track;
};

// The preset table with random samples in the preset area, every loop track armed, and keys
// pressed along the way: one-shot starts (also while sounding, and of empty tracks), loop
// tracks switched off and on. Tracks 0 and 13 get step 31 in their patterns, so that the wrap
// from step 0 starts them.
// The firmware follows the reference on every call, for a pass and two steps more.
TEST_P(TickWholePass, FollowsTheReferenceOnEveryCall) {
    rng.seed(GetParam().seed);
    for (unsigned k = 0; k < kTracks; ++k) {
        const TrackRecord &t = ref.tracks[k];
        if (t.saddr) {
            const size_t n = (t.eaddr - t.saddr) / kFrameBytes;
            place(t.saddr,
                  GetParam().loud ? loud_frames(rng, n) : random_frames(rng, n, kQuietAmplitude));
        }
    }
    for (unsigned k : {0u, 13u}) {
        ref.tracks[k].slot[31] = 1;
        board.memory().write8(track_address(k) + kTrackSlot + 31, 1);
    }
    for (unsigned k = 0; k < kTracks; ++k)
        if (ref.tracks[k].loop && ref.tracks[k].saddr)
            switch_track(k, true);

    const std::vector<KeyPress> keys = {
        {2500, Key::Start, 8},  {3999, Key::Start, 3},   {5000, Key::Start, 15},
        {12345, Key::Start, 8}, {20000, Key::Off, 10},   {21000, Key::Off, 6},
        {27777, Key::On, 10},   {30001, Key::Off, 1},    {30002, Key::On, 1},
        {33000, Key::On, 6},    {40000, Key::Start, 15}, {44000, Key::Off, 12},
        {47001, Key::On, 12},   {50000, Key::Start, 7},  {50000, Key::Start, 11},
        {55555, Key::Start, 8}, {60000, Key::Off, 4},    {64000, Key::Start, 8},
        {65000, Key::Off, 13},  {65001, Key::On, 13},
    };
    auto press_keys_up_to = [&](unsigned last) {
        for (const KeyPress &key : keys) {
            if (key.call <= calls || key.call > last)
                continue;
            ASSERT_TRUE(run_to(key.call - 1));
            if (key.what == Key::Start)
                start_by_key(key.track);
            else
                switch_track(key.track, key.what == Key::On);
        }
        ASSERT_TRUE(run_to(last));
    };

    ASSERT_NO_FATAL_FAILURE(press_keys_up_to(kTicksPerStep - 1));
    EXPECT_TRUE(silent_since(1)) << "a track sounded during the initial step 31";

    ASSERT_NO_FATAL_FAILURE(press_keys_up_to(kCallsPerPass - 1));
    EXPECT_EQ(flag(), 32);
    EXPECT_EQ(slot_number(), 0);

    ASSERT_NO_FATAL_FAILURE(press_keys_up_to(kCallsPerPass));
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(slot_number(), 31);
    for (unsigned k : {0u, 13u}) {
        EXPECT_EQ(track(k).playing, 1) << "track " << k << " has step 31 set";
        EXPECT_EQ(track(k).caddr, ref.tracks[k].saddr + kFrameBytes) << "track " << k;
    }

    ASSERT_NO_FATAL_FAILURE(press_keys_up_to(kCallsPerPass + 2 * kTicksPerStep));
}

INSTANTIATE_TEST_SUITE_P(SampleContents, TickWholePass,
                         ::testing::Values(PassCase{"Loud", 1, true}, PassCase{"Quiet", 2, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The main loop's stores against the tick ------------------------------------------

// The main loop changes a track while the tick runs, with no lock: a one-shot start writes
// caddr, then on, then playing; a loop key toggles on; a recording's rebuild clears on and
// playing before it touches the pointers, the loop bit and the pattern. Each case runs the
// change with the tick entered at every instruction boundary of it in turn (every store, and
// between every pair of them), then two more ticks, and the three outputs must be one of the
// sequences a tick wholly before or wholly after the change would give: never a frame from a
// stale or null caddr or from the new recording, and never a start lost.
enum class Change { Key, Rebuild };

struct StoreOrderCase {
    const char *name;
    Change change;
    unsigned track;
    uint8_t loop;
    int start_frame; // where the track stands before the change; -1: ended (caddr at eaddr)
    bool sounding;   // on and playing before the change
};

constexpr StoreOrderCase kStoreOrderCases[] = {
    {"one_shot_started_after_its_end", Change::Key, 8, 0, -1, false},
    {"one_shot_restarted_on_its_last_frame", Change::Key, 8, 0, 15, true},
    {"one_shot_restarted_mid_sample", Change::Key, 8, 0, 5, true},
    {"loop_track_switched_off_mid_sample", Change::Key, 12, 1, 5, true},
    {"sounding_loop_track_rebuilt_for_a_recording", Change::Rebuild, 12, 1, 5, true},
};

void PrintTo(const StoreOrderCase &c, std::ostream *os) {
    *os << c.name;
}

class TickAgainstTheMainLoop : public FirmwareTest,
                               public ::testing::WithParamInterface<StoreOrderCase> {
  protected:
    static constexpr unsigned kFrames = 16;
    static constexpr uint32_t kRecordSamples = 2 * kFrames;
    static constexpr int16_t sample_value(unsigned i) { return int16_t(1000 + 100 * i); }
    static constexpr int16_t record_value(unsigned i) { return int16_t(-3000 - 100 * i); }

    void SetUp() override {
        std::vector<Frame> sample(kFrames), record(kFrames);
        for (unsigned i = 0; i < kFrames; ++i) {
            sample[i] = {sample_value(i), 0};
            record[i] = {record_value(i), 0};
        }
        // The recording below the sample: a tick that took the new saddr with the old eaddr
        // would read it.
        record_at = place_frames(record).first;
        std::tie(saddr, eaddr) = place_frames(sample);
        board.memory().write32(0, 0x40004000); // heard if the tick reads through a null caddr
        const StoreOrderCase &c = GetParam();
        before.saddr = saddr;
        before.eaddr = eaddr;
        before.caddr = c.start_frame < 0 ? eaddr : saddr + uint32_t(c.start_frame) * kFrameBytes;
        before.on = before.playing = c.sounding;
        before.loop = c.loop;
        before.slot = pattern({0, 8, 16});
    }

    // Each change from the same state; for a rebuild the tick is entered on the first tick
    // of step 0, which the old pattern and the default one both have set.
    PreparedCall begin_change() {
        const StoreOrderCase &c = GetParam();
        park_idle(board); // the main loop runs with IRQ enabled
        set_track(c.track, before);
        board.memory().write16(vorn_ticks(), c.change == Change::Rebuild ? 0 : 1000);
        board.memory().write8(vorn_slot_number(), 1);
        if (c.change == Change::Key)
            return begin_call(board, board.symbol("track_key"), {c.track});
        return begin_call(board, board.symbol("track_rebuild"),
                          {c.track, record_at, kRecordSamples});
    }

    // Every instruction the change runs: its address, how many times it was reached, and
    // whether a tick there comes before the change's first store to the track, after its
    // last, or between them (told by the record changing as the instructions are stepped).
    enum class Phase { Before, Between, After };
    struct Boundary {
        uint32_t address;
        unsigned nth;
        Phase phase;
    };
    std::vector<Boundary> boundaries() {
        const PreparedCall call = begin_change();
        std::map<uint32_t, unsigned> seen;
        std::vector<Boundary> found;
        std::vector<size_t> changed; // the instructions after which the record differed
        TrackRecord last = track(GetParam().track);
        for (int n = 0; n < 2000 && board.cpu().pc() != layout::kReturnTrap; ++n) {
            const uint32_t pc = board.cpu().pc();
            found.push_back({pc, ++seen[pc], Phase::Between});
            if (board.step() != RunResult::Completed)
                break;
            const TrackRecord now = track(GetParam().track);
            if (!(now == last))
                changed.push_back(found.size() - 1);
            last = now;
        }
        finish_call(board, call);
        for (size_t i = 0; i < found.size() && !changed.empty(); ++i)
            if (i <= changed.front())
                found[i].phase = Phase::Before;
            else if (i > changed.back())
                found[i].phase = Phase::After;
        return found;
    }

    // The three outputs a tick wholly before the change, or wholly after it, gives.
    std::array<int16_t, 3> outputs(Phase phase) const {
        const StoreOrderCase &c = GetParam();
        auto out = [](int v) { return mix_output(v); };
        const int old_frame = c.change == Change::Rebuild ? sample_value(0) // restarted by step 0
                              : c.sounding                ? sample_value(unsigned(c.start_frame))
                                                          : 0;
        if (c.loop) // switched off or rebuilt: silent from the change on
            return phase == Phase::Before ? std::array<int16_t, 3>{out(old_frame), 0, 0}
                                          : std::array<int16_t, 3>{0, 0, 0};
        if (phase == Phase::Before)
            return {out(old_frame), out(sample_value(0)), out(sample_value(1))};
        return {out(sample_value(0)), out(sample_value(1)), out(sample_value(2))};
    }
    // Between the first store and the last, either.
    std::vector<std::array<int16_t, 3>> allowed(Phase phase) const {
        if (phase == Phase::Between)
            return {outputs(Phase::Before), outputs(Phase::After)};
        return {outputs(phase)};
    }

    uint32_t vorn_ticks() { return firmware(board).ticks; }
    uint32_t vorn_slot_number() { return firmware(board).slot_number; }

    uint32_t saddr = 0, eaddr = 0, record_at = 0;
    TrackRecord before;
};

TEST_P(TickAgainstTheMainLoop, ATickBetweenAnyTwoStoresSeesTheTrackWholeBeforeOrAfter) {
    const StoreOrderCase &c = GetParam();
    const auto points = boundaries();
    ASSERT_GT(points.size(), 2u);
    ASSERT_EQ(points.front().phase, Phase::Before);
    ASSERT_EQ(points.back().phase, Phase::After);
    for (const auto &[address, nth, phase] : points) {
        const auto allowed_outputs = allowed(phase);
        SCOPED_TRACE("tick before " + board.describe(address) + ", arrival " + std::to_string(nth));
        const PreparedCall call = begin_change();
        const size_t words_before = fifo_words.size();
        ASSERT_TRUE(board.interrupt_at(address, nth, kTimer0Source, 0.01));
        finish_call(board, call);
        ASSERT_EQ(fifo_words.size(), words_before + 2) << "one tick during the change";
        std::array<int16_t, 3> got{int16_t(fifo_words[words_before]), 0, 0};
        got[1] = int16_t(tick()[0]);
        got[2] = int16_t(tick()[0]);
        EXPECT_NE(std::find(allowed_outputs.begin(), allowed_outputs.end(), got),
                  allowed_outputs.end())
            << "outputs " << got[0] << ", " << got[1] << ", " << got[2] << " where "
            << (phase == Phase::Before  ? "none"
                : phase == Phase::After ? "all"
                                        : "some")
            << " of the change's stores have run";
        const TrackRecord now = track(c.track);
        if (c.change == Change::Rebuild) {
            TrackRecord rebuilt;
            rebuilt.saddr = record_at;
            rebuilt.eaddr = record_at + 2 * kRecordSamples;
            rebuilt.loop = 1;
            rebuilt.slot = pattern({0, 8, 16, 24});
            EXPECT_EQ(now, rebuilt);
        } else {
            EXPECT_EQ(now.on, c.loop ? 0 : 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, TickAgainstTheMainLoop, ::testing::ValuesIn(kStoreOrderCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vorn::testing
