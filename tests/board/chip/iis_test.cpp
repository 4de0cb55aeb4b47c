// The IIS interface alone, on its own scheduler: the frame clock, the FIFOs and their counts,
// which conditions let frames move, underrun and overrun.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "board/chip/iis.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"

namespace vorn {
namespace {

// Register values, from the field tables.
constexpr uint32_t kPsr16 = 0x77;     // prescalers A and B: 7, divide by 16
// The three modes differ only in bits 7 and 6: 0x80 sends, 0x40 receives, 0xC0 does both. The low
// bits 0x09 are common to them, so clearing 0xC0 from one leaves the same format with no transfer
// direction.
constexpr uint32_t kModTx = 0x89;     // master, transmit, 16-bit, 256 fs, 32 fs bit clock
constexpr uint32_t kModRx = 0x49;     // the same, receive only
constexpr uint32_t kModBoth = 0xC9;   // transmit and receive
constexpr uint32_t kMod384 = 1u << 2; // codec clock 384 fs instead of 256 fs
constexpr uint32_t kFconTx = 1u << 9, kFconRx = 1u << 8;
constexpr uint32_t kConOn = 0x3; // interface and prescaler enabled
constexpr uint32_t kConRxIdle = 1u << 2, kConTxIdle = 1u << 3;

// 4096 cycles. It holds only while IISPSR is kPsr16 and the ratio is 256 fs; a test that changes
// either has to ask frame_period() instead.
constexpr uint32_t kPeriod = 16 * 256; // cycles per frame with kPsr16 at 256 fs

class IisTest : public ::testing::Test {
  protected:
    void SetUp() override {
        iis.frames.listen([this](const AudioFrame &f) { out.push_back(f); });
    }
    uint32_t rd(uint32_t offset) { return iis.read(offset, 4); }
    void wr(uint32_t offset, uint32_t value) { iis.write(offset, value, 4); }
    // The cast to uint16_t keeps a negative sample from being sign-extended: -200 goes out as
    // 0xFF38, not 0xFFFFFF38. The access is two bytes wide because a word write to IISFIF is
    // logged, which would upset tests that look at the log.
    void push(int16_t sample) { iis.write(Iis::IISFIF, uint16_t(sample), 2); }
    // Both counts are read back from IISFCON, transmit in bits 7:4 and receive in bits 3:0, so
    // these helpers test the register as the guest sees it.
    uint32_t tx_count() { return (rd(Iis::IISFCON) >> 4) & 0xF; }
    uint32_t rx_count() { return rd(Iis::IISFCON) & 0xF; }

    // The polling set-up of the firmware, with the interface switched on last.
    void start(uint32_t mod = kModTx, uint32_t fcon = kFconTx | kFconRx, uint32_t con = kConOn) {
        // The dividers and the mode go in before IISCON, so the frame clock starts with its period
        // already settled. Rewriting IISFCON here does not empty the FIFOs: samples pushed before
        // start() are still sent.
        wr(Iis::IISPSR, kPsr16);
        wr(Iis::IISMOD, mod);
        wr(Iis::IISFCON, fcon);
        wr(Iis::IISCON, con);
    }
    // Moves time on to `cycle`, running each event when it falls due.
    void run_to(uint64_t cycle) {
        // The bound is inclusive, so a frame ending exactly on `cycle` is delivered before this
        // returns. With nothing scheduled, next_event() is kNever and the loop is skipped.
        while (sched.next_event() <= cycle) {
            sched.advance_to(sched.next_event());
            sched.run_due();
        }
        sched.advance_to(cycle);
    }
    // The span is counted from now with the divider settings in force at the call. Since events at
    // the end of the span are included, n periods hold n frame ends even when the call comes in
    // the middle of a frame.
    void run_frames(uint64_t n) { run_to(sched.now() + n * iis.frame_period()); }

    // Drops the cycle stamps, so a test can compare sample values without working out times.
    std::vector<std::pair<int16_t, int16_t>> samples_out() const {
        std::vector<std::pair<int16_t, int16_t>> s;
        for (const auto &f : out)
            s.emplace_back(f.left, f.right);
        return s;
    }

    // The scheduler and the log must stay declared before the interface, which takes both in its
    // constructor; members are built in declaration order.
    Scheduler sched;
    GuestLog log;
    Iis iis{sched, log};
    std::vector<AudioFrame> out;
};

using Frames = std::vector<std::pair<int16_t, int16_t>>;

TEST_F(IisTest, RegistersHoldTheirResetValuesAndNoFrameClockRuns) {
    // The 0x100 is the channel index, bit 8, which reads 1 while the interface is stopped.
    EXPECT_EQ(rd(Iis::IISCON), 0x100u);
    EXPECT_EQ(rd(Iis::IISMOD), 0u);
    EXPECT_EQ(rd(Iis::IISPSR), 0u);
    EXPECT_EQ(rd(Iis::IISFCON), 0u);
    EXPECT_FALSE(iis.running());
    EXPECT_EQ(sched.next_event(), kNever);
}

TEST_F(IisTest, FramePeriodComesFromPrescalerAAndTheCodecClockRatio) {
    struct Case {
        uint32_t psr, mod, cycles;
    };
    // Prescaler A is IISPSR[7:4]; its divide factors: 0..7 -> 2,4,..,16; 8 -> 1; 9..15 ->
    // 3,5,..,15.
    const Case cases[] = {
        {0x77, kModTx, 16 * 256},
        {0x77, kModTx | kMod384, 16 * 384},
        {0x00, kModTx, 2 * 256},
        {0x07, kModTx, 2 * 256}, // prescaler B alone does not set the frame clock
        {0x88, kModTx, 1 * 256},
        {0x9F, kModTx, 3 * 256},
        {0xF0, kModTx | kMod384, 15 * 384},
        {0x30, kModTx, 8 * 256},
    };
    // The interface is not enabled here: the period follows from the two registers as they stand.
    // For 0x9F, prescaler A is 9, which divides by 3, giving 3 * 256 = 768 cycles.
    for (const auto &c : cases) {
        wr(Iis::IISPSR, c.psr);
        wr(Iis::IISMOD, c.mod);
        EXPECT_EQ(iis.frame_period(), c.cycles)
            << std::hex << "IISPSR 0x" << c.psr << " IISMOD 0x" << c.mod;
    }
}

TEST_F(IisTest, FramesLeaveOneFramePeriodApartFromTheMomentTheInterfaceStarts) {
    // Starting away from cycle 0 tells a clock counted from the enabling write from one tied to
    // multiples of the period: the frames are due at 5096, 9192 and 13288.
    sched.advance_to(1000);
    start();
    run_to(1000 + 3 * kPeriod);
    ASSERT_EQ(out.size(), 3u);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].cycle, 1000 + (i + 1) * kPeriod) << "frame " << i;
}

TEST_F(IisTest, FrameClockKeepsItsPhaseWhenItsEventsRunLate) {
    start();
    // One late visit three and a half frames in: the three frames carry their own times.
    sched.advance_to(3 * kPeriod + kPeriod / 2);
    // A single call at cycle 14336 has to catch up on the frames due at 4096, 8192 and 12288. The
    // next event stays on the grid at 16384; counting from the late visit would put it at 18432
    // and let the clock drift.
    sched.run_due();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].cycle, 1 * kPeriod);
    EXPECT_EQ(out[2].cycle, 3 * kPeriod);
    EXPECT_EQ(sched.next_event(), 4 * kPeriod);
}

TEST_F(IisTest, At64MHzTheStartUpSettingGives15625FramesASecond) {
    start();
    // 64,000,000 / 4096 is exactly 15625, so the last frame falls on the final cycle and counts
    // only because run_to() includes its bound. The FIFO is empty throughout; silent frames count
    // as sent too.
    run_to(64'000'000);
    EXPECT_EQ(iis.frames_sent(), 15625u);
    EXPECT_EQ(out.size(), 15625u);
}

TEST_F(IisTest, FifoCountsReadInIisfcon) {
    std::vector<std::pair<int16_t, int16_t>> input{{11, 12}};
    iis.frame_in.connect([&] { return input.front(); });
    wr(Iis::IISFCON, kFconTx | kFconRx);
    for (int16_t s : {1, 2, 3})
        push(s);
    // The counts share the register with the enable bits: 0x300 for the two FIFOs and 3 << 4 for
    // the samples give 0x330. The FIFO takes samples although the interface is still stopped.
    EXPECT_EQ(rd(Iis::IISFCON), kFconTx | kFconRx | (3u << 4));
    EXPECT_EQ(tx_count(), 3u);
    EXPECT_EQ(rx_count(), 0u);

    // This writes IISFCON again with zeros in the count fields, which leaves the three queued
    // samples alone. One frame then takes two of them, leaving one.
    start(kModBoth);
    run_frames(1); // two samples out, two in
    EXPECT_EQ(tx_count(), 1u);
    EXPECT_EQ(rx_count(), 2u);
    EXPECT_EQ(rd(Iis::IISFCON), kFconTx | kFconRx | (1u << 4) | 2u);
}

TEST_F(IisTest, SamplesLeaveInWriteOrderChannelZeroFirst) {
    start();
    for (int16_t s : {100, -200, 300, -32768, 32767, 0})
        push(s);
    // Pushing takes no simulated time, so the six samples are queued before the first frame ends.
    // They fill exactly three frames, hence no underrun.
    run_frames(3);
    EXPECT_EQ(samples_out(), (Frames{{100, -200}, {300, -32768}, {32767, 0}}));
    EXPECT_EQ(iis.tx_underruns(), 0u);
    EXPECT_EQ(tx_count(), 0u);
}

TEST_F(IisTest, AFifoWriteKeepsTheLowHalfWord) {
    std::vector<uint32_t> words;
    iis.fifo_writes.listen([&](uint32_t w) { words.push_back(w); });
    start();
    wr(Iis::IISFIF, 0x1234ABCD);
    wr(Iis::IISFIF, 0xFFFF0005);
    run_frames(1);
    // Listeners of fifo_writes get the whole word as written, while the FIFO queues only its low
    // half: 0xABCD goes out as a negative sample and 0xFFFF0005 as 5.
    EXPECT_EQ(words, (std::vector<uint32_t>{0x1234ABCD, 0xFFFF0005}));
    EXPECT_EQ(samples_out(), (Frames{{int16_t(0xABCD), 5}}));
}

TEST_F(IisTest, SamplesMoveOnlyWhenEveryConditionHolds) {
    struct Case {
        const char *what;
        uint32_t mod, fcon, con;
        bool sends;
    };
    const Case cases[] = {
        {"all set", kModTx, kFconTx, kConOn, true},
        {"transmit and receive", kModBoth, kFconTx | kFconRx, kConOn, true},
        {"interface disabled", kModTx, kFconTx, kConOn & ~1u, false},
        {"prescaler disabled", kModTx, kFconTx, kConOn & ~2u, false},
        {"receive mode only", kModRx, kFconTx, kConOn, false},
        {"no transfer mode", kModTx & ~0xC0u, kFconTx, kConOn, false},
        {"transmit FIFO disabled", kModTx, kFconRx, kConOn, false},
        {"transmit channel idle", kModTx, kFconTx, kConOn | kConTxIdle, false},
        {"receive channel idle", kModTx, kFconTx, kConOn | kConRxIdle, true},
    };
    for (const auto &c : cases) {
        // Each case builds its own device and scheduler, so queued samples, counters and pending
        // events cannot leak from one case into the next. The fixture's helpers act on its own
        // device, hence the direct writes.
        Scheduler s;
        GuestLog l;
        Iis dev(s, l);
        std::vector<AudioFrame> sent;
        dev.frames.listen([&](const AudioFrame &f) { sent.push_back(f); });
        // Four samples queued with the interface stopped, then the case's setting.
        dev.write(Iis::IISFCON, kFconTx, 4);
        for (int16_t v : {1, 2, 3, 4})
            dev.write(Iis::IISFIF, uint16_t(v), 2);
        dev.write(Iis::IISPSR, kPsr16, 4);
        dev.write(Iis::IISMOD, c.mod, 4);
        dev.write(Iis::IISFCON, c.fcon, 4);
        dev.write(Iis::IISCON, c.con, 4);
        // One step per period stands in for run_to(), which works on the fixture's scheduler.
        for (uint64_t t = kPeriod; t <= 3 * kPeriod; t += kPeriod) {
            s.advance_to(t);
            s.run_due();
        }
        if (c.sends) {
            // Four samples fill two frames, {1, 2} and {3, 4}; the third goes out silent, so three
            // frames are still expected and the FIFO ends empty.
            ASSERT_EQ(sent.size(), 3u) << c.what;
            EXPECT_EQ(sent[0].left, 1) << c.what;
            EXPECT_EQ(sent[1].right, 4) << c.what;
            EXPECT_EQ(dev.tx_count(), 0u) << c.what;
        } else {
            EXPECT_TRUE(sent.empty()) << c.what;
            EXPECT_EQ(dev.tx_count(), 4u) << c.what << ": the queued samples stay";
            // A blocked transmitter is not an underrun: the counter moves only when a frame is
            // sent without enough samples.
            EXPECT_EQ(dev.tx_underruns(), 0u) << c.what;
        }
    }
}

TEST_F(IisTest, AnEmptyTransmitFifoSendsSilenceAndCountsAnUnderrun) {
    start();
    push(7);
    push(8);
    run_frames(3);
    EXPECT_EQ(samples_out(), (Frames{{7, 8}, {0, 0}, {0, 0}}));
    EXPECT_EQ(iis.tx_underruns(), 2u);
    EXPECT_EQ(iis.frames_sent(), 3u);
}

TEST_F(IisTest, ALoneSampleLeavesOnChannelZeroAndTheFrameCountsAsAnUnderrun) {
    start();
    push(9);
    run_frames(1);
    EXPECT_EQ(samples_out(), (Frames{{9, 0}}));
    // Underruns are counted by frame, not by missing sample: half a frame missing adds one, just
    // as a wholly empty frame does.
    EXPECT_EQ(iis.tx_underruns(), 1u);
    EXPECT_EQ(tx_count(), 0u);
}

TEST_F(IisTest, TransmitFifoHoldsEightSamplesAndDropsTheRest) {
    start();
    for (int16_t s = 1; s <= 10; ++s)
        push(s);
    // Samples 9 and 10 find the FIFO full and are lost with a log entry. The fifth frame is
    // therefore silent rather than {9, 10}.
    EXPECT_EQ(tx_count(), 8u);
    EXPECT_FALSE(log.messages().empty());
    run_frames(5);
    EXPECT_EQ(samples_out(), (Frames{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {0, 0}}));
}

TEST_F(IisTest, WritesWithTheTransmitFifoDisabledAreDropped) {
    wr(Iis::IISFCON, kFconRx);
    push(5);
    EXPECT_EQ(tx_count(), 0u);
    EXPECT_FALSE(log.messages().empty());
}

TEST_F(IisTest, ReceiveFillsFromTheCodecInputChannelZeroFirst) {
    // The source advances at each call, so the values read back show that the interface asks it
    // once per frame.
    int16_t next = 1;
    iis.frame_in.connect([&] {
        const std::pair<int16_t, int16_t> f{next, int16_t(-next)};
        ++next;
        return f;
    });
    start(kModRx, kFconRx);
    run_frames(2);
    EXPECT_EQ(rx_count(), 4u);
    EXPECT_TRUE(out.empty()); // receive only: nothing is sent
    // The debugger's look at the FIFO shows its oldest sample and pops nothing.
    for (int look = 0; look < 2; ++look) {
        uint32_t sample = 0;
        ASSERT_TRUE(iis.peek(Iis::IISFIF, 2, sample));
        EXPECT_EQ(sample, 1u);
    }
    EXPECT_EQ(rx_count(), 4u);
    std::vector<int16_t> read;
    for (int i = 0; i < 4; ++i)
        read.push_back(int16_t(iis.read(Iis::IISFIF, 2)));
    EXPECT_EQ(read, (std::vector<int16_t>{1, -1, 2, -2}));
    EXPECT_EQ(rx_count(), 0u);
}

TEST_F(IisTest, AFullReceiveFifoDropsTheNewFrameAndCountsAnOverrun) {
    int16_t next = 1;
    iis.frame_in.connect([&] {
        const std::pair<int16_t, int16_t> f{next, int16_t(next + 100)};
        ++next;
        return f;
    });
    start(kModRx, kFconRx);
    run_frames(4); // 8 samples: full
    EXPECT_EQ(rx_count(), 8u);
    EXPECT_EQ(iis.rx_overruns(), 0u);
    run_frames(2);
    EXPECT_EQ(rx_count(), 8u);
    // Overruns are counted by frame: two lost frames of two samples each give 2, not 4.
    EXPECT_EQ(iis.rx_overruns(), 2u);
    // The oldest samples are kept; frames 5 and 6 are lost.
    EXPECT_EQ(int16_t(iis.read(Iis::IISFIF, 2)), 1);
    // Two reads are needed before a new frame fits whole. The source was still called for the lost
    // frames 5 and 6, which is why the next one to arrive carries 7 and 107.
    EXPECT_EQ(int16_t(iis.read(Iis::IISFIF, 2)), 101);
    // Room for one frame again: frame 7 arrives behind frame 4.
    run_frames(1);
    std::vector<int16_t> rest;
    while (rx_count() > 0)
        rest.push_back(int16_t(iis.read(Iis::IISFIF, 2)));
    EXPECT_EQ(rest, (std::vector<int16_t>{2, 102, 3, 103, 4, 104, 7, 107}));
}

TEST_F(IisTest, ReceiveFifoNeverHoldsMoreThanEightEvenWithRoomForHalfAFrame) {
    int16_t next = 1;
    iis.frame_in.connect([&] { return std::pair<int16_t, int16_t>{next, next}; });
    start(kModRx, kFconRx);
    run_frames(4);
    ASSERT_EQ(rx_count(), 8u);
    iis.read(Iis::IISFIF, 2); // seven left
    run_frames(1);
    // With room for one sample, the test accepts either outcome: the frame dropped whole, leaving
    // seven, or its first half stored, making eight. Only the limit of eight is fixed.
    EXPECT_LE(rx_count(), 8u);
    EXPECT_GE(rx_count(), 7u);
}

TEST_F(IisTest, ReceiveWithoutACodecInputGivesSilence) {
    start(kModRx, kFconRx);
    run_frames(1);
    // The frame is queued even with no source connected, so the zeros below are real samples and
    // not the result of reading an empty FIFO.
    ASSERT_EQ(rx_count(), 2u);
    EXPECT_EQ(iis.read(Iis::IISFIF, 2), 0u);
    EXPECT_EQ(iis.read(Iis::IISFIF, 2), 0u);
}

TEST_F(IisTest, ReceiveNeedsTheReceiveFifoAndAnActiveChannel) {
    for (const auto &[fcon, con] :
         {std::pair{kFconTx, kConOn}, std::pair{kFconRx, kConOn | kConRxIdle}}) {
        Scheduler s;
        GuestLog l;
        Iis dev(s, l);
        dev.write(Iis::IISPSR, kPsr16, 4);
        dev.write(Iis::IISMOD, kModBoth, 4);
        dev.write(Iis::IISFCON, fcon, 4);
        dev.write(Iis::IISCON, con, 4);
        // One jump over two periods is enough, as a late visit handles the frames it missed. With
        // receiving blocked, they are neither stored nor counted as overruns.
        s.advance_to(2 * kPeriod);
        s.run_due();
        EXPECT_EQ(dev.rx_count(), 0u) << "IISFCON " << fcon << " IISCON " << con;
        EXPECT_EQ(dev.rx_overruns(), 0u);
    }
}

TEST_F(IisTest, ReadingAnEmptyReceiveFifoGivesZeroAndIsLogged) {
    EXPECT_EQ(iis.read(Iis::IISFIF, 2), 0u);
    EXPECT_TRUE(log.contains("receive FIFO empty"));
}

TEST_F(IisTest, StoppingTheInterfaceStopsTheFrameClockAndRestartingRestartsIt) {
    start();
    run_frames(2);
    ASSERT_EQ(out.size(), 2u);
    wr(Iis::IISCON, 0);
    // Disabling the interface also withdraws the frame already scheduled, so no stray frame
    // arrives in the ten periods that follow.
    EXPECT_EQ(sched.next_event(), kNever);
    run_to(sched.now() + 10 * kPeriod);
    EXPECT_EQ(out.size(), 2u);

    // The odd 123 cycles put the restart off the old grid. The new frame is due at 49275 + 4096 =
    // 53371, whereas a clock that kept its old phase would give 53248.
    const uint64_t restart = sched.now() + 123;
    sched.advance_to(restart);
    wr(Iis::IISCON, kConOn);
    run_to(restart + kPeriod);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].cycle, restart + kPeriod);
}

// IISFIF is a halfword register; the firmware's word writes are reported and still queue
// the low half, as they always have here.
TEST_F(IisTest, WordAccessesToTheFifoAreReportedAndKeepTheLowHalf) {
    wr(Iis::IISFCON, 1u << 9); // transmit FIFO on
    iis.write(Iis::IISFIF, 0x1234, 2);
    // front() is evaluated only if the check fails, that is, when there is a message to show.
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
    wr(Iis::IISFIF, 0xABCD5678);
    EXPECT_EQ(tx_count(), 2u);
    EXPECT_TRUE(log.contains("IIS: 4-byte write of 0xabcd5678 to IISFIF: width not supported"));
}

// IISCON bit 8 names the channel being sent: 0 (left) in the first half of each frame, 1
// (right) in the second, and 1 while the interface is stopped.
TEST_F(IisTest, TheChannelIndexFollowsTheHalfFrameUnderWay) {
    start();
    const uint64_t begin = sched.now();
    struct Case {
        uint64_t at; // cycles after the start
        uint32_t index;
    };
    // A half frame is 2048 cycles, so the samples at 1024, 3072, 5120 and 7168 fall in the middle
    // of the halves, well clear of the changeovers.
    const Case cases[] = {
        {kPeriod / 4, 0},
        {3 * kPeriod / 4, 1},
        {kPeriod + kPeriod / 4, 0},
        {kPeriod + 3 * kPeriod / 4, 1},
    };
    for (const Case &c : cases) {
        run_to(begin + c.at);
        EXPECT_EQ((rd(Iis::IISCON) >> 8) & 1, c.index) << "at cycle " << c.at;
    }
    // A quarter into the third frame a running interface would read 0, so the 1 read after the
    // stop can only come from the stopped state.
    run_to(begin + 2 * kPeriod + kPeriod / 4);
    wr(Iis::IISCON, 0);
    EXPECT_EQ((rd(Iis::IISCON) >> 8) & 1, 1u) << "stopped";
}

} // namespace
} // namespace vorn
