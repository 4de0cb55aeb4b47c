// The IIS driver on the board: set-up in each mode, polling play and record, DMA play once
// and looping with pause and continue, a second play waiting for the first, the BDMA words
// and interrupt, and WAV images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <unicorn/unicorn.h>

#include "support/bsp_fixture.h"
#include "support/register_writes.h"

namespace vorn::testing {
namespace {

constexpr uint32_t kDmaMode = 1, kPollingMode = 2;
constexpr uint32_t kIISCON = 0x01D18000, kIISMOD = 0x01D18004, kIISPSR = 0x01D18008,
                   kIISFCON = 0x01D1800C;
constexpr uint32_t kBDCON0 = 0x01F80000, kBDISRC0 = 0x01F80004, kBDIDES0 = 0x01F80008,
                   kBDICNT0 = 0x01F8000C;
constexpr unsigned kBdma0Source = 17;
constexpr double kFrameRate = 15625;

using Frames = std::vector<std::pair<int16_t, int16_t>>;

// Frames whose samples are all distinct and non-zero, so that silence never matches them.
Frames ramp(size_t n, int16_t base = 1) {
    Frames f(n);
    for (size_t i = 0; i < n; ++i)
        f[i] = {int16_t(base + 2 * i), int16_t(-(base + 2 * int(i)) - 1)};
    return f;
}

class IisDriverTest : public BspTest {
  protected:
    void SetUp() override { init_system(); }

    // The codec's input: frames (1, -1), (2, -2), ... in turn.
    void feed_counting_input() {
        board.iis().frame_in.connect([next = int16_t(1)]() mutable {
            const std::pair<int16_t, int16_t> f{next, int16_t(-next)};
            ++next;
            return f;
        });
    }

    uint32_t place(const Frames &frames, uint32_t extra = 0) {
        const uint32_t at = scratch.take(uint32_t(frames.size()) * 4 + extra + 4);
        for (size_t i = 0; i < frames.size(); ++i) {
            board.memory().write16(at + 4 * uint32_t(i), uint16_t(frames[i].first));
            board.memory().write16(at + 4 * uint32_t(i) + 2, uint16_t(frames[i].second));
        }
        return at;
    }
    Frames read_frames(uint32_t at, size_t n) {
        Frames f(n);
        for (size_t i = 0; i < n; ++i)
            f[i] = {int16_t(board.memory().read16(at + 4 * uint32_t(i))),
                    int16_t(board.memory().read16(at + 4 * uint32_t(i) + 2))};
        return f;
    }
    // What left the IIS since the last clear, without the silence of an empty FIFO.
    Frames sounding() {
        Frames f;
        for (const AudioFrame &a : board.audio_out())
            if (a.left != 0 || a.right != 0)
                f.emplace_back(a.left, a.right);
        return f;
    }
    double seconds_of(size_t frames) const { return double(frames) / kFrameRate; }
};

TEST_F(IisDriverTest, InitSetsUpEachMode) {
    call("iis_init", {kPollingMode});
    EXPECT_EQ(read(kIISMOD), 0xC9u);
    EXPECT_EQ(read(kIISFCON) & 0xF00, 0x300u);
    EXPECT_EQ(read(kIISCON) & 0x3F, 0x03u);
    EXPECT_EQ(read(kIISPSR), 0x77u);
    EXPECT_EQ(read(reg::PCONC) & 0xFF, 0xFFu);
    EXPECT_EQ(read(reg::PUPC) & 0xF, 0xBu);
    EXPECT_EQ(read(reg::PCONE) & 0x30000, 0x20000u);
    EXPECT_EQ(read(reg::PUPE) & 0x100, 0x100u);
    // Frames leave continuously at 64 MHz / 16 / 256.
    const uint64_t before = board.iis().frames_sent();
    board.run_for(1.0);
    EXPECT_NEAR(double(board.iis().frames_sent() - before), kFrameRate, 1.0);

    call("iis_init", {kDmaMode});
    EXPECT_EQ(read(kIISMOD), 0x09u);
    EXPECT_EQ(read(kIISFCON) & 0xF00, 0u);
    EXPECT_EQ(read(kIISCON) & 0x3F, 0u);
    EXPECT_EQ(read(layout::vector_slot_of_source(kBdma0Source)), board.symbol("isr_bdma0"));
    EXPECT_EQ(read(reg::INTMSK) & ((1u << 26) | (1u << kBdma0Source)), 0u);
    for (uint32_t r : {kBDCON0, kBDISRC0, kBDIDES0, kBDICNT0})
        EXPECT_EQ(read(r), 0u);
    EXPECT_EQ(call("iis_status"), 0u);
}

TEST_F(IisDriverTest, CloseRestoresTheDefaultHandler) {
    call("iis_init", {kDmaMode});
    const uint32_t other = read(layout::vector_slot_of_source(kBdma0Source - 1));
    call("bdma0_close");
    EXPECT_EQ(read(layout::vector_slot_of_source(kBdma0Source)), board.symbol("isr_BDMA0_dummy"));
    EXPECT_EQ(read(reg::INTMSK) & (1u << kBdma0Source), 1u << kBdma0Source);
    EXPECT_EQ(read(layout::vector_slot_of_source(kBdma0Source - 1)), other);
}

// A request the channel latched while masked (a transfer ended with nobody listening) is
// cleared by bdma0_open: the handler sees only requests raised after it.
TEST_F(IisDriverTest, Bdma0OpenDropsARequestRaisedBeforeIt) {
    call("bdma0_init");
    board.raise_interrupt(kBdma0Source);
    ASSERT_NE(read(reg::INTPND) & (1u << kBdma0Source), 0u);
    const uint32_t handler = install_counting_handler(kBdma0Source);
    call("bdma0_open", {handler});
    park_idle(board);
    board.run_for(0.01);
    EXPECT_EQ(handler_calls(), 0u);
    board.raise_interrupt(kBdma0Source);
    board.run_for(0.01);
    EXPECT_EQ(handler_calls(), 1u);
    call("bdma0_close");
}

TEST_F(IisDriverTest, PollingPlaySendsWholeFramesInOrder) {
    call("iis_init", {kPollingMode});
    struct Case {
        uint32_t length;
        size_t frames;
    };
    // A partial frame at the end is not sent; `loop` changes nothing here.
    const Case cases[] = {{0, 0}, {8, 2}, {6, 1}, {4000, 1000}};
    for (const Case &c : cases) {
        const Frames frames = ramp(c.length / 4 + 1);
        const uint32_t buffer = place(frames);
        board.clear_audio_out();
        call("iis_play", {buffer, c.length, 1});
        board.run_for(0.001); // the FIFO drains
        EXPECT_EQ(sounding(), Frames(frames.begin(), frames.begin() + c.frames))
            << "length " << c.length;
    }
}

TEST_F(IisDriverTest, PollingPlayOfAFiveSecondBufferKeepsUpWithTheCodec) {
    call("iis_init", {kPollingMode});
    const Frames frames = ramp(80000);
    const uint32_t buffer = place(frames);
    board.clear_audio_out();
    call("iis_play", {buffer, 320000, 0}, 6.0);
    board.run_for(0.001);
    EXPECT_EQ(sounding(), frames);
    EXPECT_NEAR(board.seconds() - board.clock().seconds_at(board.audio_out().front().cycle),
                seconds_of(80000), 0.002);
}

TEST_F(IisDriverTest, PollingRecordStoresTheFramesAsTheyArrive) {
    feed_counting_input();
    call("iis_init", {kPollingMode});
    for (uint32_t length : {0u, 8u, 320000u}) {
        const uint32_t buffer = place(Frames(length / 4 + 1, {0x5A5A, 0x5A5A}));
        call("iis_rec", {buffer, length}, 6.0);
        const Frames got = read_frames(buffer, length / 4 + 1);
        // Consecutive frames of the input (starting with what waited in the FIFO), then the
        // untouched guard frame.
        for (size_t i = 1; i < length / 4; ++i)
            ASSERT_EQ(got[i].first, int16_t(got[i - 1].first + 1)) << "length " << length;
        for (size_t i = 0; i < length / 4; ++i)
            ASSERT_EQ(got[i].second, int16_t(-got[i].first));
        EXPECT_EQ(got[length / 4], std::make_pair(int16_t(0x5A5A), int16_t(0x5A5A)));
    }
}

// The receive FIFO is not emptied first: the frames already waiting in it are the first
// stored. From the start of the interface it holds the input's first four frames.
TEST_F(IisDriverTest, PollingRecordStartsWithTheFramesWaitingInTheFifo) {
    feed_counting_input();
    call("iis_init", {kPollingMode});
    ASSERT_TRUE(board.run_until([this] { return board.iis().rx_count() == 8; }, 0.01));
    const uint32_t buffer = place(Frames(64, {0x5A5A, 0x5A5A}));
    call("iis_rec", {buffer, 64 * 4});
    const Frames got = read_frames(buffer, 64);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], std::make_pair(int16_t(i + 1), int16_t(-int(i) - 1))) << "frame " << i;
    EXPECT_EQ(board.iis().rx_overruns(), 0u);
}

class IisDmaTest : public IisDriverTest {
  protected:
    void SetUp() override {
        IisDriverTest::SetUp();
        call("iis_init", {kDmaMode});
        park_idle(board);
    }
    // Runs until the busy flag drops, or the time is out.
    bool wait_idle(double timeout) {
        return board.run_until([this] { return call("iis_status") == 0; }, timeout, 20000);
    }
};

TEST_F(IisDmaTest, PlayOnceMovesTheBufferAndEndsWithTheInterrupt) {
    const Frames frames = ramp(1000);
    const uint32_t buffer = place(frames);
    board.clear_audio_out();
    call("iis_play", {buffer, 4000, 0});
    EXPECT_EQ(read(kBDISRC0), buffer | 0x50000000);
    EXPECT_EQ(read(kBDIDES0), 0x71d18010u);
    EXPECT_EQ(read(kBDICNT0), 4000u | 0x44d00000);
    EXPECT_EQ(read(kBDCON0) & 0x3, 0u);
    EXPECT_EQ(read(kIISMOD) & 0xC0, 0x80u);
    EXPECT_EQ(read(kIISFCON) & 0xF00, 0xA00u);
    EXPECT_EQ(read(kIISCON) & 0x3F, 0x23u);
    EXPECT_EQ(call("iis_status"), 1u);
    park_idle(board);
    ASSERT_TRUE(wait_idle(seconds_of(1000) + 0.01));
    // Idle once the last frame has left the FIFO.
    EXPECT_NEAR(board.seconds(),
                board.clock().seconds_at(board.audio_out().front().cycle) + seconds_of(1000 - 1),
                0.001);
    EXPECT_EQ(sounding(), frames);
    EXPECT_EQ(board.bdma().units(0), 2000u);
    EXPECT_EQ(read(kIISCON) & 1, 0u);
    EXPECT_EQ(read(reg::INTPND) & (1u << kBdma0Source), 0u);
}

// Buffers the channel moves into the FIFO at once, and one just longer: every frame is heard
// before the interface stops.
TEST_F(IisDmaTest, PlayOnceOfAShortBufferIsHeardWhole) {
    for (size_t n : {1u, 2u, 4u, 5u}) {
        SCOPED_TRACE(std::to_string(n) + " frames");
        const Frames frames = ramp(n, int16_t(100 * n));
        const uint32_t buffer = place(frames);
        board.clear_audio_out();
        call("iis_play", {buffer, uint32_t(4 * n), 0});
        park_idle(board);
        ASSERT_TRUE(wait_idle(seconds_of(n) + 0.01));
        board.run_for(0.002);
        EXPECT_EQ(sounding(), frames);
        EXPECT_EQ(read(kIISCON) & 1, 0u);
    }
}

// The busy flag is set before IISCON starts the interface: a short buffer can reach its
// terminal count at once, and the handler's clearing must come after the setting.
TEST_F(IisDmaTest, TheBusyFlagIsSetBeforeTheInterfaceStarts) {
    const uint32_t busy_flag = board.symbol("_ZN12_GLOBAL__N_14flagE"); // the module's own
    struct Case {
        const char *what;
        uint32_t iiscon;
    };
    const Case cases[] = {{"play", 0x23}, {"play looping", 0x23}, {"rec", 0x13}};
    const uint32_t buffer = place(ramp(16));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        call("iis_pause");
        const RegisterWrites writes(board, {{busy_flag, busy_flag + 1}, {kIISCON, kIISCON + 4}});
        if (std::string(c.what) == "rec")
            call("iis_rec", {buffer, 64});
        else
            call("iis_play", {buffer, 64, std::string(c.what) == "play" ? 0u : 1u});
        const long set = writes.find(busy_flag, 1), start = writes.find(kIISCON, c.iiscon);
        ASSERT_GE(set, 0) << "the busy flag was not set";
        ASSERT_GE(start, 0) << "IISCON was not started";
        EXPECT_LT(set, start);
        EXPECT_EQ(writes.find(busy_flag, 0, size_t(set) + 1), -1) << "cleared again";
    }
}

TEST_F(IisDmaTest, LoopingPlayRepeatsUntilPausedAndContinuesWhereItStood) {
    const Frames frames = ramp(100);
    const uint32_t buffer = place(frames);
    board.clear_audio_out();
    call("iis_play", {buffer, 400, 1});
    EXPECT_EQ(read(kBDICNT0), 400u | 0x44300000);
    park_idle(board);
    board.run_for(seconds_of(350));
    EXPECT_EQ(call("iis_status"), 1u);
    Frames out = sounding();
    ASSERT_GE(out.size(), 340u);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], frames[i % 100]) << "frame " << i;

    call("iis_pause");
    EXPECT_EQ(call("iis_status"), 0u);
    EXPECT_EQ(read(kIISCON) & 1, 0u);
    const size_t paused_at = sounding().size();
    park_idle(board);
    board.run_for(0.05);
    EXPECT_EQ(sounding().size(), paused_at);

    call("iis_continue");
    EXPECT_EQ(call("iis_status"), 1u);
    park_idle(board);
    board.run_for(seconds_of(200));
    out = sounding();
    ASSERT_GE(out.size(), paused_at + 190);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], frames[i % 100]) << "frame " << i << " after continuing";
}

TEST_F(IisDmaTest, ASecondPlayWaitsForTheFirstToEnd) {
    const Frames first = ramp(500, 1), second = ramp(300, 5001);
    const uint32_t a = place(first), b = place(second);
    board.clear_audio_out();
    call("iis_play", {a, 2000, 0});
    const double start = board.seconds();
    call("iis_play", {b, 1200, 0});
    EXPECT_NEAR(board.seconds() - start, seconds_of(500), 0.001);
    park_idle(board);
    ASSERT_TRUE(wait_idle(0.1));
    Frames expected(first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(sounding(), expected);
}

TEST_F(IisDmaTest, ContinueWithNothingPausedLeavesTheModuleBusy) {
    call("iis_continue");
    EXPECT_EQ(call("iis_status"), 1u);
}

TEST_F(IisDmaTest, RecordingFillsTheBufferThroughTheChannel) {
    int16_t next = 1;
    board.iis().frame_in.connect([&] {
        const std::pair<int16_t, int16_t> f{next, int16_t(next + 1000)};
        ++next;
        return f;
    });
    const uint32_t buffer = place(Frames(201, {0x5A5A, 0x5A5A}));
    call("iis_rec", {buffer, 800});
    EXPECT_EQ(read(kBDISRC0), 0x71d18010u);
    EXPECT_EQ(read(kBDIDES0), buffer | 0x90000000);
    EXPECT_EQ(read(kBDICNT0), 800u | 0x44d00000);
    EXPECT_EQ(read(kIISMOD) & 0xC0, 0x40u);
    EXPECT_EQ(read(kIISFCON) & 0xF00, 0x500u);
    EXPECT_EQ(read(kIISCON) & 0x3F, 0x13u);
    park_idle(board);
    ASSERT_TRUE(wait_idle(seconds_of(200) + 0.01));
    const Frames got = read_frames(buffer, 201);
    for (size_t i = 0; i < 200; ++i)
        ASSERT_EQ(got[i], std::make_pair(int16_t(i + 1), int16_t(i + 1001))) << "frame " << i;
    EXPECT_EQ(got[200], std::make_pair(int16_t(0x5A5A), int16_t(0x5A5A)));
}

TEST_F(IisDmaTest, LengthsTheChannelCannotHoldAreRefused) {
    const uint32_t buffer = place(ramp(4));
    call("iis_play", {buffer, 0x100000, 0});
    EXPECT_EQ(call("iis_status"), 0u);
    EXPECT_EQ(read(kBDICNT0), 0u);
    call("iis_play", {0x10000000, 16, 0});
    EXPECT_EQ(read(kBDICNT0), 0u);
}

// Less than a frame arms nothing: a count of 0 would never reach its terminal count and
// the module would stay busy for good. A whole buffer then plays as from idle.
TEST_F(IisDmaTest, ATransferOfNoWholeFrameReturnsIdleAtOnce) {
    const uint32_t buffer = place(ramp(4));
    for (uint32_t length : {0u, 1u, 2u, 3u}) {
        for (const char *op : {"play", "play looping", "rec"}) {
            SCOPED_TRACE(std::string(op) + ", length " + std::to_string(length));
            if (std::string(op) == "rec")
                call("iis_rec", {buffer, length});
            else
                call("iis_play", {buffer, length, std::string(op) == "play" ? 0u : 1u});
            EXPECT_EQ(call("iis_status"), 0u);
            EXPECT_EQ(read(kBDICNT0), 0u);
            EXPECT_EQ(read(kIISCON) & 1, 0u);
        }
    }
    board.clear_audio_out();
    call("iis_play", {buffer, 16, 0});
    park_idle(board);
    EXPECT_TRUE(wait_idle(0.01));
}

// A WAV image: RIFF header, optional extra chunk, fmt, data.
std::vector<uint8_t> wav_image(const Frames &frames, const std::string &extra_chunk = "") {
    auto le32 = [](std::vector<uint8_t> &v, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
    };
    auto le16 = [](std::vector<uint8_t> &v, uint16_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    };
    std::vector<uint8_t> body;
    for (char c : std::string("WAVE"))
        body.push_back(uint8_t(c));
    if (!extra_chunk.empty()) {
        for (char c : std::string("LIST"))
            body.push_back(uint8_t(c));
        le32(body, uint32_t(extra_chunk.size()));
        body.insert(body.end(), extra_chunk.begin(), extra_chunk.end());
    }
    for (char c : std::string("fmt "))
        body.push_back(uint8_t(c));
    le32(body, 16);
    le16(body, 1);
    le16(body, 2);
    le32(body, 15625);
    le32(body, 15625 * 4);
    le16(body, 4);
    le16(body, 16);
    for (char c : std::string("data"))
        body.push_back(uint8_t(c));
    le32(body, uint32_t(frames.size() * 4));
    for (const auto &[l, r] : frames) {
        le16(body, uint16_t(l));
        le16(body, uint16_t(r));
    }
    std::vector<uint8_t> file;
    for (char c : std::string("RIFF"))
        file.push_back(uint8_t(c));
    le32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

class WavPlaybackTest : public IisDriverTest {
  protected:
    void SetUp() override {
        IisDriverTest::SetUp();
        call("iis_init", {kPollingMode});
    }
    uint32_t place_bytes(const std::vector<uint8_t> &bytes) {
        const uint32_t at = scratch.take(uint32_t(bytes.size()) + 64);
        board.memory().write(at, bytes.data(), uint32_t(bytes.size()));
        return at;
    }
    Frames play(const std::vector<uint8_t> &image) {
        const uint32_t at = place_bytes(image);
        board.clear_audio_out();
        call("iis_playwawFile", {at});
        board.run_for(0.001);
        return sounding();
    }
};

TEST_F(WavPlaybackTest, ACanonicalFilePlaysItsDataChunk) {
    const Frames frames = ramp(300);
    const std::vector<uint8_t> image = wav_image(frames);
    ASSERT_EQ(std::string(image.begin() + 36, image.begin() + 40), "data"); // 44-byte header
    EXPECT_EQ(play(image), frames);
}

TEST_F(WavPlaybackTest, TheFirstDataTagWinsWhereverItStands) {
    // "data" inside another chunk's text, followed by a length of 8: the two frames after it
    // are played instead of the real chunk.
    std::string text = "xdata";
    const Frames early = {{111, 222}, {333, 444}};
    for (uint8_t b : {8, 0, 0, 0})
        text.push_back(char(b));
    for (const auto &[l, r] : early)
        for (uint16_t v : {uint16_t(l), uint16_t(r)}) {
            text.push_back(char(v & 0xFF));
            text.push_back(char(v >> 8));
        }
    EXPECT_EQ(play(wav_image(ramp(50), text)), early);
}

TEST_F(WavPlaybackTest, AnImageWithoutTheTagPlaysNothingAndReturns) {
    std::vector<uint8_t> image = wav_image(ramp(50));
    std::memcpy(image.data() + 36, "dada", 4);
    const double start = board.seconds();
    EXPECT_TRUE(play(image).empty());
    EXPECT_LT(board.seconds() - start, 0.01);
    // No RIFF header either: the scan ends after 64 KB of zeros.
    std::vector<uint8_t> zeros(70000, 0);
    EXPECT_TRUE(play(zeros).empty());
}

TEST_F(WavPlaybackTest, AnEmptyDataChunkInDmaModeLeavesTheModuleIdle) {
    call("iis_init", {kDmaMode});
    const uint32_t at = place_bytes(wav_image({}));
    call("iis_playwawFile", {at});
    EXPECT_EQ(call("iis_status"), 0u);
    EXPECT_EQ(read(kBDICNT0), 0u);
}

TEST_F(WavPlaybackTest, AChunkLongerThanItsFileIsCutAtTheFilesEnd) {
    const Frames frames = ramp(20);
    std::vector<uint8_t> image = wav_image(frames);
    const uint32_t huge = 0x00100000;
    std::memcpy(image.data() + 40, &huge, 4);
    EXPECT_EQ(play(image), frames);
}

// An image near the end of the memory it lies in, with sizes that run past that end (all
// ones, as erased or unset memory gives): the scan and the samples played stop at the end
// of that SDRAM or internal SRAM, and nothing beyond it is read.
TEST_F(WavPlaybackTest, AFileIsReadNoFurtherThanTheEndOfItsMemory) {
    struct Case {
        const char *what;
        uint32_t at, memory_end;
        bool riff, tag;
    };
    const Case cases[] = {
        {"RIFF in SDRAM", 0x0C7F0000, 0x0C800000, true, true},
        {"RIFF in internal SRAM", 0x10001000, 0x10002000, true, true},
        {"no RIFF in SDRAM", 0x0C7F0000, 0x0C800000, false, true},
        {"no RIFF in internal SRAM", 0x10001000, 0x10002000, false, true},
        {"RIFF without a data tag in SDRAM", 0x0C7F0000, 0x0C800000, true, false},
        {"no RIFF and no tag at the end of internal SRAM", 0x10001F00, 0x10002000, false, false},
    };
    constexpr uint32_t kAllOnes = 0xFFFFFFFF;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = wav_image({});
        if (c.riff)
            std::memcpy(image.data() + 4, &kAllOnes, 4);
        else
            std::memcpy(image.data(), "JUNK", 4);
        if (!c.tag)
            std::memcpy(image.data() + 36, "dada", 4);
        std::memcpy(image.data() + 40, &kAllOnes, 4);
        const uint32_t data = c.at + uint32_t(image.size());
        // Distinct frames after the header, up to the memory's end or for 16 KB (SDRAM's
        // last 32 KB hold the stacks and the vector table, left as they are).
        const size_t frames = std::min<size_t>((c.memory_end - data) / 4, 4096);
        const Frames samples = ramp(frames);
        for (size_t i = 0; i < frames; ++i) {
            board.memory().write16(data + 4 * uint32_t(i), uint16_t(samples[i].first));
            board.memory().write16(data + 4 * uint32_t(i) + 2, uint16_t(samples[i].second));
        }
        board.memory().write(c.at, image.data(), uint32_t(image.size()));
        board.clear_audio_out();
        const double start = board.seconds();
        ASSERT_NO_THROW(call("iis_playwawFile", {c.at}, 2.0));
        ASSERT_FALSE(board.fault().has_value()) << board.fault()->message;
        const double took = board.seconds() - start;
        board.run_for(0.001);
        const Frames out = sounding();
        if (!c.tag) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        // Whole frames up to the end; the call returns with the last few still in the FIFO.
        const size_t played = (c.memory_end - data) / 4;
        EXPECT_NEAR(took, seconds_of(played), seconds_of(8));
        ASSERT_GE(out.size(), frames);
        EXPECT_EQ(Frames(out.begin(), out.begin() + long(frames)), samples);
        if (frames == played) {
            EXPECT_EQ(out.size(), played);
        }
    }
}

// The loads of more than a byte that the CPU makes at an address not a multiple of their
// size, inside a range. The engine answers them as an ARMv6 would; the ARM7TDMI does not
// (an unaligned halfword is unpredictable, a word is rotated), so each is a wrong sample
// on the chip.
class UnalignedLoads {
  public:
    UnalignedLoads(Board &board, uint32_t begin, uint32_t end) : engine_(board.cpu().engine()) {
        uc_hook_add(engine_, &hook_, UC_HOOK_MEM_READ, reinterpret_cast<void *>(&on_read), this,
                    begin, end - 1);
    }
    ~UnalignedLoads() { uc_hook_del(engine_, hook_); }
    const std::vector<uint32_t> &addresses() const { return addresses_; }

  private:
    static void on_read(uc_engine *, uc_mem_type, uint64_t address, int size, int64_t, void *user) {
        if (size > 1 && address % uint64_t(size) != 0)
            static_cast<UnalignedLoads *>(user)->addresses_.push_back(uint32_t(address));
    }
    uc_engine *engine_;
    uc_hook hook_ = 0;
    std::vector<uint32_t> addresses_;
};

// A data chunk at an odd address (an odd-sized chunk before it, or the image itself placed
// at an odd address) plays the samples it holds, read without unaligned loads.
TEST_F(WavPlaybackTest, ADataChunkAtAnOddAddressPlaysItsSamples) {
    struct Case {
        uint32_t misalign;
        std::string extra_chunk;
    };
    const Case cases[] = {{0, "odd"}, {1, ""}, {3, ""}, {2, ""}, {1, "odd"}};
    const Frames frames = {{0x1234, -0x1234}, {-1, 1}, {0x7FFF, -0x8000}, {0x00FF, 0x7F80}};
    for (const Case &c : cases) {
        const std::vector<uint8_t> image = wav_image(frames, c.extra_chunk);
        const uint32_t at = scratch.take(uint32_t(image.size()) + 8) + c.misalign;
        board.memory().write(at, image.data(), uint32_t(image.size()));
        const uint32_t data = at + uint32_t(image.size() - frames.size() * 4);
        SCOPED_TRACE(::testing::Message() << "data chunk at 0x" << std::hex << data);
        const UnalignedLoads unaligned(board, at, at + uint32_t(image.size()));
        board.clear_audio_out();
        call("iis_playwawFile", {at});
        board.run_for(0.001);
        EXPECT_EQ(sounding(), frames);
        EXPECT_TRUE(unaligned.addresses().empty())
            << unaligned.addresses().size() << " unaligned loads, the first at 0x" << std::hex
            << unaligned.addresses().front();
    }
}

// BDMA moves halfwords from even addresses only: a chunk at an odd one is not started.
TEST_F(WavPlaybackTest, ADataChunkAtAnOddAddressIsNotGivenToTheChannel) {
    call("iis_init", {kDmaMode});
    const std::vector<uint8_t> image = wav_image(ramp(8), "odd");
    const uint32_t at = place_bytes(image);
    call("iis_playwawFile", {at});
    EXPECT_EQ(call("iis_status"), 0u);
    EXPECT_EQ(read(kBDICNT0), 0u);
}

} // namespace
} // namespace vorn::testing
