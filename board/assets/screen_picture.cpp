/*
 * Turns the bytes of a BMP or PNG into the 4-bit BMP the firmware shows. screen_bitmap picks a
 * decoder by the leading signature bytes; from_bmp and from_png check the picture's size, reduce
 * its pixels to indices with ramp_index and hand them to encode, which builds the headers and
 * packs the rows. A BMP already in that form skips the conversion if it fits the slot. Refusals go
 * through fail, which throws with the path in front of the reason.
 */
#include "board/assets/screen_picture.h"

#include <png.h>

#include <array>
#include <cmath>
#include <cstring>

#include "board/assets/asset_loader.h"
#include "board/assets/preset_layout.h"

namespace vorn::assets {

namespace {

constexpr unsigned kW = kScreenWidth, kH = kScreenHeight;
constexpr uint32_t kFileHeader = 14, kInfoHeader = 40, kPalette = 16 * 4;
// 14 + 40 + 64 = 118: the pixels directly follow the 16 four-byte palette entries.
constexpr uint32_t kPixelOffset = kFileHeader + kInfoHeader + kPalette;

// Ramp indices, top row first, one byte a pixel.
using Indices = std::vector<uint8_t>;

// Members stand in the order a BMP stores them, so initialisers can take file bytes in sequence.
struct Bgr {
    uint8_t blue, green, red;
};

[[noreturn]] void fail(const std::string &path, const std::string &why) {
    throw AssetError(path + ": " + why);
}

// Does no bounds check: the caller must know that at + 3 lies inside the vector.
uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t> &b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// The firmware's form: 4 bits, bottom-up, the grey ramp as palette, rows of 160 bytes.
std::vector<uint8_t> encode(const Indices &pixels) {
    // Zero-filled, so header fields not set below, such as the compression method, stay 0.
    std::vector<uint8_t> out(kPixelOffset + kScreenPixelBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, uint32_t(out.size()));
    put32(out, 10, kPixelOffset);
    put32(out, 14, kInfoHeader);
    put32(out, 18, kW);
    // A positive height marks the rows as stored bottom-up.
    put32(out, 22, kH);
    out[26] = 1; // planes
    out[28] = 4; // bits per pixel
    put32(out, 34, kScreenPixelBytes);
    put32(out, 46, 16);
    for (unsigned i = 0; i < 16; ++i) {
        const size_t at = kFileHeader + kInfoHeader + 4 * i;
        // 17 * 15 = 255 spreads the 16 greys evenly over 0..255, and ramp_index maps each back to
        // its own i.
        out[at] = out[at + 1] = out[at + 2] = uint8_t(17 * i);
    }
    for (unsigned y = 0; y < kH; ++y) {
        const uint8_t *src = &pixels[size_t(kH - 1 - y) * kW];
        uint8_t *dst = &out[kPixelOffset + size_t(y) * kScreenRowBytes];
        // Two pixels a byte, the left one in the high nibble: indices 3 and 12 give 0x3C. An index
        // above 15 on the right would corrupt its left neighbour.
        for (unsigned x = 0; x < kScreenRowBytes; ++x)
            dst[x] = uint8_t(src[2 * x] << 4 | src[2 * x + 1]);
    }
    return out;
}

void check_size(const std::string &path, int64_t width, int64_t height) {
    if (width != kW || height != kH)
        fail(path, std::to_string(width) + "x" + std::to_string(height) +
                       " pixels; the firmware shows 320x240");
}

// The colour of a pixel in a row of a BMP, by its depth.
struct BmpRows {
    const std::vector<uint8_t> &b;
    uint32_t offset, row_bytes;
    unsigned bits;
    bool bottom_up;
    std::vector<Bgr> palette;
    std::array<uint32_t, 3> masks{}; // red, green, blue for 32 bits with bit fields

    size_t row_start(unsigned y) const {
        return offset + size_t(bottom_up ? kH - 1 - y : y) * row_bytes;
    }
    // Scales a masked field to 0..255: with mask 0xF800 a field of 31 gives 255 and one of 16
    // gives 16 * 255 / 31 = 131.
    static uint8_t channel(uint32_t px, uint32_t mask) {
        // Without a set bit the loop below would find nothing to stop at.
        if (mask == 0)
            return 0;
        unsigned shift = 0;
        while (!(mask & (1u << shift)))
            ++shift;
        const uint32_t top = mask >> shift;
        return uint8_t(uint64_t((px & mask) >> shift) * 255 / top);
    }
    Bgr at(unsigned x, unsigned y) const {
        const size_t row = row_start(y);
        if (bits <= 8) {
            const size_t bit = size_t(x) * bits;
            // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 starts at bit 12, so
            // it is byte 1 with shift 0, the low nibble.
            const unsigned shift = 8 - bits - unsigned(bit % 8);
            const unsigned index = (b[row + bit / 8] >> shift) & ((1u << bits) - 1);
            // A palette may be shorter than the depth allows; indices past its end read as black.
            return index < palette.size() ? palette[index] : Bgr{0, 0, 0};
        }
        const size_t at = row + size_t(x) * (bits / 8);
        // A zero red mask, as when from_bmp set none, means plain blue, green, red bytes; the
        // fourth byte of a 32-bit pixel is then ignored.
        if (bits == 24 || masks[0] == 0)
            return {b[at], b[at + 1], b[at + 2]};
        const uint32_t px = le32(b, at);
        return {channel(px, masks[2]), channel(px, masks[1]), channel(px, masks[0])};
    }
};

// Accepts near matches too: a grey of 20 still counts as entry 1, since 20 * 15 / 255 is about
// 1.18.
bool is_ramp(const std::vector<Bgr> &palette) {
    if (palette.size() != 16)
        return false;
    for (unsigned i = 0; i < 16; ++i)
        if (ramp_index(palette[i].red, palette[i].green, palette[i].blue) != i)
            return false;
    return true;
}

std::vector<uint8_t> from_bmp(const std::string &path, std::vector<uint8_t> b, uint32_t slot_size) {
    // These 54 bytes cover the fixed-offset reads below, except the bit field masks, which have
    // their own check.
    if (b.size() < kFileHeader + kInfoHeader)
        fail(path, "not a BMP or PNG file");
    const uint32_t info = le32(b, 14);
    if (info < kInfoHeader)
        fail(path, "a " + std::to_string(info) +
                       "-byte BMP header; vorn reads BMPs with a 40-byte info header or larger");
    const auto width = int32_t(le32(b, 18)), height = int32_t(le32(b, 22));
    // Negative heights mean top-down rows. Widening comes before negating because the negative of
    // the lowest int32_t does not fit in 32 bits.
    check_size(path, width, height < 0 ? -int64_t(height) : height);
    const unsigned bits = le16(b, 28);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        fail(path, std::to_string(bits) + " bits per pixel; vorn reads BMPs of 1, 4, 8, 24 or 32");
    const uint32_t compression = le32(b, 30);
    const bool bit_fields = compression == 3 && bits == 32;
    if (compression != 0 && !bit_fields)
        fail(path, "compressed (method " + std::to_string(compression) +
                       "); vorn reads uncompressed BMPs");
    const uint32_t offset = le32(b, 10);
    if (offset < uint64_t(kFileHeader) + info)
        fail(path, "pixel data at byte " + std::to_string(offset) + ", inside the headers");
    // Rows are padded to a multiple of 4 bytes: 320 pixels at 1 bit take 351 / 32 * 4 = 40 bytes.
    // The struct refers to b, so b must stay in place while rows is used.
    BmpRows rows{b, offset, (bits * kW + 31) / 32 * 4, bits, height > 0, {}, {}};
    // Summed in 64 bits, so a huge offset cannot wrap round and pass the check that keeps the
    // pixel reads inside the file.
    const uint64_t end = uint64_t(offset) + uint64_t(rows.row_bytes) * kH;
    if (end > b.size())
        fail(path, "truncated: " + std::to_string(b.size()) + " bytes, pixel data from byte " +
                       std::to_string(offset) + " need " + std::to_string(end));
    if (bits <= 8) {
        uint32_t colours = le32(b, 46);
        // A count of 0 stands for the full palette of the depth; a count beyond what the depth can
        // index is cut to it.
        if (colours == 0 || colours > (1u << bits))
            colours = 1u << bits;
        const uint64_t at = uint64_t(kFileHeader) + info;
        // The pixels are known to lie inside the file, so a palette ending before them does too.
        if (at + 4 * uint64_t(colours) > offset)
            fail(path,
                 "a palette of " + std::to_string(colours) + " colours that overlaps the pixels");
        for (uint32_t i = 0; i < colours; ++i)
            rows.palette.push_back({b[at + 4 * i], b[at + 4 * i + 1], b[at + 4 * i + 2]});
    }
    if (bit_fields) {
        // The masks take bytes 54 to 65, so the pixels may start at byte 66 at the earliest.
        if (kFileHeader + kInfoHeader + 12 > offset)
            fail(path, "bit fields without their masks");
        rows.masks = {le32(b, 54), le32(b, 58), le32(b, 62)};
    }

    const bool own_format =
        bits == 4 && compression == 0 && rows.bottom_up && is_ramp(rows.palette);
    // A file in the right form but too big for the slot, say with extra bytes after its pixels, is
    // encoded afresh, which drops the extras.
    if (own_format && b.size() <= slot_size)
        return b;
    Indices pixels(size_t(kW) * kH);
    for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x) {
            const Bgr c = rows.at(x, y);
            pixels[size_t(y) * kW + x] = ramp_index(c.red, c.green, c.blue);
        }
    return encode(pixels);
}

// Transparent pixels show over white, the panel's background.
std::vector<uint8_t> from_png(const std::string &path, const std::vector<uint8_t> &b) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, b.data(), b.size()))
        fail(path, std::string("not a PNG file libpng reads (") + png.message + ")");
    const int64_t width = png.width, height = png.height;
    if (width != kW || height != kH) {
        // Freed first because check_size throws here, and png_image has no destructor to release
        // what libpng allocated.
        png_image_free(&png);
        check_size(path, width, height);
    }
    // Must be set before PNG_IMAGE_SIZE, which works from it; libpng then delivers 4 bytes a pixel
    // whatever the file's own colour type.
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        const std::string why = png.message;
        png_image_free(&png);
        fail(path, "cannot decode the PNG (" + why + ")");
    }
    png_image_free(&png);
    Indices pixels(size_t(kW) * kH);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t *p = &rgba[4 * i];
        const auto over_white = [&](uint8_t v) {
            // p[3] is the opacity: black at 128 gives 255 * 127 / 255 = 127, and at 0 the result
            // is 255 for any v.
            return uint8_t((v * p[3] + 255 * (255 - p[3])) / 255);
        };
        pixels[i] = ramp_index(over_white(p[0]), over_white(p[1]), over_white(p[2]));
    }
    return encode(pixels);
}

} // namespace

// The weights add up to 1, so the result stays within 0..15: pure red has luminance 76.245, which
// scales to 4.485 and rounds to 4.
uint8_t ramp_index(uint8_t red, uint8_t green, uint8_t blue) {
    const double luminance = 0.299 * red + 0.587 * green + 0.114 * blue;
    return uint8_t(std::lround(luminance * 15 / 255));
}

std::vector<uint8_t> screen_bitmap(const std::string &path, std::vector<uint8_t> bytes,
                                   uint32_t slot_size) {
    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0)
        return from_png(path, bytes);
    // Two bytes are enough to choose from_bmp, which checks the header's length itself.
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return from_bmp(path, std::move(bytes), slot_size);
    fail(path, "not a BMP or PNG file");
}

} // namespace vorn::assets
