// The screen font as the image stores it, checked as a whole table: which codes have ink, where
// the ink lies in the 8 x 16 cell, the stroke width, and the glyphs whose bitmaps are fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "board/core/elf_image.h"

namespace {

using Glyph = std::array<uint8_t, 16>;

// Reads the font's 4096 bytes out of the firmware's ELF image once and checks them as data,
// without running any firmware. A cell is 16 bytes, one per row from the top, with bit 0x80 as
// column 0 and bit 0x01 as column 7. The suite's set-up must fill the shared table before the
// glyph helpers are used; the tests then compare rows, extents and stroke widths over groups of
// characters or over all 256 codes.
constexpr uint32_t kFontBytes = 256 * 16;

class FontTable : public ::testing::Test {
  protected:
    // Runs once for the suite, and the results are static because GoogleTest builds a new fixture
    // object for each test. A missing symbol or a table outside the segments throws, so no test
    // can pass on a table left at zero.
    static void SetUpTestSuite() {
        image = new vorn::ElfImage(vorn::ElfImage::load(VORN_ELF));
        const vorn::ElfSymbol *s = image->find("font");
        if (!s)
            throw std::runtime_error("no symbol font");
        symbol = *s;
        // The whole table has to fit in one segment's bytes, not just its first address; otherwise
        // the copy below would run past the end of the vector.
        for (const auto &seg : image->segments())
            if (symbol.value >= seg.address &&
                symbol.value + kFontBytes <= seg.address + seg.bytes.size()) {
                const uint8_t *p = seg.bytes.data() + (symbol.value - seg.address);
                std::copy(p, p + kFontBytes, table.begin());
                return;
            }
        throw std::runtime_error("font is not inside a loadable segment");
    }
    static void TearDownTestSuite() { delete image; }

    // The code is the index, with no offset for unprintable codes: 'A' (0x41) starts at byte 1040
    // and code 255 ends at byte 4095. Codes above 255 would read outside the table.
    static Glyph glyph(unsigned code) {
        Glyph g;
        std::copy_n(table.begin() + 16 * code, 16, g.begin());
        return g;
    }
    static bool inked(unsigned code) {
        for (uint8_t row : glyph(code))
            if (row)
                return true;
        return false;
    }
    // First and last row holding ink, -1 for an empty cell.
    static int top(unsigned code) {
        const Glyph g = glyph(code);
        for (int r = 0; r < 16; ++r)
            if (g[r])
                return r;
        return -1;
    }
    static int bottom(unsigned code) {
        const Glyph g = glyph(code);
        for (int r = 15; r >= 0; --r)
            if (g[r])
                return r;
        return -1;
    }
    static std::string name(unsigned code) {
        char text[16];
        if (code > 0x20 && code < 0x7f)
            std::snprintf(text, sizeof text, "'%c' 0x%02X", code, code);
        else
            std::snprintf(text, sizeof text, "0x%02X", code);
        return text;
    }

    static vorn::ElfImage *image;
    static vorn::ElfSymbol symbol;
    static std::array<uint8_t, kFontBytes> table;
};
vorn::ElfImage *FontTable::image = nullptr;
vorn::ElfSymbol FontTable::symbol;
std::array<uint8_t, kFontBytes> FontTable::table;

// The codes that carry a glyph: printable ASCII and the Latin-1 n-tilde in both cases.
struct CodeRange {
    unsigned first, last;
};
// Both ends are inclusive. The space, 0x20, lies just outside the first range and so must be
// blank.
constexpr CodeRange kInkedCodes[] = {{0x21, 0x7E}, {0xD1, 0xD1}, {0xF1, 0xF1}};

constexpr std::string_view kCapitalsAndDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Together with the two lists below this covers the small letters except i, which is checked with
// j for its dot; j is also among the descenders.
constexpr std::string_view kXHeightLetters = "acemnorsuvwxz";
constexpr std::string_view kAscenders = "bdfhklt";
constexpr std::string_view kDescenders = "gjpqy";

TEST_F(FontTable, Is4096BytesOfReadOnlyData) {
    EXPECT_EQ(symbol.size, kFontBytes);
    EXPECT_FALSE(symbol.function);
    const vorn::ElfSection *rodata = image->section(".rodata");
    ASSERT_NE(rodata, nullptr);
    EXPECT_FALSE(rodata->writable);
    EXPECT_GE(symbol.value, rodata->address);
    // Both sides are one past the last byte, so a font that ends exactly where the section ends is
    // accepted.
    EXPECT_LE(symbol.value + kFontBytes, rodata->address + rodata->size);
}

TEST_F(FontTable, ExactlyThePrintableAsciiAndTheNTildeHaveInk) {
    for (unsigned code = 0; code < 256; ++code) {
        bool expected = false;
        for (const CodeRange &r : kInkedCodes)
            expected = expected || (code >= r.first && code <= r.last);
        EXPECT_EQ(inked(code), expected) << name(code);
    }
}

// With cells stacked every 16 rows, these three rows leave a blank band between one line's lowest
// ink and the next line's highest.
TEST_F(FontTable, Rows0_14And15AreEmptyInEveryCell) {
    for (unsigned code = 0; code < 256; ++code) {
        const Glyph g = glyph(code);
        EXPECT_EQ(g[0], 0) << name(code);
        EXPECT_EQ(g[14], 0) << name(code);
        EXPECT_EQ(g[15], 0) << name(code);
    }
}

TEST_F(FontTable, OnlyThePercentSignInksColumn7) {
    for (unsigned code = 0; code < 256; ++code) {
        // Gathers the lowest bit of all 16 rows, so ink in any one row is enough to count.
        uint8_t column7 = 0;
        for (uint8_t row : glyph(code))
            column7 |= row & 0x01;
        EXPECT_EQ(column7 != 0, code == '%') << name(code);
    }
}

TEST_F(FontTable, CapitalsAndDigitsFillRows3To11) {
    for (char c : kCapitalsAndDigits) {
        EXPECT_EQ(top(c), 3) << name(c);
        EXPECT_EQ(bottom(c), 11) << name(c);
    }
}

TEST_F(FontTable, SmallLettersWithoutAscendersFillRows6To11) {
    for (char c : kXHeightLetters) {
        EXPECT_EQ(top(c), 6) << name(c);
        EXPECT_EQ(bottom(c), 11) << name(c);
    }
}

TEST_F(FontTable, AscendersStartOnRow3AndStandOnRow11) {
    for (char c : kAscenders) {
        EXPECT_EQ(top(c), 3) << name(c);
        EXPECT_EQ(bottom(c), 11) << name(c);
    }
}

TEST_F(FontTable, DotsOfIAndJStartOnRow3OverAGap) {
    for (char c : std::string_view("ij")) {
        const Glyph g = glyph(c);
        EXPECT_EQ(top(c), 3) << name(c);
        EXPECT_NE(g[6], 0) << name(c) << ": the stem starts at the x-height";
        bool gap = false;
        // One blank row among rows 4 and 5 is enough to separate the dot from the stem, so a dot
        // two rows high still passes.
        for (int r = 4; r < 6; ++r)
            gap = gap || g[r] == 0;
        EXPECT_TRUE(gap) << name(c) << ": the dot touches the stem";
    }
    EXPECT_EQ(bottom('i'), 11);
}

TEST_F(FontTable, DescendersAndTheUnderscoreReachRow13CommaRow12) {
    for (char c : kDescenders) {
        // The dot puts the top of j on row 3, while the other descenders begin at the x-height.
        EXPECT_EQ(top(c), c == 'j' ? 3 : 6) << name(c);
        EXPECT_EQ(bottom(c), 13) << name(c);
    }
    EXPECT_EQ(bottom(','), 12);
    EXPECT_EQ(top('_'), 13);
    EXPECT_EQ(bottom('_'), 13);
    // Row 13 is left to them: anything else there would touch the line below.
    const std::string_view row13 = "gjpqy_";
    for (unsigned code = 0; code < 256; ++code)
        EXPECT_EQ(glyph(code)[13] != 0, row13.find(char(code)) != std::string_view::npos)
            << name(code);
}

TEST_F(FontTable, OnlyDollarAndCaretReachRow1) {
    EXPECT_EQ(top('$'), 1);
    EXPECT_EQ(top('^'), 1);
    // The two checks above fix where these glyphs start; this loop also proves that no other code
    // has ink on row 1.
    for (unsigned code = 0; code < 256; ++code)
        EXPECT_EQ(glyph(code)[1] != 0, code == '$' || code == '^') << name(code);
}

TEST_F(FontTable, CapitalXAndDigit0AreTheFixedBitmaps) {
    // Row by row from the top; rows 0..2 and 12..15 blank.
    const Glyph x = {0x00, 0x00, 0x00, 0xC6, 0xC6, 0xC6, 0x6C, 0x38,
                     0x6C, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
    // The rows 0xCE, 0xDE, 0xF6 and 0xE6 draw a stroke from upper right to lower left inside the
    // ring, which tells the zero from a capital O.
    const Glyph zero = {0x00, 0x00, 0x00, 0x7C, 0xC6, 0xCE, 0xDE, 0xF6,
                        0xE6, 0xC6, 0xC6, 0x7C, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(glyph('X'), x);
    EXPECT_EQ(glyph('0'), zero);
}

TEST_F(FontTable, BothNTildeCodesDrawAnNWithATildeOnRows2And3) {
    // The capital's code shares the small letter's bitmap, so 0xD1 also shows an n of x-height
    // under the tilde.
    EXPECT_EQ(glyph(0xD1), glyph(0xF1));
    const Glyph n = glyph('n');
    const Glyph tilde = glyph(0xF1);
    EXPECT_NE(tilde[2], 0);
    EXPECT_NE(tilde[3], 0);
    for (int r : {0, 1, 4, 5})
        EXPECT_EQ(tilde[r], 0) << "row " << r;
    for (int r = 6; r < 16; ++r)
        EXPECT_EQ(tilde[r], n[r]) << "row " << r << " differs from the n";
}

// The row pattern a glyph repeats most is its plain stem section, between bars and bowls;
// every run of ink in it must be exactly two columns wide.
TEST_F(FontTable, StemsAreTwoColumnsWide) {
    const std::string_view stemmed = "BDEFHLMOPRU" // stems on the left, or on both sides
                                     "bdhnpqru"    // the small letters built the same way
                                     "Il|1Ti!";    // one stem in the middle
    for (char c : stemmed) {
        SCOPED_TRACE(name(c));
        const Glyph g = glyph(c);
        uint8_t stem_row = 0;
        int most = 0;
        for (uint8_t row : g) {
            // Blank rows count as 0, or they could win: the X above has seven of them against six
            // rows of 0xC6.
            const int n = row ? int(std::count(g.begin(), g.end(), row)) : 0;
            // The strict comparison keeps the pattern found first from the top when two are
            // equally frequent.
            if (n > most) {
                most = n;
                stem_row = row;
            }
        }
        ASSERT_GE(most, 4) << "no stem section of four rows or more";
        // Walks the columns from the left and measures each run of ink. For 0xC6 the runs are
        // columns 0-1 and 5-6, both two wide. The loop header has no increment because both
        // branches move k themselves.
        for (int k = 0; k < 8;) {
            if (!(stem_row & (0x80 >> k))) {
                ++k;
                continue;
            }
            int width = 0;
            while (k < 8 && (stem_row & (0x80 >> k))) {
                ++width;
                ++k;
            }
            EXPECT_EQ(width, 2) << "stem ending at column " << k - 1;
        }
    }
}

} // namespace
