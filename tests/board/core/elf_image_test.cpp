// The image loader: a small program's segment and symbols as written, and each way an image
// can be unfit refused in one line naming the file and the problem.
#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "board/core/elf_image.h"
#include "support/plain_image.h"
#include "support/files.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

// Writes a small ELF program into a scratch directory, loads it with ElfImage::load, and checks
// either what comes out or the exact text of the ImageError. Damaged images come from
// changed_plain, which writes the plain program, reads its bytes back, lets a callback patch them
// and stores the result under the same path. The callbacks mostly use put to overwrite one header
// field, so the rest of the image stays valid and the refusal can be pinned on that field.
class ElfImageTest : public ::testing::Test {
  protected:
    // The plain program with `change` applied to its bytes.
    fs::path changed_plain(const std::function<void(std::string &)> &change) {
        const fs::path path = write_plain_image(dir / "plain.elf");
        std::ifstream in(path, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        in.close();
        change(bytes);
        // Truncating matters when the callback shortens the image, as the shell script case does:
        // otherwise the old tail would remain. The temporary stream is destroyed at the end of
        // this statement, so the file is flushed and closed before the caller loads it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    const testing::TestDirectory scratch{"vorn-elf"};
    // Refers into scratch, so scratch has to stay declared before it.
    const fs::path &dir = scratch.path();
};

// Overwrites sizeof(T) bytes in place. Callers name T explicitly because its width must equal the
// field's: two bytes for e_type and e_machine, four for the program header fields. A plain int
// literal would otherwise spill into the next field.
template <typename T> void put(std::string &bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST_F(ElfImageTest, ReadsTheSegmentsAndSymbolsOfAProgram) {
    const ElfImage image = ElfImage::load(write_plain_image(dir / "plain.elf").string());
    EXPECT_EQ(image.entry(), 0x0C100000u);
    ASSERT_EQ(image.segments().size(), 1u);
    const ElfSegment &code = image.segments()[0];
    EXPECT_EQ(code.address, 0x0C100000u);
    EXPECT_TRUE(code.executable);
    EXPECT_FALSE(code.writable);
    // The text follows the 19 instructions.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(code.bytes.data()) + 19 * 4),
              kPlainGreeting);
    const ElfSymbol *main = image.find("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->function);
    EXPECT_EQ(main->value, 0x0C100000u);
    // Eight bytes in is the third instruction, so the lookup must go by the function's range and
    // not just its start. It must also return the same symbol object as find.
    EXPECT_EQ(image.function_at(0x0C100000u + 8), main);
    EXPECT_NE(image.section(".text"), nullptr);
}

TEST_F(ElfImageTest, AnUnfitImageIsRefusedInOneLine) {
    constexpr size_t kType = offsetof(Elf32_Ehdr, e_type),
                     kMachine = offsetof(Elf32_Ehdr, e_machine);
    // The cases patch program header 0 on the assumption that it directly follows the ELF header,
    // at byte 52; the plain image has to keep that layout.
    constexpr size_t kPhdr = sizeof(Elf32_Ehdr);
    struct Case {
        const char *problem;
        std::function<void(std::string &)> change;
    };
    const Case cases[] = {
        {"not an ELF file", [](std::string &b) { b = "#!/bin/sh\necho hola\n"; }},
        {"not a 32-bit little-endian ARM image",
         [&](std::string &b) { put<uint16_t>(b, kMachine, EM_386); }},
        {"not an executable image (link it first)",
         [&](std::string &b) { put<uint16_t>(b, kType, ET_REL); }},
        {"no loadable segment",
         [&](std::string &b) { put<uint32_t>(b, kPhdr + offsetof(Elf32_Phdr, p_type), PT_NOTE); }},
        {"segment 0 lies outside the file or memory",
         [&](std::string &b) {
             put<uint32_t>(b, kPhdr + offsetof(Elf32_Phdr, p_filesz), 0x100000);
             // Both sizes grow to 1 MiB together, so the file size never exceeds the memory size
             // and only the reach past the end of the file is wrong.
             put<uint32_t>(b, kPhdr + offsetof(Elf32_Phdr, p_memsz), 0x100000);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.problem);
        const fs::path path = changed_plain(c.change);
        try {
            ElfImage::load(path.string());
            // Reached only when load did not throw. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "loaded";
        } catch (const ImageError &e) {
            EXPECT_EQ(e.message, path.string() + ": " + c.problem);
        }
    }
    const std::string missing = (dir / "missing.elf").string();
    try {
        ElfImage::load(missing);
        ADD_FAILURE() << "loaded";
    } catch (const ImageError &e) {
        EXPECT_EQ(e.message, missing + ": cannot open: No such file or directory");
    }
}

// Section names reach one-line messages (overlaps, pages): bytes a terminal would act on are
// shown escaped, the rest as they are.
TEST_F(ElfImageTest, SectionNamesShowControlBytesEscaped) {
    const fs::path path = changed_plain([](std::string &b) {
        // The explicit lengths keep the terminating NUL in the search text, so a longer name that
        // merely starts with .text or .symtab does not match.
        const size_t text = b.find(std::string(".text\0", 6)),
                     symtab = b.find(std::string(".symtab\0", 8));
        ASSERT_NE(text, std::string::npos);
        ASSERT_NE(symtab, std::string::npos);
        b[text + 2] = '\n';         // ".t\nxt"
        b[symtab + 3] = char(0x9B); // ".sy\x9btab": a CSI byte
    });
    const ElfImage image = ElfImage::load(path.string());
    EXPECT_NE(image.section(".t\\x0axt"), nullptr);
    EXPECT_NE(image.section(".sy\\x9btab"), nullptr);
    EXPECT_NE(image.section(".strtab"), nullptr);
    // A raw 0x9B fails this test whichever sign char has: it is negative when signed and above
    // 0x7F when unsigned.
    for (const ElfSection &s : image.sections())
        for (char c : s.name)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "a raw byte in " << s.name;
}

} // namespace
} // namespace vorn::testing
