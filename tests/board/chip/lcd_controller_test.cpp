// The LCD controller alone, on its own scheduler and a fake memory: the fields decoded from
// the firmware's set-up, the frame fetch in each byte order and pixel format, the virtual
// screen, the end address, LINECNT, the frame clock and the clock gate.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/chip/lcd_controller.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"

namespace vorn {
namespace {

using L = LcdController;

// The firmware's lcd_init, for a frame buffer at 0x0C120000:
//   LCDSADDR1 = 0x10000000 | (0x0C120000 >> 1)                 = 0x16090000
//   LCDSADDR2 = 0x20000000 | (((0x0C120000 + 38400) >> 1) & 0x1FFFFF)
//             = 0x20000000 | (0x0C129600 >> 1 & 0x1FFFFF)       = 0x20094B00
constexpr uint32_t kBuffer = 0x0C120000;
constexpr uint32_t kSaddr1 = 0x16090000, kSaddr2 = 0x20094B00;
// LCDCON2 0x13CEF: LINEVAL [9:0] = 0xEF = 239, HOZVAL [20:10] = 0x4F = 79, LINEBLANK 0.
// LCDCON1 0x1C020: CLKVAL [21:12] = 0x1C = 28, DISMODE [6:5] = 01, WLH = WDLY = 00.
constexpr uint32_t kCon2 = 0x13CEF, kCon1 = 0x1C020;
// A line: 80 VCLKs of 2 x 28 MCLKs, then 4 + 4 for the VLINE pulse and its delay.
constexpr uint64_t kLine = 80 * 56 + 4 + 4;   // 4488
constexpr uint64_t kPanelFrame = 240 * kLine; // 1077120

// LCDSADDR1: MODESEL [28:27].
constexpr uint32_t kMono = 0u << 27, kGrey4 = 1u << 27, kGrey16 = 2u << 27, kColour = 3u << 27;
constexpr uint32_t kBswp = 1u << 29;
constexpr uint32_t kEnvid = 1, kInvVd = 1u << 1;
constexpr uint32_t kSingle4 = 1u << 5, kDual4 = 0u << 5;

// Guest memory at kBuffer.
struct FakeMemory {
    explicit FakeMemory(size_t size, uint8_t fill = 0) : bytes(size, fill) {}
    L::MemoryReader reader() {
        return [this](uint32_t address, void *out, uint32_t size) {
            reads.push_back({address, size});
            ASSERT_GE(address, kBuffer);
            ASSERT_LE(address - kBuffer + size, bytes.size());
            std::memcpy(out, bytes.data() + (address - kBuffer), size);
        };
    }
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> reads;
};

class LcdControllerTest : public ::testing::Test {
  protected:
    uint32_t rd(uint32_t offset) { return lcd.read(offset, 4); }
    void wr(uint32_t offset, uint32_t value) { lcd.write(offset, value, 4); }

    void firmware_init() {
        wr(L::DITHMODE, 0x12210);
        wr(L::DP1_2, 0xA5A5);
        wr(L::DP4_7, 0xBA5DA65);
        wr(L::DP3_5, 0xA5A5F);
        wr(L::DP2_3, 0xD6B);
        wr(L::DP5_7, 0xEB7B5ED);
        wr(L::DP3_4, 0x7DBE);
        wr(L::DP4_5, 0x7EBDF);
        wr(L::DP6_7, 0x7FDFBFE);
        wr(L::REDLUT, 0);
        wr(L::GREENLUT, 0);
        wr(L::BLUELUT, 0);
        wr(L::LCDCON2, kCon2);
        wr(L::LCDCON3, 0);
        wr(L::LCDSADDR1, kSaddr1);
        wr(L::LCDSADDR2, kSaddr2);
        wr(L::LCDSADDR3, 0x50);
        wr(L::LCDCON1, kCon1);
        wr(L::LCDCON1, rd(L::LCDCON1) & ~kEnvid);
    }
    void lcd_on() { wr(L::LCDCON1, rd(L::LCDCON1) | kEnvid); }
    void lcd_off() { wr(L::LCDCON1, rd(L::LCDCON1) & ~kEnvid); }

    // A small frame at kBuffer: width 4 x (hozval + 1), `lines` lines, `page` halfwords shown
    // and `skip` skipped per line, LCDBASEL just past the last line unless given.
    void small_frame(uint32_t mode, bool bswp, unsigned hozval, unsigned lines, unsigned page,
                     unsigned skip = 0, int end_halfwords = -1, uint32_t con1_extra = 0) {
        const uint32_t upper = (kBuffer >> 1) & 0x1FFFFF;
        const uint32_t lower =
            upper + (end_halfwords >= 0 ? uint32_t(end_halfwords) : (page + skip) * lines);
        wr(L::LCDCON2, (hozval << 10) | (lines - 1));
        wr(L::LCDSADDR1, mode | (kBuffer >> 1));
        wr(L::LCDSADDR2, (bswp ? kBswp : 0) | lower);
        wr(L::LCDSADDR3, (skip << 9) | page);
        wr(L::LCDCON1, kCon1 | con1_extra | kEnvid);
    }

    void run_to(uint64_t cycle) {
        while (sched.next_event() <= cycle) {
            sched.advance_to(sched.next_event());
            sched.run_due();
        }
        sched.advance_to(cycle);
    }
    unsigned linecnt() { return rd(L::LCDCON1) >> 22; }

    Scheduler sched;
    GuestLog log;
    LcdController lcd{sched, log};
};

TEST_F(LcdControllerTest, RegistersHoldTheirResetValues) {
    struct Case {
        uint32_t offset, value;
    };
    const Case cases[] = {
        {L::LCDCON1, 0},       {L::LCDCON2, 0},       {L::LCDCON3, 0},       {L::LCDSADDR1, 0},
        {L::LCDSADDR2, 0},     {L::LCDSADDR3, 0},     {L::REDLUT, 0},        {L::GREENLUT, 0},
        {L::BLUELUT, 0},       {L::DP1_2, 0xA5A5},    {L::DP4_7, 0xBA5DA65}, {L::DP3_5, 0xA5A5F},
        {L::DP2_3, 0xD6B},     {L::DP5_7, 0xEB7B5ED}, {L::DP3_4, 0x7DBE},    {L::DP4_5, 0x7EBDF},
        {L::DP6_7, 0x7FDFBFE}, {L::DITHMODE, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rd(c.offset), c.value) << std::hex << "offset 0x" << c.offset;
    EXPECT_FALSE(lcd.running());
    EXPECT_EQ(sched.next_event(), kNever);
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(LcdControllerTest, FirmwareSetUpDecodesToThePanelsFrame) {
    firmware_init();
    EXPECT_EQ(lcd.mode(), L::Mode::Grey16);
    EXPECT_EQ(lcd.scan(), L::Scan::SingleScan4);
    EXPECT_EQ(lcd.width(), 320u);  // 4 data lines x (79 + 1)
    EXPECT_EQ(lcd.height(), 240u); // 239 + 1
    // LCDBANK = bits 26:21 of 0x16090000 = 0x30, LCDBASEU = 0x090000:
    // 0x30 << 22 | 0x090000 << 1 = 0x0C000000 | 0x120000.
    EXPECT_EQ(lcd.frame_start(), kBuffer);
    // LCDBASEL = 0x094B00: 0x0C000000 | 0x129600, 38400 bytes on.
    EXPECT_EQ(lcd.frame_end(), kBuffer + 38400);
    EXPECT_EQ(lcd.page_width(), 80u);
    EXPECT_EQ(lcd.offset_size(), 0u);
    EXPECT_TRUE(lcd.byte_swap());
    EXPECT_EQ(lcd.clkval(), 28u);
    EXPECT_EQ(lcd.line_period(), kLine);
    EXPECT_EQ(lcd.frame_period(), kPanelFrame);
    EXPECT_FALSE(lcd.video_enabled());
    EXPECT_EQ(rd(L::LCDCON1), kCon1);
    EXPECT_EQ(rd(L::LCDSADDR1), kSaddr1);
    EXPECT_EQ(rd(L::LCDSADDR2), kSaddr2);
    EXPECT_EQ(rd(L::LCDSADDR3), 0x50u);
    EXPECT_EQ(rd(L::DITHMODE), 0x12210u);
    lcd_on();
    EXPECT_TRUE(lcd.running());
    EXPECT_EQ(rd(L::LCDCON1) & 0x3FFFFF, kCon1 | kEnvid);
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
}

TEST_F(LcdControllerTest, FirmwareFrameBufferIsShownPixelForPixel) {
    firmware_init();
    lcd_on();
    // The firmware's layout: pixel (x, y) in byte x/2 + 160 y, even x in the high nibble.
    FakeMemory mem(38400);
    auto level = [](unsigned x, unsigned y) { return uint8_t((x + 3 * y + x / 16) % 16); };
    for (unsigned y = 0; y < 240; ++y)
        for (unsigned x = 0; x < 320; ++x)
            mem.bytes[x / 2 + 160 * y] |= uint8_t(level(x, y) << (x % 2 ? 0 : 4));
    std::vector<uint8_t> grey;
    ASSERT_TRUE(lcd.fetch_frame(mem.reader(), grey));
    ASSERT_EQ(grey.size(), 320u * 240u);
    for (unsigned y = 0; y < 240; ++y)
        for (unsigned x = 0; x < 320; ++x)
            ASSERT_EQ(grey[y * 320 + x], level(x, y)) << "pixel (" << x << ", " << y << ")";
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
}

TEST_F(LcdControllerTest, PixelsComeOutOfEachWordInTheOrderOfBswp) {
    FakeMemory mem(8);
    mem.bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    struct Case {
        bool bswp;
        std::vector<uint8_t> rows;
    };
    const Case cases[] = {
        // Swapped: bytes in address order, high nibble first.
        {true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}},
        // Not swapped: bits 31..28 of the little-endian word first, from byte A+3 down to A.
        {false, {7, 8, 5, 6, 3, 4, 1, 2, 15, 0, 13, 14, 11, 12, 9, 10}},
    };
    for (const auto &c : cases) {
        small_frame(kGrey16, c.bswp, 1, 2, 2); // 8 x 2 pixels, one word per line
        std::vector<uint8_t> grey;
        ASSERT_TRUE(lcd.fetch_frame(mem.reader(), grey));
        EXPECT_EQ(grey, c.rows) << "BSWP " << c.bswp;
    }
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
}

TEST_F(LcdControllerTest, PixelFormatsOfEachMode) {
    struct Case {
        const char *what;
        uint32_t mode, con1_extra, bluelut;
        unsigned hozval; // one word per line: 32 / bits per pixel = 4 x (hozval + 1)
        std::vector<uint8_t> expected;
    };
    // The line's word, in address order (BSWP on): A5 1B E4 0F.
    const Case cases[] = {
        // 1 bit per pixel, set bits at level 15.
        {"mono", kMono, 0, 0, 7, {15, 0,  15, 0, 0, 15, 0, 15, 0, 0, 0, 15, 15, 0,  15, 15,
                                  15, 15, 15, 0, 0, 15, 0, 0,  0, 0, 0, 0,  15, 15, 15, 15}},
        // 2 bits per pixel through BLUELUT: code 0 -> 0, 1 -> 5, 2 -> 9, 3 -> 15.
        {"4 grey", kGrey4, 0, 0xF950, 3, {9, 9, 5, 5, 0, 5, 9, 15, 15, 9, 5, 0, 0, 0, 15, 15}},
        // INVVD turns level l into 15 - l.
        {"16 grey inverted", kGrey16, kInvVd, 0, 1, {5, 10, 14, 4, 1, 11, 15, 0}},
    };
    FakeMemory mem(4);
    mem.bytes = {0xA5, 0x1B, 0xE4, 0x0F};
    for (const auto &c : cases) {
        wr(L::BLUELUT, c.bluelut);
        small_frame(c.mode, true, c.hozval, 1, 2, 0, -1, c.con1_extra);
        std::vector<uint8_t> grey;
        ASSERT_TRUE(lcd.fetch_frame(mem.reader(), grey)) << c.what;
        EXPECT_EQ(grey, c.expected) << c.what;
    }
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
}

TEST_F(LcdControllerTest, OffsizeHalfwordsAreSkippedAfterEachLine) {
    // Three lines of one word each, two halfwords skipped after each: a line every 8 bytes,
    // LCDBASEL = LCDBASEU + (2 + 2) x 3 halfwords.
    FakeMemory mem(24, 0xFF);
    const uint8_t lines[3][4] = {{0x01, 0x23, 0x45, 0x67}, {0x89, 0xAB, 0xCD, 0xEF}, {0, 0, 0, 0}};
    for (unsigned y = 0; y < 3; ++y)
        std::memcpy(&mem.bytes[8 * y], lines[y], 4);
    small_frame(kGrey16, true, 1, 3, 2, 2);
    std::vector<uint8_t> grey;
    ASSERT_TRUE(lcd.fetch_frame(mem.reader(), grey));
    const std::vector<uint8_t> expected = {0,  1,  2,  3,  4, 5, 6, 7, 8, 9, 10, 11,
                                           12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0,  0};
    EXPECT_EQ(grey, expected);
    // The skipped halfwords are never read.
    const std::vector<std::pair<uint32_t, uint32_t>> reads = {
        {kBuffer, 4}, {kBuffer + 8, 4}, {kBuffer + 16, 4}};
    EXPECT_EQ(mem.reads, reads);
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
}

TEST_F(LcdControllerTest, FetchStopsAtLcdbaselAndSaysWhenTheFrameDoesNotEndThere) {
    // Two lines of one word, but LCDBASEL only three halfwords on: the second line's second
    // halfword is not fetched and reads as 0.
    FakeMemory mem(8);
    mem.bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    small_frame(kGrey16, true, 1, 2, 2, 0, 3);
    std::vector<uint8_t> grey;
    ASSERT_TRUE(lcd.fetch_frame(mem.reader(), grey));
    const std::vector<uint8_t> expected = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 0, 0, 0, 0};
    EXPECT_EQ(grey, expected);
    EXPECT_TRUE(log.contains("LCDBASEL"));
}

TEST_F(LcdControllerTest, NoFrameWhileTheVideoIsOff) {
    FakeMemory mem(38400, 0x5A);
    std::vector<uint8_t> grey = {7};
    const std::vector<uint8_t> untouched = grey;
    EXPECT_FALSE(lcd.fetch_frame(mem.reader(), grey)); // after reset
    firmware_init();
    EXPECT_FALSE(lcd.fetch_frame(mem.reader(), grey)); // set up, ENVID still 0
    lcd_on();
    EXPECT_TRUE(lcd.fetch_frame(mem.reader(), grey));
    grey = untouched;
    lcd_off();
    EXPECT_FALSE(lcd.fetch_frame(mem.reader(), grey));
    EXPECT_EQ(grey, untouched);
    EXPECT_EQ(mem.reads.size(), 240u); // only the frame fetched with the video on
}

TEST_F(LcdControllerTest, UnmodelledFormatsAreLoggedAndShowNothing) {
    struct Case {
        const char *what;
        uint32_t mode, scan;
        const char *message;
    };
    const Case cases[] = {
        {"dual scan", kGrey16, kDual4, "dual scan"},
        {"256 colour", kColour, kSingle4, "256-colour"},
    };
    FakeMemory mem(38400);
    for (const auto &c : cases) {
        wr(L::LCDCON2, kCon2);
        wr(L::LCDSADDR1, c.mode | (kBuffer >> 1));
        wr(L::LCDSADDR2, kSaddr2);
        wr(L::LCDSADDR3, 0x50);
        wr(L::LCDCON1, (kCon1 & ~(3u << 5)) | c.scan | kEnvid);
        std::vector<uint8_t> grey;
        EXPECT_FALSE(lcd.fetch_frame(mem.reader(), grey)) << c.what;
        EXPECT_TRUE(log.contains(c.message)) << c.what;
        wr(L::LCDCON1, 0);
    }
}

TEST_F(LcdControllerTest, LinecntCountsDownOncePerLineAndBoundsIdleSkipping) {
    firmware_init();
    EXPECT_EQ(linecnt(), 0u); // stopped
    EXPECT_EQ(sched.take_idle_horizon(), kNever);
    const uint64_t start = 1000;
    sched.advance_to(start);
    lcd_on();
    struct Case {
        uint64_t at;         // cycles into the video
        unsigned linecnt;    // LINEVAL (239) minus the whole lines done
        uint64_t changes_at; // the next line boundary
    };
    const Case cases[] = {
        {0, 239, kLine},
        {kLine - 1, 239, kLine},
        {kLine, 238, 2 * kLine},
        {100 * kLine + 7, 139, 101 * kLine},
        {239 * kLine, 0, 240 * kLine},
        {kPanelFrame - 1, 0, kPanelFrame},
        {kPanelFrame, 239, kPanelFrame + kLine}, // the next frame
        {kPanelFrame + 5 * kLine, 234, kPanelFrame + 6 * kLine},
    };
    for (const auto &c : cases) {
        run_to(start + c.at);
        EXPECT_EQ(linecnt(), c.linecnt) << "at " << c.at;
        EXPECT_EQ(sched.take_idle_horizon(), start + c.changes_at) << "at " << c.at;
    }
    // The field is read-only, and a write leaves the rest of LCDCON1 as written.
    wr(L::LCDCON1, 0xFFC00000 | kCon1 | kEnvid);
    EXPECT_EQ(rd(L::LCDCON1) & 0x3FFFFF, kCon1 | kEnvid);
}

TEST_F(LcdControllerTest, FramesComeAtTheRateOfTheTimingFormula) {
    firmware_init();
    // 1 / ((80 / VCLK + 8 / MCLK) x 240) with VCLK = 64 MHz / 56: 64e6 / (240 x 4488) Hz.
    EXPECT_NEAR(lcd.frame_rate(64'000'000), 59.4177, 1e-4);
    std::vector<uint64_t> frames;
    lcd.on_frame = [&] { frames.push_back(sched.now()); };
    const uint64_t start = 500;
    sched.advance_to(start);
    lcd_on();
    // The firmware's read-modify-write of LCDCON1 with the timing unchanged does not
    // restart the frame.
    run_to(start + kPanelFrame / 2);
    lcd_on();
    run_to(start + 3 * kPanelFrame);
    const std::vector<uint64_t> expected = {start + kPanelFrame, start + 2 * kPanelFrame,
                                            start + 3 * kPanelFrame};
    EXPECT_EQ(frames, expected);
    lcd_off();
    run_to(start + 10 * kPanelFrame);
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_EQ(sched.next_event(), kNever);
}

TEST_F(LcdControllerTest, LinePeriodFollowsClkvalPulsesAndBlankTime) {
    struct Case {
        uint32_t con1, con2;
        uint64_t line;
    };
    const Case cases[] = {
        // CLKVAL 10, WLH 11 (16), WDLY 01 (8); HOZVAL 79, LINEBLANK 100: 80 x 20 + 16 + 8 + 100.
        {(10u << 12) | (3u << 10) | (1u << 8) | kSingle4, (100u << 21) | (79u << 10) | 239, 1724},
        // CLKVAL 2, WLH 10 (12), WDLY 10 (12); HOZVAL 39: 40 x 4 + 24.
        {(2u << 12) | (2u << 10) | (2u << 8) | kSingle4, (39u << 10) | 99, 184},
        // LINEBLANK all ones (2047), CLKVAL 1023: 80 x 2046 + 8 + 2047.
        {(1023u << 12) | kSingle4, 0xFFE00000 | (79u << 10) | 239, 80 * 2046 + 8 + 2047},
    };
    for (const auto &c : cases) {
        wr(L::LCDCON1, c.con1);
        wr(L::LCDCON2, c.con2);
        EXPECT_EQ(lcd.line_period(), c.line) << std::hex << c.con1 << " " << c.con2;
        EXPECT_EQ(lcd.frame_period(), c.line * ((c.con2 & 0x3FF) + 1));
    }
    EXPECT_TRUE(log.messages().empty());
    // CLKVAL below 2 is run as 2, and said once the video starts: 80 x 4 + 8.
    wr(L::LCDCON1, kSingle4 | kEnvid);
    wr(L::LCDCON2, kCon2);
    EXPECT_EQ(lcd.line_period(), 328u);
    EXPECT_TRUE(log.contains("CLKVAL"));
}

TEST_F(LcdControllerTest, NoFramesWhileTheClockIsGated) {
    firmware_init();
    int frames = 0;
    lcd.on_frame = [&] { ++frames; };
    lcd_on();
    run_to(kPanelFrame);
    EXPECT_EQ(frames, 1);
    lcd.set_clock_enabled(false);
    EXPECT_FALSE(lcd.running());
    run_to(5 * kPanelFrame);
    EXPECT_EQ(frames, 1);
    FakeMemory mem(38400);
    std::vector<uint8_t> grey;
    EXPECT_FALSE(lcd.fetch_frame(mem.reader(), grey));
    EXPECT_EQ(linecnt(), 0u);
    // Back on: a new frame starts at that moment.
    sched.advance_to(5 * kPanelFrame + 123);
    lcd.set_clock_enabled(true);
    run_to(6 * kPanelFrame + 122);
    EXPECT_EQ(frames, 1);
    run_to(6 * kPanelFrame + 123);
    EXPECT_EQ(frames, 2);
}

TEST_F(LcdControllerTest, ReservedBitsAreDroppedAndLogged) {
    struct Case {
        uint32_t offset;
        uint32_t kept; // the register's bits
        const char *name;
    };
    const Case cases[] = {
        {L::LCDSADDR1, 0x1FFFFFFF, "LCDSADDR1"}, {L::LCDSADDR2, 0x3FFFFFFF, "LCDSADDR2"},
        {L::LCDSADDR3, 0x000FFFFF, "LCDSADDR3"}, {L::BLUELUT, 0x0000FFFF, "BLUELUT"},
        {L::DP1_2, 0x0000FFFF, "DP1_2"},         {L::DP4_7, 0x0FFFFFFF, "DP4_7"},
        {L::DP3_5, 0x000FFFFF, "DP3_5"},         {L::DP2_3, 0x00000FFF, "DP2_3"},
        {L::DP5_7, 0x0FFFFFFF, "DP5_7"},         {L::DP3_4, 0x0000FFFF, "DP3_4"},
        {L::DP4_5, 0x000FFFFF, "DP4_5"},         {L::DP6_7, 0x0FFFFFFF, "DP6_7"},
        {L::DITHMODE, 0x0007FFFF, "DITHMODE"},   {L::LCDCON3, 0x00000001, "LCDCON3"},
    };
    for (const auto &c : cases) {
        wr(c.offset, 0xFFFFFFFF);
        EXPECT_EQ(rd(c.offset), c.kept) << c.name;
        EXPECT_TRUE(log.contains(c.name)) << c.name;
    }
    EXPECT_TRUE(log.contains("lcd: LCDCON3: SELFREF (bit 0) set to 1: not modelled"));
    // The colour tables take all 32 bits.
    wr(L::REDLUT, 0xFEDCBA98);
    wr(L::GREENLUT, 0x89ABCDEF);
    EXPECT_EQ(rd(L::REDLUT), 0xFEDCBA98u);
    EXPECT_EQ(rd(L::GREENLUT), 0x89ABCDEFu);
}

TEST_F(LcdControllerTest, UnknownOffsetsAreLoggedNotFatal) {
    EXPECT_EQ(rd(0x48), 0u);
    wr(0x4C, 1);
    EXPECT_TRUE(log.contains("read of unmodelled offset 0x48"));
    EXPECT_TRUE(log.contains("lcd: 4-byte write of 0x00000001 to unmodelled offset 0x4c"));
}

TEST_F(LcdControllerTest, ResetStopsTheVideo) {
    firmware_init();
    lcd_on();
    lcd.reset();
    EXPECT_FALSE(lcd.running());
    EXPECT_EQ(sched.next_event(), kNever);
    EXPECT_EQ(rd(L::LCDCON1), 0u);
    EXPECT_EQ(rd(L::DP6_7), 0x7FDFBFEu);
}

} // namespace
} // namespace vorn
