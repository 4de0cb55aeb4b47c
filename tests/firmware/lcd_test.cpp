// The frame buffer and its drawing on the board: the controller's set-up, the pixel store and
// its nibbles, lines and boxes with their wrap and the buffer's end, characters and numbers in
// both sizes against a renderer of the test's own, wallpapers, and the panel showing it all.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "support/bsp_fixture.h"
#include "support/files.h"
#include "support/register_writes.h"

namespace vorn::testing {
namespace {

// At two pixels a byte the buffer is 320 * 240 / 2 = 38400 bytes, so valid byte offsets run from 0
// to 38399.
constexpr unsigned kWidth = 320, kHeight = 240, kBytes = kWidth * kHeight / 2;
// A higher level is a darker pixel, so a zeroed buffer is a white screen and 0xFF bytes are a
// black one.
constexpr uint32_t kWhite = 0, kLightGray = 5, kDarkGray = 10, kBlack = 15;
constexpr uint32_t kLCDCON1 = 0x01F00000, kLCDCON2 = 0x01F00004, kLCDSADDR1 = 0x01F00008,
                   kLCDSADDR2 = 0x01F0000C, kLCDSADDR3 = 0x01F00010, kLCDCON3 = 0x01F00040,
                   kDITHMODE = 0x01F00044, kDP1_2 = 0x01F00020;

// The buffer as the drawing rules describe it: two pixels a byte, the left one high; a
// pixel whose byte would be past the end is dropped; x past 319 goes on in the next row.
struct Canvas {
    // Starts all white, as after lcd_clear; tests that draw on another background assign it first.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kBytes, 0);
    // The bound is on the byte index and not on x or y, which is what makes x wrap. For x = 320, y
    // = 229 the index is 160 + 36640 = 36800, the first byte of row 230, so the pixel lands at x =
    // 0 one row down.
    void set(uint32_t x, uint32_t y, uint32_t c) {
        const uint32_t i = x / 2 + 160 * y;
        if (i >= kBytes)
            return;
        // An even x replaces the high nibble and an odd x the low one. The neighbour's nibble is
        // masked back in, and the colour is cut to 4 bits.
        if (x % 2 == 0)
            bytes[i] = uint8_t((bytes[i] & 0x0F) | ((c & 0xF) << 4));
        else
            bytes[i] = uint8_t((bytes[i] & 0xF0) | (c & 0xF));
    }
    // Both ends are inclusive. A width of 0 or x0 > x1 draws nothing, and further rows are added
    // downwards.
    void hline(uint32_t x0, uint32_t x1, uint32_t y, uint32_t c, uint32_t width) {
        for (uint32_t w = 0; w < width; ++w)
            for (uint32_t x = x0; x <= x1; ++x)
                set(x, y + w, c);
    }
    // Further columns are added to the right. At x = 318 with width 4, the columns 320 and 321
    // wrap to x = 0 and 1 of the following row.
    void vline(uint32_t y0, uint32_t y1, uint32_t x, uint32_t c, uint32_t width) {
        for (uint32_t w = 0; w < width; ++w)
            for (uint32_t y = y0; y <= y1; ++y)
                set(x + w, y, c);
    }
    // Nested one-pixel frames, each a pixel further inside than the last. For corners (0, 0) and
    // (79, 49) with width 2, the second frame runs from (1, 1) to (78, 48).
    void box(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t c, uint32_t width) {
        for (uint32_t w = 0; w < width; ++w) {
            hline(x0 + w, x1 - w, y0 + w, c, 1);
            hline(x0 + w, x1 - w, y1 - w, c, 1);
            vline(y0 + w, y1 - w, x0 + w, c, 1);
            vline(y0 + w, y1 - w, x1 - w, c, 1);
        }
    }
    // Text from a font table: every cell pixel written, ink or white; `scale` 1 or 2.
    void text(const std::vector<uint8_t> &font, uint32_t x, uint32_t y, uint32_t c,
              const std::string &s, unsigned scale) {
        // The unsigned type keeps codes above 0x7F as positive indexes: 0xF1 starts at font byte
        // 16 * 241 = 3856, still inside the 4096-byte table.
        for (unsigned char ch : s) {
            for (uint32_t r = 0; r < 16 * scale; ++r)
                for (uint32_t k = 0; k < 8 * scale; ++k) {
                    // Bit 7 of a font byte is the leftmost pixel. Dividing r and k by the scale
                    // repeats each font pixel as a 2x2 block in double size.
                    const bool ink = font[16 * ch + r / scale] & (0x80 >> (k / scale));
                    set(x + k, y + r, ink ? c : 0);
                }
            // Only x advances, and it is kept to 16 bits. A string running off the right edge is
            // not moved to a new text line; its pixels wrap through set().
            x = (x + 8 * scale) & 0xFFFF;
        }
    }
};

class LcdTest : public BspTest {
  protected:
    // lcd_init leaves the video off, so a test that needs the panel lit must call lcd_on itself.
    // The font is read from the board's memory, so Canvas and the firmware draw from the same
    // glyphs and a mismatch points at the drawing, not at the letter shapes.
    void SetUp() override {
        init_system();
        call("lcd_init");
        buffer_ = board.symbol("lcd_buffer");
        font_.resize(4096);
        board.memory().read(board.firmware().require("the font test").font, font_.data(), 4096);
    }
    // A snapshot: later drawing does not change the returned bytes, so call it again after each
    // operation.
    std::vector<uint8_t> frame() {
        std::vector<uint8_t> bytes(kBytes);
        board.memory().read(buffer_, bytes.data(), kBytes);
        return bytes;
    }
    // Writes the memory directly, so the background does not depend on the drawing functions under
    // test.
    void fill(uint8_t byte) {
        std::vector<uint8_t> bytes(kBytes, byte);
        board.memory().write(buffer_, bytes.data(), kBytes);
    }
    // Calls with more than four arguments go through the stack.
    void draw(std::string_view f, std::initializer_list<uint32_t> args) { call(f, args, 2.0); }
    // The extra byte carries the terminating zero that c_str() supplies; an empty string therefore
    // still takes one byte.
    uint32_t text_at(const std::string &s) {
        const uint32_t at = scratch.take(uint32_t(s.size()) + 1);
        board.memory().write(at, s.c_str(), uint32_t(s.size()) + 1);
        return at;
    }

    // Board address of the frame buffer, valid once SetUp has looked it up.
    uint32_t buffer_ = 0;
    // 256 character codes of 16 rows, one byte a row.
    std::vector<uint8_t> font_;
};

TEST_F(LcdTest, InitProgramsTheControllerForTheBuffer) {
    EXPECT_EQ(buffer_ % 4, 0u);
    // The first and the last byte must agree in the address bits from 22 up, since 2^22 bytes are
    // 4 MB.
    EXPECT_EQ(buffer_ >> 22, (buffer_ + kBytes - 1) >> 22) << "the buffer crosses a 4 MB bank";
    // The start and end registers take half-word addresses, hence the shift by one. The end is the
    // address just past the last byte.
    EXPECT_EQ(read(kLCDSADDR1), 0x10000000u | (buffer_ >> 1));
    EXPECT_EQ(read(kLCDSADDR2), 0x20000000u | (((buffer_ + kBytes) >> 1) & 0x1FFFFF));
    EXPECT_EQ(read(kLCDSADDR3), 0x50u);
    EXPECT_EQ(read(kLCDCON2), 0x13CEFu);
    EXPECT_EQ(read(kLCDCON3), 0u);
    // The top ten bits are left out of the comparison. Of the rest, lcd_on and lcd_off may change
    // bit 0 alone: 0x1C020 becomes 0x1C021 and goes back.
    EXPECT_EQ(read(kLCDCON1) & 0x3FFFFF, 0x1C020u);
    EXPECT_EQ(read(kDITHMODE), 0x12210u);
    EXPECT_EQ(read(kDP1_2), 0xA5A5u);
    EXPECT_EQ(read(reg::PCOND), 0xAAAAu);
    EXPECT_EQ(read(reg::PUPD), 0xFFu);
    EXPECT_EQ(call("lcd_status"), 0u);
    call("lcd_on");
    EXPECT_EQ(call("lcd_status"), 1u);
    EXPECT_EQ(read(kLCDCON1) & 0x3FFFFF, 0x1C021u);
    call("lcd_off");
    EXPECT_EQ(call("lcd_status"), 0u);
    EXPECT_EQ(read(kLCDCON1) & 0x3FFFFF, 0x1C020u);
}

// Every controller register lcd_init programs, by the store it makes, in its order: the
// model's reset values could equal what is written, so the stores themselves are checked.
TEST_F(LcdTest, InitStoresEveryControllerRegisterInItsOrder) {
    // SetUp has already run lcd_init once, so the recorder sees the stores of the second call. Its
    // range has to reach past DITHMODE at 0x01F00044.
    const RegisterWrites writes(board, 0x01F00000, 0x01F00048);
    call("lcd_init");
    const uint32_t end = buffer_ + kBytes;
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {kDITHMODE, 0x12210},
        {kDP1_2, 0xA5A5},
        {0x01F00024, 0xBA5DA65}, // DP4_7
        {0x01F00028, 0xA5A5F},   // DP3_5
        {0x01F0002C, 0xD6B},     // DP2_3
        {0x01F00030, 0xEB7B5ED}, // DP5_7
        {0x01F00034, 0x7DBE},    // DP3_4
        {0x01F00038, 0x7EBDF},   // DP4_5
        {0x01F0003C, 0x7FDFBFE}, // DP6_7
        {0x01F00014, 0},         // REDLUT
        {0x01F00018, 0},         // GREENLUT
        {0x01F0001C, 0},         // BLUELUT
        {kLCDCON2, 0x13CEF},
        {kLCDCON3, 0},
        {kLCDSADDR1, 0x10000000u | (buffer_ >> 1)},
        {kLCDSADDR2, 0x20000000u | ((end >> 1) & 0x1FFFFF)},
        {kLCDSADDR3, 0x50},
        {kLCDCON1, 0x1C020},
        {kLCDCON1, 0x1C020}, // lcd_off: video stays disabled
    };
    // Comparing the whole lists also catches a missing, repeated or additional store.
    EXPECT_EQ(writes.pairs(), expected);
}

TEST_F(LcdTest, PixelsShareTheirByteByNibbles) {
    call("lcd_clear");
    EXPECT_EQ(frame(), std::vector<uint8_t>(kBytes, 0));
    struct Step {
        uint32_t x, y, c;
        uint8_t byte0;
    };
    // The steps build on one another. Byte 0 goes 00, F0, F5, 05, 0A, so each one shows that the
    // other pixel's nibble survived.
    const Step steps[] = {{0, 0, kBlack, 0xF0},
                          {1, 0, kLightGray, 0xF5},
                          {0, 0, kWhite, 0x05},
                          {1, 0, 0x1A, 0x0A}}; // 0x1A is kept to its 4 bits
    for (const Step &s : steps) {
        call("lcd_putpixel", {s.x, s.y, s.c});
        EXPECT_EQ(frame()[0], s.byte0) << s.x << " " << s.c;
    }
    EXPECT_EQ(call("lcd_getpixel", {0, 0}), 0u);
    EXPECT_EQ(call("lcd_getpixel", {1, 0}), 0xAu);
    // The last pixel: 319 / 2 + 160 * 239 = 38399, and the odd x puts it in the low nibble.
    call("lcd_putpixel", {319, 239, kDarkGray});
    EXPECT_EQ(frame()[kBytes - 1], 0x0A);
    EXPECT_EQ(call("lcd_getpixel", {319, 239}), kDarkGray);
}

// No lcd_clear runs here, so the final comparison with a white canvas also needs the buffer to be
// zero after SetUp.
TEST_F(LcdTest, NothingIsWrittenPastTheBuffer) {
    // The bytes after the buffer belong to other data: they must survive any drawing.
    const uint32_t after = buffer_ + kBytes;
    std::vector<uint8_t> guard(64);
    board.memory().read(after, guard.data(), 64);
    call("lcd_putpixel", {320, 239, kBlack}); // byte 38400
    call("lcd_putpixel", {0, 240, kBlack});
    // Rows 238 to 242 are asked for, and the last three lie outside. The vertical line below
    // reaches the end differently: on row 239 its column 320 maps to byte 38400, the first one
    // after the buffer.
    draw("lcd_draw_hline", {0, 319, 238, kBlack, 5});
    draw("lcd_draw_vline", {230, 300, 318, kBlack, 4});
    draw("lcd_draw_box", {300, 230, 330, 260, kBlack, 3});
    // The three cells start at x = 300, 308 and 316, so the Z crosses the right edge while the
    // lower rows of the text cross the buffer's end.
    draw("lcd_puts", {300, 230, kBlack, text_at("XYZ")});
    std::vector<uint8_t> now(64);
    board.memory().read(after, now.data(), 64);
    EXPECT_EQ(now, guard);
    // A read outside the buffer is expected to give 0, the white level.
    EXPECT_EQ(call("lcd_getpixel", {0, 240}), 0u);
    Canvas expected;
    expected.hline(0, 319, 238, kBlack, 5);
    expected.vline(230, 300, 318, kBlack, 4);
    expected.box(300, 230, 330, 260, kBlack, 3);
    expected.text(font_, 300, 230, kBlack, "XYZ", 1);
    EXPECT_EQ(frame(), expected.bytes);
}

// The same args go to the firmware function and to the Canvas method, so their order must suit
// both. The last one is the line width, and `what` also supplies the test's name.
struct Shape {
    const char *what;
    const char *function;
    std::vector<uint32_t> args;
};

class LcdShapes : public LcdTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(LcdShapes, DrawExactlyTheirPixels) {
    const Shape &s = GetParam();
    call("lcd_clear");
    fill(0x77); // a grey background shows what is written and what is not
    Canvas expected;
    expected.bytes.assign(kBytes, 0x77);
    const auto &a = s.args;
    // A name that is neither line function is taken as a box, which reads a sixth argument; a new
    // kind of shape needs its own branch here.
    if (std::string(s.function) == "lcd_draw_hline")
        expected.hline(a[0], a[1], a[2], a[3], a[4]);
    else if (std::string(s.function) == "lcd_draw_vline")
        expected.vline(a[0], a[1], a[2], a[3], a[4]);
    else
        expected.box(a[0], a[1], a[2], a[3], a[4], a[5]);
    // The arguments come as a vector, which draw() with its initializer_list cannot take.
    call_address(board, board.symbol(s.function), a, 2.0);
    EXPECT_EQ(frame(), expected.bytes) << s.what;
}

// Width 0 and reversed ends must leave the background as it was. In the wrap case, x = 320 on rows
// 229 to 238 colours x = 0 on rows 230 to 239.
INSTANTIATE_TEST_SUITE_P(
    Lines, LcdShapes,
    ::testing::Values(
        Shape{"nine white rows", "lcd_draw_hline", {0, 319, 230, kWhite, 9}},
        Shape{"width 0", "lcd_draw_hline", {10, 20, 5, kBlack, 0}},
        Shape{"reversed ends", "lcd_draw_hline", {20, 10, 5, kBlack, 3}},
        Shape{"one pixel", "lcd_draw_hline", {7, 7, 100, kDarkGray, 1}},
        Shape{"the x = 320 wrap", "lcd_draw_hline", {310, 320, 229, kBlack, 10}},
        Shape{"odd ends", "lcd_draw_hline", {3, 8, 17, kLightGray, 2}},
        Shape{"vertical", "lcd_draw_vline", {10, 50, 33, kBlack, 3}},
        Shape{"vertical width 0", "lcd_draw_vline", {10, 50, 33, kBlack, 0}},
        Shape{"vertical reversed", "lcd_draw_vline", {50, 10, 33, kBlack, 2}},
        Shape{"vertical past the right edge", "lcd_draw_vline", {0, 20, 318, kBlack, 4}},
        Shape{"box width 1", "lcd_draw_box", {0, 0, 79, 49, kBlack, 1}},
        Shape{"box width 2", "lcd_draw_box", {0, 0, 79, 49, kBlack, 2}},
        Shape{"box width 0", "lcd_draw_box", {0, 0, 79, 49, kBlack, 0}},
        Shape{"box width 5 at odd corners", "lcd_draw_box", {101, 51, 200, 120, kDarkGray, 5}},
        Shape{"box to the buffer's end", "lcd_draw_box", {200, 200, 319, 239, kBlack, 2}}),
    [](const auto &info) {
        // GoogleTest accepts letters, digits and underscores in these names, and they must differ
        // within the suite. "the x = 320 wrap" becomes "the_x___320_wrap".
        std::string name;
        // The cast keeps the argument of isalnum non-negative, as that function requires.
        for (const char *p = info.param.what; *p; ++p)
            name += std::isalnum(uint8_t(*p)) ? *p : '_';
        return name;
    });

TEST_F(LcdTest, CharactersAreOpaqueCellsInBothSizes) {
    fill(0xFF); // black everywhere
    Canvas expected;
    expected.bytes.assign(kBytes, 0xFF);
    struct Cell {
        uint32_t x, y, c;
        char ch;
        unsigned scale;
    };
    // The white X has ink and background of the same level, so it must come out as a solid white
    // block of 16 by 32 pixels.
    const Cell cells[] = {
        {0, 0, kBlack, 'X', 1},          {9, 20, kDarkGray, 'g', 1}, // odd x
        {40, 40, kWhite, 'X', 2},        {61, 80, kBlack, '%', 2},   // odd x, double size
        {100, 0, kBlack, char(0xD1), 1}, {120, 0, kBlack, char(0xF1), 1},
        {140, 0, kBlack, char(0x7F), 1}, {160, 0, kBlack, char(0xE9), 2},
    };
    for (const Cell &c : cells) {
        // Going through uint8_t stops sign extension: where char is signed, 0xD1 would otherwise
        // be passed as 0xFFFFFFD1.
        call(c.scale == 1 ? "lcd_putchar" : "lcd_putchar_x2",
             {c.x, c.y, c.c, uint32_t(uint8_t(c.ch))});
        expected.text(font_, c.x, c.y, c.c, std::string(1, c.ch), c.scale);
    }
    EXPECT_EQ(frame(), expected.bytes);
    // The pixels either side of an odd cell keep their black.
    EXPECT_EQ(call("lcd_getpixel", {8, 25}), kBlack);
    // The 'g' at x = 9 covers columns 9 to 16. Pixel 17 shares a byte with column 16, as pixel 8
    // does with column 9, so a whole-byte write would have whitened them.
    EXPECT_EQ(call("lcd_getpixel", {17, 25}), kBlack);
}

TEST_F(LcdTest, StringsAdvanceByTheirCellAndWrapPastTheRightEdge) {
    call("lcd_clear");
    Canvas expected;
    // 41 cells of 8 pixels need 328. The last one appears at x = 0 to 7 one row lower, and being
    // opaque it overwrites rows 61 to 75 of the first W, so the drawing order matters.
    const std::string line41(41, 'W');
    draw("lcd_puts", {10, 0, kBlack, text_at("AB")});
    // An empty string must draw nothing, which is why the canvas has no counterpart for it.
    draw("lcd_puts", {0, 40, kBlack, text_at("")});
    draw("lcd_puts", {0, 60, kDarkGray, text_at(line41)});    // the last cell at x = 320
    // The hexadecimal escape ends at the 'o', which is not a hex digit. Double-size cells advance
    // by 16 pixels.
    draw("lcd_puts_x2", {0, 100, kBlack, text_at("A\xF1o")}); // the n-tilde's code
    expected.text(font_, 10, 0, kBlack, "AB", 1);
    expected.text(font_, 0, 60, kDarkGray, line41, 1);
    expected.text(font_, 0, 100, kBlack, "A\xF1o", 2);
    EXPECT_EQ(frame(), expected.bytes);
}

TEST_F(LcdTest, NumbersInDecimalAndHexadecimalBothSizes) {
    struct Number {
        const char *function;
        uint32_t value;
        std::string text;
        unsigned scale;
    };
    // The decimal functions read the value as signed, and INT_MIN is the case whose magnitude does
    // not fit an int. Hexadecimal is expected in lower case without a prefix or leading zeros.
    const Number numbers[] = {
        {"lcd_putint", 0, "0", 1},
        {"lcd_putint", 7, "7", 1},
        {"lcd_putint", uint32_t(-5), "-5", 1},
        {"lcd_putint", uint32_t(INT_MAX), "2147483647", 1},
        {"lcd_putint", uint32_t(INT_MIN), "-2147483648", 1},
        {"lcd_puthex", 0, "0", 1},
        {"lcd_puthex", 0x1A, "1a", 1},
        {"lcd_puthex", 0xFFFFFFFF, "ffffffff", 1},
        {"lcd_putint_x2", uint32_t(INT_MIN), "-2147483648", 2},
        {"lcd_putint_x2", 42, "42", 2},
        {"lcd_puthex_x2", 0xC100000, "c100000", 2},
    };
    for (const Number &n : numbers) {
        // Clearing in each round keeps the digits of a longer number from showing beside a shorter
        // one.
        call("lcd_clear");
        call(n.function, {4, 100, kBlack, n.value});
        Canvas expected;
        expected.text(font_, 4, 100, kBlack, n.text, n.scale);
        EXPECT_EQ(frame(), expected.bytes) << n.function << " " << n.text;
    }
}

// A 4-bit 320x240 BMP image with the pixel data at `offset`.
std::vector<uint8_t> bmp(uint32_t offset, const std::vector<uint8_t> &rows) {
    // Apart from the signature and the offset, the header stays zero, so the expected pictures
    // cannot depend on a size or palette read from the file.
    std::vector<uint8_t> file(offset, 0);
    file[0] = 'B';
    file[1] = 'M';
    // The offset is stored low byte first: 1078, or 0x436, becomes 36 04 00 00.
    for (int i = 0; i < 4; ++i)
        file[10 + i] = uint8_t(offset >> (8 * i));
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

TEST_F(LcdTest, WallpapersAreComplementedAndTurnedRightSideUp) {
    struct Case {
        const char *what;
        uint32_t offset;
        std::vector<uint8_t> stored;   // 240 rows of 160 bytes, bottom row first
        std::vector<uint8_t> expected; // the frame buffer
        uint32_t misalign;
    };
    // The first 160 stored bytes are index 0. Complemented they are 0xFF, black, and they belong
    // in the last 160 bytes of the buffer.
    std::vector<uint8_t> bottom_black(kBytes, 0xFF), bottom_black_screen(kBytes, 0);
    std::fill(bottom_black.begin(), bottom_black.begin() + 160, 0x00);
    std::fill(bottom_black_screen.end() - 160, bottom_black_screen.end(), 0xFF);
    std::vector<uint8_t> first_byte(kBytes, 0xFF), first_byte_screen(kBytes, 0);
    // Complementing keeps the two pixels in their order: 1 becomes 14 and 14 becomes 1, so 0x1E
    // turns into 0xE1. A swap of the nibbles would give 0x1E again and fail.
    first_byte[0] = 0x1E;                // stored row 0, x 0..1
    first_byte_screen[160 * 239] = 0xE1; // screen row 239: levels 14 and 1
    const Case cases[] = {
        {"all index 0 is black", 118, std::vector<uint8_t>(kBytes, 0x00),
         std::vector<uint8_t>(kBytes, 0xFF), 0},
        {"all index 15 is white", 118, std::vector<uint8_t>(kBytes, 0xFF),
         std::vector<uint8_t>(kBytes, 0x00), 0},
        {"the first stored row is the bottom line", 118, bottom_black, bottom_black_screen, 0},
        {"another offset, at an odd address", 1078, first_byte, first_byte_screen, 1},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> file = bmp(c.offset, c.stored);
        // The four spare bytes leave room to shift the file by `misalign` without running past the
        // block taken.
        const uint32_t at = scratch.take(uint32_t(file.size()) + 4) + c.misalign;
        board.memory().write(at, file.data(), uint32_t(file.size()));
        // 0x5A occurs in none of the expected pictures, so a byte the wallpaper did not write
        // shows up as a difference.
        fill(0x5A);
        call("lcd_putWallpaper", {at});
        EXPECT_EQ(frame(), c.expected) << c.what;
    }
}

TEST_F(LcdTest, ThePanelShowsTheBufferOnlyWhileVideoIsOn) {
    call("lcd_clear");
    draw("lcd_puts", {8, 8, kBlack, text_at("Vorn 0.01")});
    draw("lcd_draw_box", {2, 2, 317, 237, kDarkGray, 2});
    // The board has to run for a while before the panel's state is read, here and after each
    // switch of the video.
    board.run_for(0.05);
    EXPECT_FALSE(board.panel().lit()); // video still off
    call("lcd_on");
    board.run_for(0.05);
    ASSERT_TRUE(board.panel().lit());
    const std::vector<uint8_t> bytes = frame();
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t b = bytes[x / 2 + 160 * y];
            // The panel is compared with the buffer's own nibbles, not with a Canvas, so this
            // checks the display path apart from the drawing. ASSERT stops at the first wrong
            // pixel instead of reporting up to 76800.
            ASSERT_EQ(board.panel().pixel(x, y), x % 2 ? b & 0xF : b >> 4) << x << "," << y;
        }
    const TestDirectory dir("vorn-lcd");
    const std::string png = (dir.path() / "panel.png").string();
    board.panel().write_png(png, 2);
    // The file is opened in binary mode to read its 8-byte PNG signature, in which the letters PNG
    // follow a first byte that is not text.
    FILE *f = std::fopen(png.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char signature[8];
    ASSERT_EQ(std::fread(signature, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(signature[1], 'P');
    // The buffer is untouched here, so the panel going dark comes from the video bit alone.
    call("lcd_off");
    board.run_for(0.05);
    EXPECT_FALSE(board.panel().lit());
}

} // namespace
} // namespace vorn::testing
