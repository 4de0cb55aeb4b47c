// iis_putSample and iis_getSample on the board's IIS: when they wait for the FIFOs, and the
// order and form of what they move. The interface is stopped (IISCON = 0) to hold a FIFO at
// a chosen count, and the functions run piecewise so that a wait can be seen and ended.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/firmware_fixture.h"

namespace vorn::testing {
namespace {

constexpr uint32_t kFramePeriod = 4096; // cycles, at 64 MHz with prescaler 0x77 and 256 fs
constexpr uint64_t kHeld = 25 * kFramePeriod;
constexpr uint32_t kUntouched = 0xA5A5A5A5;

class IisSampleTest : public FirmwareTest {
  protected:
    // Starts a call that returns into the monitor's idle loop, so that the board can run it a
    // piece at a time and tell whether it has returned.
    void begin_call(std::string_view function, std::initializer_list<uint32_t> args) {
        static constexpr int kArgRegs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,
                                           UC_ARM_REG_R3};
        const int *reg = kArgRegs;
        for (uint32_t a : args)
            board.cpu().set_reg(*reg++, a);
        board.cpu().set_reg(UC_ARM_REG_LR, layout::kIdleLoop);
        board.cpu().set_pc(board.symbol(function));
    }
    bool returned() { return board.cpu().pc() == layout::kIdleLoop; }
    bool run_until_returned() {
        return board.run_until([this] { return returned(); }, 0.001, 64);
    }

    void stop_interface() { board.memory().write32(kIISCON, 0); }
    void restart_interface() { board.memory().write32(kIISCON, 0x03); }
};

// --- iis_putSample ---------------------------------------------------------------------------

class IisPutSample : public IisSampleTest, public ::testing::WithParamInterface<unsigned> {};

// With `queued` samples already in the transmit FIFO: at most 6 leave room for a frame and
// the frame goes in at once; with 7 or 8 the call waits until a frame has left.
TEST_P(IisPutSample, WritesAtOnceWhenAFrameFitsAndOtherwiseWaitsForRoom) {
    ASSERT_EQ(board.iis().frame_period(), kFramePeriod);
    const unsigned queued = GetParam();
    stop_interface();
    for (unsigned i = 0; i < queued; ++i)
        board.memory().write32(kIISFIF, 0x100 + i);
    ASSERT_EQ(board.iis().tx_count(), queued);
    fifo_words.clear();
    fifo_counts.clear();

    begin_call("iis_putSample", {fifo_word(-1234), fifo_word(4321)});
    board.run_cycles(kHeld);
    const bool fits = queued <= SampleFifo::kDepth - 2;
    if (!fits) {
        EXPECT_FALSE(returned()) << "returned with no room in the FIFO";
        EXPECT_TRUE(fifo_words.empty()) << "wrote with no room in the FIFO";
        EXPECT_EQ(board.iis().tx_count(), queued);
        const uint64_t sent = board.iis().frames_sent();
        restart_interface();
        ASSERT_TRUE(run_until_returned());
        EXPECT_EQ(board.iis().frames_sent(), sent + 1) << "did not write as soon as a frame left";
    }
    EXPECT_TRUE(returned());
    EXPECT_EQ(fifo_words, (std::vector<uint32_t>{fifo_word(-1234), fifo_word(4321)}));
    ASSERT_EQ(fifo_counts.size(), 2u);
    EXPECT_EQ(fifo_counts[0], fits ? queued : queued - 2);
    EXPECT_EQ(fifo_counts[1], fifo_counts[0] + 1) << "the two halves go in back to back";
}

INSTANTIATE_TEST_SUITE_P(QueuedSamples, IisPutSample, ::testing::Range(0u, SampleFifo::kDepth + 1),
                         [](const auto &info) { return std::to_string(info.param) + "Queued"; });

using IisPutSampleOrder = IisSampleTest;

// Each sample is written as its sign-extended word, channel 0 first, and leaves the
// interface in that order as the left and right samples of one frame.
TEST_F(IisPutSampleOrder, WritesChannel0ThenChannel1AsSignExtendedWords) {
    const std::vector<std::pair<int16_t, int16_t>> frames = {
        {-1, 5}, {INT16_MIN, INT16_MAX}, {0, -2}, {0x1234, -0x1234}};
    stop_interface();
    std::vector<uint32_t> expected;
    for (const auto &[ch0, ch1] : frames) {
        call_function(board, "iis_putSample", {fifo_word(ch0), fifo_word(ch1)}, 0.001);
        expected.push_back(fifo_word(ch0));
        expected.push_back(fifo_word(ch1));
    }
    ASSERT_EQ(fifo_words, expected);
    EXPECT_EQ(fifo_words[0], 0xFFFFFFFFu);
    EXPECT_EQ(fifo_words[1], 0x00000005u);

    board.clear_audio_out();
    restart_interface();
    park_idle(board); // the host's calls leave the CPU at their return trap
    board.run_cycles(frames.size() * kFramePeriod + kFramePeriod / 2);
    ASSERT_GE(board.audio_out().size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(board.audio_out()[i].left, frames[i].first) << "frame " << i;
        EXPECT_EQ(board.audio_out()[i].right, frames[i].second) << "frame " << i;
    }
}

// --- iis_getSample ---------------------------------------------------------------------------

struct GetCase {
    const char *name;
    unsigned frames_in; // frames received before the call
    unsigned taken;     // samples then read out of the FIFO by the host
};
void PrintTo(const GetCase &c, std::ostream *os) {
    *os << c.name;
}

class IisGetSample : public IisSampleTest, public ::testing::WithParamInterface<GetCase> {};

// The call waits while fewer than two samples are received, then stores the two oldest:
// the first read goes to *ch0, the second to *ch1, 16 bits each.
TEST_P(IisGetSample, StoresTheTwoOldestSamplesOnceTwoAreReceived) {
    const auto [name, frames_in, taken] = GetParam();
    std::vector<int16_t> received; // every sample the codec delivered, in order
    board.iis().frame_in.connect([&] {
        const auto n = int16_t(received.size());
        const std::pair<int16_t, int16_t> frame{int16_t(-3001 + 7 * n), int16_t(12001 - 5 * n)};
        received.push_back(frame.first);
        received.push_back(frame.second);
        return frame;
    });
    if (frames_in > 0) {
        ASSERT_TRUE(
            board.run_until([&] { return board.iis().rx_count() == 2 * frames_in; }, 0.01, 64));
    }
    stop_interface();
    for (unsigned i = 0; i < taken; ++i)
        board.memory().read32(kIISFIF);
    const unsigned count = 2 * frames_in - taken;
    ASSERT_EQ(board.iis().rx_count(), count);

    const uint32_t out = scratch.take(8);
    board.memory().write32(out, kUntouched);
    board.memory().write32(out + 4, kUntouched);
    begin_call("iis_getSample", {out, out + 4});
    board.run_cycles(kHeld);
    if (count < 2) {
        EXPECT_FALSE(returned()) << "returned with " << count << " samples received";
        EXPECT_EQ(board.memory().read32(out), kUntouched);
        EXPECT_EQ(board.memory().read32(out + 4), kUntouched);
        restart_interface();
        ASSERT_TRUE(run_until_returned());
    }
    EXPECT_TRUE(returned());
    ASSERT_GE(received.size(), taken + 2);
    EXPECT_EQ(int16_t(board.memory().read16(out)), received[taken]);
    EXPECT_EQ(int16_t(board.memory().read16(out + 4)), received[taken + 1]);
    EXPECT_EQ(board.memory().read16(out + 2), uint16_t(kUntouched)) << "*ch0 is 16 bits";
    EXPECT_EQ(board.memory().read16(out + 6), uint16_t(kUntouched)) << "*ch1 is 16 bits";
}

INSTANTIATE_TEST_SUITE_P(Received, IisGetSample,
                         ::testing::Values(GetCase{"Nothing", 0, 0}, GetCase{"OneSample", 1, 1},
                                           GetCase{"OneFrame", 1, 0}, GetCase{"ThreeSamples", 2, 1},
                                           GetCase{"FullFifo", 4, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vorn::testing
