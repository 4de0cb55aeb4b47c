// The image as the loader sees it: where each section lies, the symbols the start-up banner
// reads, and what must be stored rather than set up at run time.
#include <gtest/gtest.h>

#include "board/core/elf_image.h"

namespace {

using vorn::ElfImage;

class ImageLayout : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { image = new ElfImage(ElfImage::load(VORN_ELF)); }
    static void TearDownTestSuite() { delete image; }

    static const vorn::ElfSection &section(const char *name) {
        const vorn::ElfSection *s = image->section(name);
        if (!s)
            throw std::runtime_error(std::string("no section ") + name);
        return *s;
    }
    static uint32_t symbol(const char *name) {
        const vorn::ElfSymbol *s = image->find(name);
        if (!s)
            throw std::runtime_error(std::string("no symbol ") + name);
        return s->value;
    }
    static uint32_t end(const vorn::ElfSection &s) { return s.address + s.size; }

    static ElfImage *image;
};
ElfImage *ImageLayout::image = nullptr;

TEST_F(ImageLayout, SectionsLieWhereTheLoaderPutsThem) {
    EXPECT_EQ(section(".text").address, 0x0C100000u);
    EXPECT_EQ(section(".sptext").address, 0x10000000u);
    // The track table follows the tick's code in internal SRAM, both within its 8 KB.
    EXPECT_EQ(section(".spdata").address, (end(section(".sptext")) + 3) & ~3u);
    EXPECT_LE(end(section(".spdata")), 0x10002000u);
    EXPECT_EQ(symbol("isr_timer0"), section(".sptext").address);
    EXPECT_EQ(symbol("tracks"), section(".spdata").address);
    // The frame buffer is word-aligned, in SDRAM, and the whole image ends below the bitmaps.
    EXPECT_EQ(section(".lcdbuffer").address % 4, 0u);
    EXPECT_LT(end(section(".bss")), 0x0C210000u);
}

// The drawings the performance screen makes all the time lie each within one 1 KB page, so
// that their pixel loops run as chained blocks on the board (a page's end splits a loop).
TEST_F(ImageLayout, TheHotDrawingsLieEachWithinOnePage) {
    for (const char *name : {"lcd_draw_hline", "lcd_putchar_x2"}) {
        const vorn::ElfSymbol *f = image->find(name);
        ASSERT_NE(f, nullptr) << name;
        ASSERT_GT(f->size, 0u) << name;
        EXPECT_EQ(f->value / 1024, (f->value + f->size - 1) / 1024) << name;
    }
}

TEST_F(ImageLayout, LongCallFromTheTickGoesThroughAVeneerInInternalSram) {
    const vorn::ElfSymbol *veneer = image->find("__iis_putSample_veneer");
    ASSERT_NE(veneer, nullptr);
    const auto &sptext = section(".sptext");
    EXPECT_GE(veneer->value, sptext.address);
    EXPECT_LT(veneer->value, end(sptext));
}

TEST_F(ImageLayout, ZeroInitialisedDataIsStoredInTheImage) {
    // Any loader gives the zeros only if they are in the file: no segment may have more
    // memory than stored bytes, and .bss must be inside one.
    for (const auto &seg : image->segments()) {
        SCOPED_TRACE(seg.address);
        EXPECT_EQ(seg.stored, seg.bytes.size());
    }
    const auto &bss = section(".bss");
    bool stored = false;
    for (const auto &seg : image->segments())
        stored = stored || (bss.address >= seg.address && end(bss) <= seg.address + seg.stored);
    EXPECT_TRUE(stored) << ".bss is not inside the stored bytes of a segment";
    // No start-up code to run: the constructor tables are empty or absent.
    for (const char *table : {".init_array", ".fini_array"}) {
        if (const vorn::ElfSection *s = image->section(table)) {
            EXPECT_EQ(s->size, 0u) << table;
        }
    }
}

// The recording buffers are reserved, not loaded: a loader that zero-fills what a segment
// leaves unstored would clear megabytes of SDRAM outside the image, below it included.
TEST_F(ImageLayout, RecordingBuffersLieInNoLoadableSegment) {
    unsigned reservations = 0;
    for (const auto &s : image->sections()) {
        if (s.name.rfind(".recording.", 0) != 0)
            continue;
        ++reservations;
        for (const auto &seg : image->segments())
            EXPECT_FALSE(s.address < seg.address + seg.bytes.size() &&
                         seg.address < s.address + s.size)
                << s.name << " lies in the segment at 0x" << std::hex << seg.address;
    }
    EXPECT_GT(reservations, 0u);
}

TEST_F(ImageLayout, LinkSymbolsCarryTheImageGeometry) {
    const auto &text = section(".text"), &rodata = section(".rodata"), &data = section(".data"),
               &bss = section(".bss"), &sptext = section(".sptext"), &spdata = section(".spdata");
    EXPECT_EQ(symbol("_code_start"), text.address);
    EXPECT_EQ(symbol("_code_end"), symbol("_data_start"));
    EXPECT_EQ(symbol("_data_start"), rodata.address);
    EXPECT_GE(symbol("_code_end"), end(text));
    EXPECT_EQ(symbol("_code_size"), text.size + sptext.size);
    EXPECT_EQ(symbol("_data_size"), rodata.size + data.size + bss.size + spdata.size);
    EXPECT_EQ(symbol("_total_size"), symbol("_code_size") + symbol("_data_size"));
    EXPECT_EQ(symbol("_data_end"), end(bss));
    EXPECT_EQ(symbol("_image_end"), symbol("_data_end"));
}

} // namespace
