// Where the board's reports come from: each names the instruction that made it, with its
// function and, from the image's DWARF, its source file and line, and is kept once per
// instruction. The program is assembled here with binutils for ARM, so that its lines and
// addresses are known from its own text.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/core/memory_layout.h"
#include "support/files.h"
#include "support/hex.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Word stores to UTXH0, a byte register: one in a loop, two in one block with other values,
// one in another function; then a store into the program's own code, which the board refuses.
constexpr char kSitesProgram[] = R"(	.text
	.global main
	.type main, %function
main:
	mov r1, #0x01D00000
	mov r2, #0x41
	mov r4, #0x42
	mov r3, #3
turn:
	str r2, [r1, #0x20] @ site: loop
	subs r3, r3, #1
	bne turn
	str r2, [r1, #0x20] @ site: first of a block
	str r4, [r1, #0x20] @ site: second of the block
	bl elsewhere
	adr r5, main
	str r2, [r5] @ site: into the code
idle:
	b idle
	.size main, . - main
	.type elsewhere, %function
elsewhere:
	str r2, [r1, #0x20] @ site: elsewhere
	bx lr
	.size elsewhere, . - elsewhere
)";

// The register layer's report of a word written to UTXH0, and what tells it from others.
std::string sites_width_report(uint32_t value) {
    return "UART0: 4-byte write of " + testing::hex(value) + " to UTXH: width not supported";
}
constexpr char kSitesWidthReport[] = " to UTXH: width not supported";

// A line of the program: its number, and the address of its instruction as the assembler
// lays them out (one word a line that is neither a label nor a directive).
struct SitesLine {
    unsigned number;
    uint32_t address;
};

SitesLine sites_line(const std::string &marker) {
    std::istringstream in(kSitesProgram);
    std::string text;
    uint32_t address = layout::kImageBase;
    for (unsigned number = 1; std::getline(in, text); ++number) {
        if (text.find(marker) != std::string::npos)
            return {number, address};
        if (text.size() > 1 && text[0] == '\t' && text[1] != '.')
            address += 4;
    }
    ADD_FAILURE() << "no line " << marker;
    return {0, 0};
}

// The program as an image, with its DWARF (`debug`) or with its symbols only.
fs::path sites_image(const fs::path &dir, bool debug) {
    std::ofstream(dir / "sites.s") << kSitesProgram;
    const testing::CommandResult built =
        testing::run_in(dir, std::string("arm-none-eabi-as ") + (debug ? "-g " : "") +
                                 "-o sites.o sites.s && arm-none-eabi-ld -n -Ttext=0x0C100000 "
                                 "-e main -o sites.elf sites.o");
    EXPECT_EQ(built.status, 0) << built.err;
    return dir / "sites.elf";
}

std::string sites_place(const std::string &function, const SitesLine &line, bool debug) {
    return testing::hex(line.address) + " (" + function +
           (debug ? ", sites.s:" + std::to_string(line.number) : "") + ")";
}

TEST(ReportSites, EachInstructionReportsOnceNamingItsFunctionAndLine) {
    for (const bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "with DWARF" : "symbols only");
        const testing::TestDirectory dir("vorn-report-sites");
        Board board({sites_image(dir.path(), debug).string(), false, false, false});
        ASSERT_TRUE(board.run_until([&] { return board.fault().has_value(); }, 0.1));

        // The loop's store made it three times, from two blocks: one line.
        struct Site {
            const char *function, *marker;
            uint32_t value;
        };
        const Site sites[] = {{"main", "site: loop", 0x41},
                              {"main", "site: first of a block", 0x41},
                              {"main", "site: second of the block", 0x42},
                              {"elsewhere", "site: elsewhere", 0x41}};
        std::vector<std::string> expected;
        for (const Site &site : sites)
            expected.push_back(sites_width_report(site.value) + "; at " +
                               sites_place(site.function, sites_line(site.marker), debug));
        std::vector<std::string> reported;
        for (const std::string &m : board.log().messages())
            if (m.find(kSitesWidthReport) != std::string::npos)
                reported.push_back(m);
        EXPECT_EQ(reported, expected);

        const SitesLine first = sites_line("mov r1,");
        EXPECT_EQ(board.fault()->message,
                  "write of 4 bytes (0x00000041) to " + sites_place("main", first, debug) +
                      ", which the firmware may only read, from the code at " +
                      sites_place("main", sites_line("site: into the code"), debug));
    }
}

// The host's own accesses come from no instruction: the report is kept once, bare.
TEST(ReportSites, AReportOfTheHostsNamesNoInstruction) {
    const testing::TestDirectory dir("vorn-report-sites");
    Board board({sites_image(dir.path(), true).string(), false, false, false});
    for (int i = 0; i < 2; ++i)
        board.memory().write32(0x01D00020, 0x41);
    std::vector<std::string> reported;
    for (const std::string &m : board.log().messages())
        if (m.find(kSitesWidthReport) != std::string::npos)
            reported.push_back(m);
    EXPECT_EQ(reported, std::vector<std::string>{sites_width_report(0x41)});
}

} // namespace
} // namespace vorn
