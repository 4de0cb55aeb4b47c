/*
 * Packs palette indices, one a byte, into an uncompressed 4-bit BMP held wholly in memory, and
 * writes byte vectors to disk. encode_bmp4 checks the picture's shape, allocates the zero-filled
 * output once, then fills headers, palette and pixels at fixed offsets. write_file knows nothing
 * of the format, so it serves for raw samples as well as pictures.
 */
#include "tools/assets/bmp_writer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vorn::assets {

namespace {

constexpr uint32_t kFileHeader = 14, kInfoHeader = 40, kPalette = 16 * 4;
constexpr uint32_t kPixelOffset = kFileHeader + kInfoHeader + kPalette; // 118

// Little-endian whatever the host's byte order, as BMP fields are. The bytes must already exist,
// since nothing here grows the vector.
void put16(std::vector<uint8_t> &out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void put32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

std::vector<uint8_t> encode_bmp4(const std::vector<uint8_t> &pixels, unsigned width,
                                 unsigned height) {
    if (width == 0 || height == 0 || width % 8 != 0 || pixels.size() != size_t(width) * height)
        throw std::invalid_argument("a 4-bit BMP needs a width that is a multiple of 8 and "
                                    "width x height pixels");
    // A width that is a multiple of 8 makes each row a multiple of 4 bytes, the alignment BMP asks
    // for: 320 pixels give 160 bytes.
    const uint32_t row = width / 2, image = row * height;
    std::vector<uint8_t> out(kPixelOffset + image, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, uint32_t(out.size()));
    put32(out, 10, kPixelOffset);
    put32(out, 14, kInfoHeader);
    put32(out, 18, width);
    put32(out, 22, height); // positive: bottom-up
    put16(out, 26, 1);      // planes
    put16(out, 28, 4);      // bits per pixel
    put32(out, 30, 0);      // no compression
    put32(out, 34, image);
    put32(out, 38, 2835); // 72 dpi
    put32(out, 42, 2835);
    put32(out, 46, 16); // colours used
    put32(out, 50, 16); // all important
    for (unsigned i = 0; i < 16; ++i) {
        // 17 spreads the sixteen steps over the full byte: 0 stays 0 and 15 becomes 255.
        const auto grey = uint8_t(i * 17);
        const size_t at = kFileHeader + kInfoHeader + 4 * i; // blue, green, red, reserved
        out[at] = out[at + 1] = out[at + 2] = grey;
    }
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t *src = &pixels[size_t(height - 1 - y) * width];
        uint8_t *dst = &out[kPixelOffset + size_t(y) * row];
        // Masking keeps a value above 15 from spilling into its neighbour; indices 3 and 13 pack
        // to 0x3D.
        for (unsigned x = 0; x < row; ++x)
            dst[x] = uint8_t((src[2 * x] & 0xF) << 4 | (src[2 * x + 1] & 0xF));
    }
    return out;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        // Closing flushes the buffer, so an error that only shows then still reaches the test
        // below.
        out.close();
    }
    if (!out)
        throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
}

} // namespace vorn::assets
