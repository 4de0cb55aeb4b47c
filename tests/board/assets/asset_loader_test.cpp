// The generated assets (preset samples and screens) as the firmware will read them, the
// generator's repeatability, and the loader: where it writes, how it fits a user's sound file
// to a slot, and which files it refuses before writing anything.
#include <gtest/gtest.h>

#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "board/assets/asset_loader.h"
#include "support/files.h"
#include "support/preset_tracks.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::kPresetTracks;

using Bytes = std::vector<uint8_t>;

// The bitmap addresses of the firmware's memory map, in the loader's screen order.
constexpr uint32_t kScreenAt[4] = {0x0C210000, 0x0C220000, 0x0C230000, 0x0C240000};
const char *const kScreenFiles[4] = {"inicio.bmp", "menu.bmp", "instrucciones.bmp", "grabando.bmp"};

Bytes read_bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t le32(const Bytes &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

int16_t sample(const Bytes &b, size_t frame, unsigned channel) {
    const size_t at = 4 * frame + 2 * channel;
    return int16_t(b[at] | b[at + 1] << 8);
}

fs::path sample_file(const fs::path &dir, unsigned track) {
    char name[16];
    std::snprintf(name, sizeof name, "track%02u.raw", track);
    return dir / "samples" / name;
}

// A BMP header written out field by field, so the fixtures do not come from the generator.
// The palette starts as the panel's ramp (entry i grey 17 i: index 0 black, 15 white).
Bytes bmp(int32_t width, int32_t height, uint16_t bits, uint32_t offset = 118,
          size_t size = 118 + 38400, uint32_t compression = 0) {
    Bytes b(size, 0x77);
    auto put = [&](size_t at, uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, uint32_t(size), 4);
    put(6, 0, 4);
    put(10, offset, 4);
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, 1, 2);
    put(28, bits, 2);
    put(30, compression, 4);
    put(46, 0, 4); // colours used: all that the depth has
    for (unsigned i = 0; i < 16 && 54 + 4 * i + 4 <= offset; ++i)
        put(54 + 4 * i, 0x111111u * i, 4);
    return b;
}

// A PNG written with libpng alone, from 8-bit RGBA rows.
Bytes png_file(unsigned width, unsigned height, const Bytes &rgba) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = width;
    png.height = height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr));
    png_image_free(&png);
    out.resize(size);
    return out;
}

// Index 0..15 at (x, y), top row 0, of a 4-bit bottom-up BMP as the firmware reads it.
unsigned index_at(const Bytes &b, unsigned x, unsigned y) {
    const uint32_t offset = le32(b, 10);
    const uint8_t byte = b[offset + 160 * (239 - y) + x / 2];
    return x % 2 ? byte & 0xF : byte >> 4;
}

// Every write the loader makes, by address.
struct FakeMemory {
    std::map<uint32_t, Bytes> writes;
    AssetWriter writer() {
        return [this](uint32_t address, const void *data, uint32_t size) {
            const auto *p = static_cast<const uint8_t *>(data);
            writes[address] = Bytes(p, p + size);
        };
    }
};

class AssetsTest : public ::testing::Test {
  protected:
    std::string file(const std::string &name) const { return (dir / name).string(); }

    // A sound file written with libsndfile alone.
    std::string wav(const std::string &name, int rate, int channels,
                    const std::vector<short> &samples) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const std::string path = file(name);
        SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        sf_writef_short(f, samples.data(), sf_count_t(samples.size() / channels));
        sf_close(f);
        return path;
    }

    const testing::TestDirectory scratch{"vorn-assets"};
    const fs::path dir = scratch.path();
    const fs::path generated{VORN_ASSETS_DIR};
};

TEST_F(AssetsTest, GeneratedSamplesFillTheirSlotsExactly) {
    for (unsigned k = 0; k < testing::kTracks; ++k) {
        SCOPED_TRACE("track " + std::to_string(k));
        const fs::path path = sample_file(generated, k);
        if (kPresetTracks[k].saddr == 0) {
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(fs::file_size(path), kPresetTracks[k].length);
    }
}

TEST_F(AssetsTest, SamplesSoundPeakBelowFullScaleAndEndInSilence) {
    for (unsigned k = 0; k < testing::kTracks; ++k) {
        if (kPresetTracks[k].saddr == 0)
            continue;
        SCOPED_TRACE("track " + std::to_string(k));
        const Bytes b = read_bytes(sample_file(generated, k));
        const size_t frames = b.size() / 4;
        int peak = 0, tail = 0;
        for (size_t i = 0; i < frames; ++i) {
            // The tick plays channel 0 only: both channels carry the same sound.
            ASSERT_EQ(sample(b, i, 0), sample(b, i, 1)) << "frame " << i;
            const int v = std::abs(int(sample(b, i, 0)));
            peak = std::max(peak, v);
            if (i + 80 >= frames) // the last 5 ms
                tail = std::max(tail, v);
        }
        // Louder than -20 dBFS (3277), with 3 dB of headroom at least (23170); the last
        // 5 ms under 1 % of full scale (328), so a restart or the end does not click.
        EXPECT_GT(peak, 3277);
        EXPECT_LT(peak, 23170);
        EXPECT_LT(tail, 328);
    }
}

// The firmware reads the pixel-data offset from bytes 10..13 and copies 38400 bytes from there
// as 320 x 240, 4 bits a pixel, bottom-up; index 0 shows black and 15 white.
TEST_F(AssetsTest, ScreensAreBitmapsTheFirmwareCopiesAndShowSomething) {
    for (const char *name : kScreenFiles) {
        SCOPED_TRACE(name);
        const Bytes b = read_bytes(generated / "screens" / name);
        ASSERT_GE(b.size(), 118u);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        const uint32_t offset = b[10] + 256u * b[11] + 65536u * b[12] + 16777216u * b[13];
        EXPECT_EQ(le32(b, 18), 320u);             // width
        EXPECT_EQ(le32(b, 22), 240u);             // height, positive: bottom-up
        EXPECT_EQ(b[28] | b[29] << 8, 4);         // bits per pixel
        EXPECT_EQ(le32(b, 30), 0u);               // no compression
        EXPECT_EQ(le32(b, 54), 0x00000000u);      // palette entry 0: black
        EXPECT_EQ(le32(b, 54 + 60), 0x00FFFFFFu); // entry 15: white
        ASSERT_LE(offset + 38400u, b.size());
        EXPECT_LE(b.size(), 0x10000u); // the 64 KB slot

        size_t ink = 0, light = 0;
        for (uint32_t i = 0; i < 38400; ++i)
            for (unsigned v : {b[offset + i] >> 4, b[offset + i] & 0xF}) {
                ink += v == 0;
                light += v >= 12;
            }
        // Text and frames in black over a mostly light page.
        EXPECT_GT(ink, 76800u / 50);
        EXPECT_GT(light, 76800u / 2);
    }
}

TEST_F(AssetsTest, GeneratorWritesTheSameBytesOnEveryRun) {
    for (const char *run : {"a", "b"}) {
        const std::string command = std::string("'") + VORN_ASSETS_TOOL + "' --quiet --elf '" +
                                    VORN_ELF + "' --out '" + (dir / run).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::vector<fs::path> files;
    for (const char *name : kScreenFiles)
        files.push_back(fs::path("screens") / name);
    for (unsigned k = 0; k < testing::kTracks; ++k)
        if (kPresetTracks[k].saddr != 0)
            files.push_back(fs::relative(sample_file(generated, k), generated));
    for (const fs::path &f : files) {
        SCOPED_TRACE(f.string());
        const Bytes a = read_bytes(dir / "a" / f);
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, read_bytes(dir / "b" / f));
        EXPECT_EQ(a, read_bytes(generated / f)); // and as the build made them
    }
}

TEST_F(AssetsTest, LoaderWritesEachFileWholeAtItsAddress) {
    FakeMemory memory;
    load_assets(default_assets(generated.string()), memory.writer());

    std::map<uint32_t, fs::path> expected;
    for (unsigned s = 0; s < 4; ++s)
        expected[kScreenAt[s]] = generated / "screens" / kScreenFiles[s];
    for (unsigned k = 0; k < testing::kTracks; ++k)
        if (kPresetTracks[k].saddr != 0)
            expected[kPresetTracks[k].saddr] = sample_file(generated, k);
    ASSERT_EQ(memory.writes.size(), expected.size());
    for (const auto &[address, path] : expected) {
        SCOPED_TRACE(path.string());
        ASSERT_TRUE(memory.writes.count(address));
        EXPECT_EQ(memory.writes[address], read_bytes(path));
    }
}

TEST_F(AssetsTest, EmptyPathsLeaveTheirSlotsAlone) {
    // A user's screen with a larger header (pixels at 200) is fine: only the offset counts.
    const Bytes menu = bmp(320, 240, 4, 200, 200 + 38400);
    write_bytes(dir / "menu.bmp", menu);
    AssetSet set;
    set.screens[1] = file("menu.bmp");
    FakeMemory memory;
    load_assets(set, memory.writer());
    ASSERT_EQ(memory.writes.size(), 1u);
    EXPECT_EQ(memory.writes[0x0C220000], menu);
}

// Track 15 holds 85569 frames. A 16000 frames/s stereo file is taken as it is: its frames
// first, then silence up to the slot's end; a longer one is cut at the slot's end.
TEST_F(AssetsTest, SoundFilesAreCutOrPaddedToTheSlot) {
    for (unsigned frames : {4000u, 90000u}) {
        SCOPED_TRACE(frames);
        std::vector<short> s(2 * frames);
        for (unsigned i = 0; i < frames; ++i) {
            s[2 * i] = short(1000 + i % 700);
            s[2 * i + 1] = short(-2000 - i % 300);
        }
        AssetSet set;
        set.samples[15] = wav("user.wav", 16000, 2, s);
        FakeMemory memory;
        load_assets(set, memory.writer());
        const Bytes &b = memory.writes.at(0x0C580000);
        ASSERT_EQ(b.size(), 342276u);
        const unsigned kept = std::min(frames, 85569u);
        for (unsigned i = 0; i < 85569; ++i) {
            const bool sound = i < kept;
            ASSERT_EQ(sample(b, i, 0), sound ? short(1000 + i % 700) : 0) << "frame " << i;
            ASSERT_EQ(sample(b, i, 1), sound ? short(-2000 - i % 300) : 0) << "frame " << i;
        }
    }
}

// 0.1 s at 8000 frames/s is 800 frames; at the tick's 16000 it becomes 1600, so the kick's
// slot (4562 frames) holds sound up to about frame 1600 and silence after. Mono goes to both.
TEST_F(AssetsTest, SoundFilesOfAnotherRateAreConverted) {
    std::vector<short> s(800);
    for (unsigned i = 0; i < 800; ++i)
        s[i] = short(12000 * std::sin(2 * 3.14159265358979 * 250.0 * i / 8000.0));
    AssetSet set;
    set.samples[12] = wav("low.wav", 8000, 1, s);
    FakeMemory memory;
    load_assets(set, memory.writer());
    const Bytes &b = memory.writes.at(0x0C520000);
    ASSERT_EQ(b.size(), 18248u);
    int loud_late = 0, peak = 0;
    for (unsigned i = 0; i < 4562; ++i) {
        ASSERT_EQ(sample(b, i, 0), sample(b, i, 1)) << "frame " << i;
        const int v = std::abs(int(sample(b, i, 0)));
        if (i >= 1200 && i < 1500)
            peak = std::max(peak, v);
        if (i >= 1700)
            loud_late = std::max(loud_late, v);
    }
    EXPECT_GT(peak, 10000); // still the tone, 1200..1500 past the 800 frames of the file
    EXPECT_LT(loud_late, 200);
}

struct Rejection {
    const char *name;
    const char *file;
    int screen; // slot of the file, -1 for a track
    unsigned track;
    Bytes bytes;
    const char *reason;
};

void PrintTo(const Rejection &r, std::ostream *os) {
    *os << r.name;
}

class AssetRejectionTest : public AssetsTest, public ::testing::WithParamInterface<Rejection> {};

TEST_P(AssetRejectionTest, IsRefusedInOneLineNamingTheFile) {
    const Rejection &r = GetParam();
    write_bytes(dir / r.file, r.bytes);
    AssetSet set;
    if (r.screen >= 0)
        set.screens[unsigned(r.screen)] = file(r.file);
    else
        set.samples[r.track] = file(r.file);
    FakeMemory memory;
    try {
        load_assets(set, memory.writer());
        FAIL() << "accepted";
    } catch (const AssetError &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(file(r.file)), std::string::npos) << message;
        EXPECT_NE(message.find(r.reason), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_TRUE(memory.writes.empty());
}

Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

INSTANTIATE_TEST_SUITE_P(
    Files, AssetRejectionTest,
    ::testing::Values(
        Rejection{"TextAsScreen", "notes.bmp", 0, 0, text("not a picture\n"), "not a BMP or PNG"},
        Rejection{"SixteenBitScreen", "deep.bmp", 1, 0, bmp(320, 240, 16, 118, 118 + 153600),
                  "16 bits per pixel"},
        Rejection{"ShortScreen", "short.bmp", 2, 0, bmp(320, 200, 4, 118, 118 + 32000), "320x200"},
        Rejection{"RunLengthScreen", "rle.bmp", 3, 0, bmp(320, 240, 4, 118, 118 + 38400, 2),
                  "compressed"},
        // 20000 bytes hold a header claiming 320 x 240 but only some of the pixels.
        Rejection{"TruncatedScreen", "cut.bmp", 0, 0, bmp(320, 240, 4, 118, 20000), "truncated"},
        Rejection{"SmallPngScreen", "small.png", 0, 0, png_file(100, 50, Bytes(100 * 50 * 4, 0xFF)),
                  "100x50"},
        Rejection{"RawOfWrongLength", "kick.raw", -1, 12, Bytes(18244, 0), "18244 bytes"},
        Rejection{"FileForEmptyTrack", "three.raw", -1, 3, Bytes(4920, 0), "track 3"},
        Rejection{"TextAsSound", "notes.txt", -1, 0, text("not a sound\n"), "cannot read"}),
    [](const ::testing::TestParamInfo<Rejection> &info) { return std::string(info.param.name); });

// Pictures in other forms, as the loader converts them to the firmware's: 4 bits, rows
// bottom-up, index = the ramp's grey nearest the pixel's luminance (0.299 R + 0.587 G +
// 0.114 B; index = luminance x 15 / 255, rounded). Each fixture's top row holds the colours
// under test from x = 0, the rest of the picture is `rest`.
struct Conversion {
    const char *name;
    const char *file;
    std::function<Bytes()> make;
    std::vector<unsigned> top_row; // expected indices from x = 0
    unsigned rest;
};

void PrintTo(const Conversion &c, std::ostream *os) {
    *os << c.name;
}

class ScreenConversionTest : public AssetsTest, public ::testing::WithParamInterface<Conversion> {};

TEST_P(ScreenConversionTest, ShowsEachPixelAtTheGreyOfItsLuminance) {
    const Conversion &c = GetParam();
    write_bytes(dir / c.file, c.make());
    AssetSet set;
    set.screens[0] = file(c.file);
    FakeMemory memory;
    load_assets(set, memory.writer());
    const Bytes &b = memory.writes.at(0x0C210000);
    ASSERT_EQ(le32(b, 18), 320u);
    ASSERT_EQ(le32(b, 22), 240u);
    ASSERT_EQ(b[28], 4u);
    ASSERT_GE(b.size(), le32(b, 10) + 38400u);
    for (unsigned x = 0; x < c.top_row.size(); ++x)
        EXPECT_EQ(index_at(b, x, 0), c.top_row[x]) << "x " << x;
    size_t wrong = 0;
    for (unsigned y = 1; y < 240; ++y)
        for (unsigned x = 0; x < 320; ++x)
            wrong += index_at(b, x, y) != c.rest;
    EXPECT_EQ(wrong, 0u) << "pixels below the top row";
}

// An image editor's 16 colours: black 0, red 1 (0x800000), blue 4 (0x0000FF), silver 7
// (0xC0C0C0), grey 8 (0x808080), white 15; the firmware alone would show white as index 15
// only by chance of the palette's order, so white is put at index 3 here.
Bytes editor_bmp() {
    Bytes b = bmp(320, 240, 4);
    const uint32_t palette[16] = {0x000000, 0x800000, 0x008000, 0xFFFFFF, 0x0000FF, 0x800080,
                                  0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                  0x000080, 0xFF00FF, 0x00FFFF, 0x808000};
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned k = 0; k < 4; ++k)
            b[54 + 4 * i + k] = uint8_t(palette[i] >> (8 * k)); // blue, green, red, 0
    std::fill(b.begin() + 118, b.end(), 0x33);                  // white
    const size_t top = 118 + 160 * 239;                         // bottom-up: the last row stored
    b[top] = 0x01;                                              // black, red
    b[top + 1] = 0x47;                                          // blue, silver
    b[top + 2] = 0x83;                                          // grey, white
    return b;
}

// 24 bits, rows top-down: the first row stored is the top.
Bytes true_colour_bmp() {
    const uint32_t row = 320 * 3;
    Bytes b = bmp(320, -240, 24, 54, 54 + row * 240);
    std::fill(b.begin() + 54, b.end(), 0xFF);
    const uint8_t top[] = {0, 0, 0, 0x20, 0x40, 0x60, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(top), std::end(top), b.begin() + 54);
    return b;
}

// Black everywhere; the top row opaque red, then transparent black (white, the panel's
// background, shows through), then half-transparent black.
Bytes alpha_png() {
    Bytes rgba(320 * 240 * 4, 0);
    for (size_t i = 0; i < 320 * 240; ++i)
        rgba[4 * i + 3] = 0xFF;
    const uint8_t top[] = {0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x80};
    std::copy(std::begin(top), std::end(top), rgba.begin());
    return png_file(320, 240, rgba);
}

// 8 bits: the ramp's first 16 entries, the rest grey 0x77 (119) but entry 200 green.
Bytes eight_bit_bmp() {
    Bytes b = bmp(320, 240, 8, 1078, 1078 + 76800);
    b[54 + 4 * 200] = 0x00;
    b[54 + 4 * 200 + 1] = 0xFF;
    b[54 + 4 * 200 + 2] = 0x00;
    std::fill(b.begin() + 1078, b.end(), 0x05);
    b[1078 + 320 * 239] = 200;
    b[1078 + 320 * 239 + 1] = 0x77;
    return b;
}

// 1 bit, entry 0 black and entry 1 white: rows of 40 bytes, the leftmost pixel the top bit.
Bytes one_bit_bmp() {
    Bytes b = bmp(320, 240, 1, 62, 62 + 40 * 240);
    b[58] = b[59] = b[60] = 0xFF;
    std::fill(b.begin() + 62, b.end(), 0xFF);
    b[62 + 40 * 239] = 0x7F;
    return b;
}

// The firmware's own form with a header too long for the 64 KB slot: its pixels kept.
Bytes long_header_bmp() {
    Bytes b = bmp(320, 240, 4, 30000, 30000 + 38400);
    std::fill(b.begin() + 30000, b.end(), 0x99);
    b[30000 + 160 * 239] = 0x5A;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ScreenConversionTest,
    ::testing::Values(
        // red 0x80: 38.3 -> 2.25; blue: 29.1 -> 1.71; silver 192 -> 11.3; grey 128 -> 7.5
        Conversion{"EditorPalette", "editor.bmp", editor_bmp, {0, 2, 2, 11, 8, 15}, 15},
        // 0x604020 (R 0x60, G 0x40, B 0x20): 28.7 + 37.6 + 3.6 = 69.9 -> 4.1
        Conversion{"TrueColourTopDown", "photo.bmp", true_colour_bmp, {0, 4, 15}, 15},
        // red 76.2 -> 4.5 -> 4; black at alpha 0x80 over white: 127 -> 7.5 -> 7
        Conversion{"PngWithAlpha", "drawing.png", alpha_png, {4, 15, 7}, 0},
        // green 149.7 -> 8.8; grey 119 -> 7; ramp entry 5 (85) -> 5
        Conversion{"EightBitPalette", "eight.bmp", eight_bit_bmp, {9, 7}, 5},
        Conversion{"OneBit", "line.bmp", one_bit_bmp, {0, 15, 15, 15, 15, 15, 15, 15}, 15},
        Conversion{"OwnFormatTooLongForTheSlot", "long.bmp", long_header_bmp, {5, 10}, 9}),
    [](const ::testing::TestParamInfo<Conversion> &info) { return std::string(info.param.name); });

TEST_F(AssetsTest, ABadFileAmongGoodOnesWritesNothing) {
    AssetSet set = default_assets(generated.string());
    // The last file checked: the screens and every other sample before it are good.
    write_bytes(dir / "phrase.raw", Bytes(1000, 0));
    set.samples[15] = file("phrase.raw");
    FakeMemory memory;
    EXPECT_THROW(load_assets(set, memory.writer()), AssetError);
    EXPECT_TRUE(memory.writes.empty());
}

TEST_F(AssetsTest, AMissingFileIsNamed) {
    AssetSet set;
    set.samples[0] = file("absent.raw");
    FakeMemory memory;
    try {
        load_assets(set, memory.writer());
        FAIL() << "accepted";
    } catch (const AssetError &e) {
        EXPECT_NE(std::string(e.what()).find(file("absent.raw")), std::string::npos);
    }
    EXPECT_TRUE(memory.writes.empty());
}

} // namespace
} // namespace vorn
