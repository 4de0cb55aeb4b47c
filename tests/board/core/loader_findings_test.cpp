// Inputs the loaders mishandled, found by fuzzing them or in writing the fuzz targets; each
// test failed before its fix.
#include <gtest/gtest.h>

#include <elf.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/assets/asset_loader.h"
#include "board/audio/wav_source.h"
#include "board/board.h"
#include "board/core/elf_image.h"
#include "support/files.h"
#include "support/plain_image.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class LoaderFindingsTest : public ::testing::Test {
  protected:
    // A tone written with libsndfile alone.
    std::string sound(const std::string &name, int format, int rate, int channels, int frames) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        const std::string path = (dir / name).string();
        SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        std::vector<short> s(size_t(frames) * size_t(channels));
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = short(std::lrint(9000 * std::sin(0.05 * double(i / size_t(channels)))));
        sf_writef_short(f, s.data(), frames);
        sf_close(f);
        return path;
    }

    const testing::TestDirectory scratch{"vorn-findings"};
    const fs::path &dir = scratch.path();
};

Bytes read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A FLAC file whose stream header claims 2^36 - 1 frames: the loader reserved room for all of
// them before reading one (a 550 GB allocation, std::bad_alloc out of the loader). It holds
// 400 frames, and those are what the track gets.
TEST_F(LoaderFindingsTest, AFrameCountInTheHeaderIsNotTrusted) {
    const std::string path = sound("claims.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16000, 1, 400);
    Bytes b = read_bytes(path);
    // "fLaC", the block header, then STREAMINFO: the total sample count is the low 36 bits of
    // its bytes 10..17.
    ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "fLaC");
    b[8 + 13] |= 0x0F;
    for (size_t i = 8 + 14; i < 8 + 18; ++i)
        b[i] = 0xFF;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));

    AssetSet set;
    set.samples[9] = path;
    Bytes slot;
    load_assets(set, [&](uint32_t, const void *data, uint32_t size) {
        slot.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    });
    ASSERT_EQ(slot.size(), 4920u);
    for (size_t frame = 0; frame < 1230; ++frame) {
        const auto left = int16_t(slot[4 * frame] | slot[4 * frame + 1] << 8);
        const short expected =
            frame < 400 ? short(std::lrint(9000 * std::sin(0.05 * double(frame)))) : 0;
        ASSERT_EQ(left, expected) << "frame " << frame;
    }
}

// The loader now reads no more of a long file than the track needs: what it keeps is what
// converting the whole file would have given.
TEST_F(LoaderFindingsTest, ALongFileReadInPartGivesTheSameFrames) {
    const std::string path = sound("long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 441000);
    const std::vector<int16_t> whole = load_frames(path, 16000);
    for (uint64_t frames : {1230u, 85569u}) {
        const std::vector<int16_t> part = load_frames(path, 16000, frames);
        ASSERT_EQ(part.size(), 2 * frames);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin())) << frames << " frames";
    }
}

// Float files hold any value. One far beyond full scale was rounded to a `long` before it was
// clipped, and came out as full-scale negative; NaN did too.
TEST_F(LoaderFindingsTest, FloatSamplesFarOutOfRangeClipToTheirOwnSide) {
    const std::vector<float> values = {1e20f, -1e20f, INFINITY, -INFINITY, NAN, 0.5f, 2.0f};
    const std::vector<int16_t> expected = {32767, -32768, 32767, -32768, 0, 16384, 32767};
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const std::string path = (dir / "loud.wav").string();
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_float(f, values.data(), sf_count_t(values.size()));
    sf_close(f);
    const std::vector<int16_t> s = load_frames(path, 16000);
    ASSERT_EQ(s.size(), 2 * values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(s[2 * i], expected[i]) << "sample " << values[i];
}

// An ARM executable of 3 KB whose 100 program headers each ask for 64 MB of zeroes: each was
// within the loader's bound, so it allocated 6.4 GB before looking further.
TEST_F(LoaderFindingsTest, ManyLargeSegmentsAreRefusedBeforeTheyAreHeld) {
    constexpr unsigned kSegments = 100;
    Bytes b(sizeof(Elf32_Ehdr) + kSegments * sizeof(Elf32_Phdr));
    Elf32_Ehdr eh = testing::arm_executable_header();
    eh.e_phoff = sizeof eh;
    eh.e_shentsize = 0; // no section table
    eh.e_phnum = kSegments;
    std::memcpy(b.data(), &eh, sizeof eh);
    for (unsigned i = 0; i < kSegments; ++i) {
        Elf32_Phdr ph{};
        ph.p_type = PT_LOAD;
        ph.p_vaddr = ph.p_paddr = 0x0C000000;
        ph.p_memsz = 64u << 20;
        ph.p_flags = PF_R;
        std::memcpy(b.data() + sizeof eh + i * sizeof ph, &ph, sizeof ph);
    }
    const std::string path = (dir / "many.elf").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    try {
        ElfImage::load(path);
        FAIL() << "loaded";
    } catch (const ImageError &e) {
        EXPECT_EQ(std::string(e.what()), path + ": loadable segments of more than 64 MB together");
    }
}

// The firmware image with one recording buffer moved off its 1 KB page: the board's policing
// could not map it and said only "memory region not on a 1 KB page boundary", naming neither
// the file nor the section.
TEST_F(LoaderFindingsTest, AReservedSectionOffItsPageIsNamed) {
    Bytes b = read_bytes(VORN_ELF);
    Elf32_Ehdr eh;
    std::memcpy(&eh, b.data(), sizeof eh);
    auto header = [&](unsigned i) {
        Elf32_Shdr sh;
        std::memcpy(&sh, b.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
        return sh;
    };
    const Elf32_Shdr names = header(eh.e_shstrndx);
    bool moved = false;
    Elf32_Shdr section{};
    for (unsigned i = 0; i < eh.e_shnum && !moved; ++i) {
        Elf32_Shdr sh = header(i);
        if (std::string(reinterpret_cast<const char *>(b.data() + names.sh_offset + sh.sh_name)) !=
            ".recording.below")
            continue;
        sh.sh_addr += 0x10;
        std::memcpy(b.data() + eh.e_shoff + i * sizeof sh, &sh, sizeof sh);
        section = sh;
        moved = true;
    }
    ASSERT_TRUE(moved) << "no .recording.below in " << VORN_ELF;
    const std::string path = (dir / "moved.elf").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    try {
        Board board(BoardOptions{path});
        FAIL() << "the board took it";
    } catch (const ImageError &e) {
        char where[64];
        std::snprintf(where, sizeof where, "at 0x%08x, %u bytes", section.sh_addr, section.sh_size);
        EXPECT_EQ(std::string(e.what()), path + ": section .recording.below " + where +
                                             ", is not whole 1 KB pages of SDRAM");
    }
}

// The recording buffers are in no segment: the monitor checks the reserved sections
// themselves against what lies in SDRAM before start.
TEST_F(LoaderFindingsTest, AReservedSectionOverTheBitmapsIsRefused) {
    Bytes b = read_bytes(VORN_ELF);
    Elf32_Ehdr eh;
    std::memcpy(&eh, b.data(), sizeof eh);
    auto header_at = [&](unsigned i) { return b.data() + eh.e_shoff + i * sizeof(Elf32_Shdr); };
    Elf32_Shdr names;
    std::memcpy(&names, header_at(eh.e_shstrndx), sizeof names);
    Elf32_Shdr section{};
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf32_Shdr sh;
        std::memcpy(&sh, header_at(i), sizeof sh);
        if (std::string(reinterpret_cast<const char *>(b.data() + names.sh_offset + sh.sh_name)) !=
            ".recording.below")
            continue;
        sh.sh_addr = 0x0C210000; // the first bitmap
        std::memcpy(header_at(i), &sh, sizeof sh);
        section = sh;
    }
    ASSERT_EQ(section.sh_addr, 0x0C210000u) << "no .recording.below in " << VORN_ELF;
    const std::string path = (dir / "over_bitmaps.elf").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    char range[40];
    std::snprintf(range, sizeof range, "0x0c210000..0x%08x", 0x0C210000u + section.sh_size - 1);
    try {
        Board board(BoardOptions{path});
        FAIL() << "the board took it";
    } catch (const ImageError &e) {
        EXPECT_EQ(std::string(e.what()),
                  path + ": section .recording.below at " + range + " overlaps the bitmaps");
    }
}

} // namespace
} // namespace vorn
