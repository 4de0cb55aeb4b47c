// A part's content in a host file: what a missing, shorter, whole or longer file gives, files
// that are no content at all, what a change writes back (the erased gap of a shorter file
// too), and a file the user may not write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/core/part_file.h"
#include "board/core/user_file.h"
#include "support/files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::TestDirectory;

constexpr uint32_t kPartFileSize = 1024;

std::string part_file_bytes(size_t n, uint8_t first) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = char(uint8_t(first + i));
    return bytes;
}

void part_file_write(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PartFileTest, AFileIsTheContentFromItsStartAndErasedPastAShorterOnesEnd) {
    struct Case {
        const char *name;
        size_t file_bytes; // -1: no file
    };
    const Case cases[] = {{"missing", size_t(-1)}, {"empty", 0}, {"shorter", 100}, {"whole", 1024}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestDirectory dir("part-file");
        const fs::path path = dir.path() / "eeprom.bin";
        const bool exists = c.file_bytes != size_t(-1);
        const std::string bytes = exists ? part_file_bytes(c.file_bytes, 7) : "";
        if (exists)
            part_file_write(path, bytes);
        PartFile part(path.string(), kPartFileSize, "the EEPROM");
        EXPECT_FALSE(part.read_only());
        for (uint32_t i = 0; i < kPartFileSize; ++i)
            ASSERT_EQ(part.content()[i], i < bytes.size() ? uint8_t(bytes[i]) : 0xFF) << i;
        EXPECT_EQ(fs::exists(path), exists) << "opening makes no file";

        // A change at 0x200: the file holds the content up to its end, the erased gap too.
        for (uint32_t i = 0; i < 16; ++i)
            part.content()[0x200 + i] = uint8_t(0xA0 + i);
        EXPECT_EQ(part.store(0x200, 16), "");
        std::string expected = bytes;
        if (expected.size() < 0x210)
            expected.resize(0x210, char(0xFF));
        for (uint32_t i = 0; i < 16; ++i)
            expected[0x200 + i] = char(0xA0 + i);
        EXPECT_EQ(file_text(path), expected);
    }
}

TEST(PartFileTest, WhatIsNoContentIsRefusedInOneLineNamingTheFile) {
    TestDirectory dir("part-file");
    const fs::path longer = dir.path() / "longer.bin", fifo = dir.path() / "fifo";
    part_file_write(longer, part_file_bytes(1025, 0));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string message;
    };
    const Case cases[] = {
        {longer, longer.string() + ": 1025 bytes, more than the EEPROM can be (1024 at most)"},
        {dir.path(), dir.path().string() + ": cannot read: Is a directory"},
        {fifo, fifo.string() + ": a FIFO, not a regular file"},
        {dir.path() / "no-such-dir" / "e.bin", (dir.path() / "no-such-dir" / "e.bin").string() +
                                                   ": cannot make: No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            PartFile part(c.path.string(), kPartFileSize, "the EEPROM");
            ADD_FAILURE() << "accepted";
        } catch (const UserFileError &e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(PartFileTest, AFileTheUserMayNotWriteIsReadAndItsChangesStayInMemory) {
    TestDirectory dir("part-file");
    const fs::path path = dir.path() / "eeprom.bin";
    const std::string bytes = part_file_bytes(64, 1);
    part_file_write(path, bytes);
    const testing::ReadOnlyFile read_only(path);
    if (!read_only.made())
        GTEST_SKIP() << "no way here to make a file this user cannot write";
    PartFile part(path.string(), kPartFileSize, "the EEPROM");
    EXPECT_TRUE(part.read_only());
    EXPECT_EQ(part.content()[63], 64);
    EXPECT_EQ(part.content()[64], 0xFF);
    part.content()[0] = 0x55;
    EXPECT_EQ(part.store(0, 1), "");
    EXPECT_EQ(part.content()[0], 0x55);
    EXPECT_EQ(file_text(path), bytes);
}

TEST(PartFileTest, WithoutAFileTheContentIsErasedAndKeptInMemory) {
    PartFile part(kPartFileSize);
    EXPECT_FALSE(part.read_only());
    EXPECT_EQ(part.path(), "");
    for (uint32_t i = 0; i < kPartFileSize; ++i)
        ASSERT_EQ(part.content()[i], 0xFF) << i;
    part.content()[3] = 0;
    EXPECT_EQ(part.store(0, 16), "");
}

} // namespace
} // namespace vorn
