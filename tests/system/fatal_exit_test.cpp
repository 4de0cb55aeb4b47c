// The headless run stops as soon as the firmware enters its fatal-error loop, says so in one
// line on stderr and exits with its own status: in process, and through the `vorn` command run
// on images broken on purpose (a copy of vorn.elf with one instruction replaced).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include "support/hex.h"
#include "board/board.h"
#include "tools/vorn/headless.h"
#include "tools/vorn/scenario/scenario_runner.h"
#include "tools/vorn/session.h"
#include "support/files.h"
#include "support/checked_board.h"
#include "support/session_options.h"
#include "support/source_line.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

uint32_t le32(const std::string &b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t le16(const std::string &b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// A copy of the image with the word at `address` replaced, found through the ELF32 program
// headers (the loadable segment holding it).
fs::path patched_image(const fs::path &dir, uint32_t address, uint32_t word) {
    std::string elf = file_text(VORN_ELF);
    const uint32_t phoff = le32(elf, 0x1C);
    const uint16_t phentsize = le16(elf, 0x2A), phnum = le16(elf, 0x2C);
    for (uint16_t i = 0; i < phnum; ++i) {
        const size_t ph = phoff + size_t(i) * phentsize;
        const uint32_t type = le32(elf, ph), offset = le32(elf, ph + 4), vaddr = le32(elf, ph + 8),
                       filesz = le32(elf, ph + 16);
        if (type == 1 /* PT_LOAD */ && address >= vaddr && address + 4 <= vaddr + filesz) {
            std::memcpy(elf.data() + offset + (address - vaddr), &word, 4);
            const fs::path out = dir / "broken.elf";
            std::ofstream(out, std::ios::binary) << elf;
            return out;
        }
    }
    throw std::runtime_error("no loadable bytes at the patched address");
}

uint32_t symbol_of_image(const std::string &name) {
    Board board(checked_board(false, false));
    return board.symbol(name);
}

TEST(FatalExit, TheHeadlessRunEndsAtTheFatalErrorWithItsOwnStatus) {
    const TestDirectory scratch("vorn-fatal");
    const fs::path &dir = scratch.path();
    const SessionOptions so = built_session(dir.string());
    Session session(so);
    Board &board = session.board().parts();
    // Two seconds in, the tick's slot gets its default handler back, as a driver that closed
    // timer 0 behind the firmware's back would leave it.
    const uint32_t slot = layout::vector_slot_of_source(13);
    const uint32_t dummy = board.symbol("isr_TIMER0_dummy");
    board.on_panel_frame = [&] {
        if (board.seconds() >= 2.0 && board.memory().read32(slot) != dummy)
            board.memory().write32(slot, dummy);
    };
    RunOptions opt;
    opt.session = so;
    opt.demo = false;
    opt.seconds = 20;
    opt.quiet = true;

    ::testing::internal::CaptureStderr();
    const int status = run_headless(session, opt, scenario_for_run(opt));
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 3);
    ASSERT_TRUE(board.fatal().has_value());
    EXPECT_EQ(board.fatal()->message, "ejecutando isr_TIMER0_dummy");
    EXPECT_NEAR(board.fatal()->seconds, 2.0, 0.03) << "the first tick after the change";
    EXPECT_LT(board.seconds() - board.fatal()->seconds, 0.02) << "the run stopped at once";
    EXPECT_TRUE(std::regex_match(err, std::regex("vorn: firmware fatal error: ejecutando "
                                                 "isr_TIMER0_dummy \\(IRQ of TIMER0 through "
                                                 "pISR_TIMER0, taken at 0x[0-9a-f]{8}[^\n]*\\)\n")))
        << err;
}

struct BrokenImage {
    const char *name;
    const char *function; // whose first instruction is replaced
    uint32_t word;
    const char *handler;    // what the firmware then reports
    const char *cause;      // what the board tells of the event, before the address
    double latest_emulated; // the run ends well before its 30 s
};

void PrintTo(const BrokenImage &c, std::ostream *os) {
    *os << c.name;
}

class FatalExitCli : public ::testing::TestWithParam<BrokenImage> {};

TEST_P(FatalExitCli, TheCommandExitsWithStatus3AndOneLineOnStderr) {
    const BrokenImage &c = GetParam();
    const TestDirectory scratch("vorn-fatal");
    const fs::path &dir = scratch.path();
    const uint32_t at = symbol_of_image(c.function);
    const fs::path image = patched_image(dir, at, c.word);
    const std::string command = std::string(VORN_CLI) + " run --headless --image " +
                                image.string() + " --out " + dir.string() +
                                " --seconds 30 --unaligned " + kTestUnaligned + " > " +
                                (dir / "out.txt").string() + " 2> " + (dir / "err.txt").string();
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << command;
    EXPECT_EQ(WEXITSTATUS(raw), 3) << file_text(dir / "err.txt");

    const std::string expected = std::string("vorn: firmware fatal error: ejecutando ") +
                                 c.handler + " (" + c.cause + " " + hex(at) + " (" + c.function +
                                 ", " + firmware_source_line(at) + "))\n";
    EXPECT_EQ(file_text(dir / "err.txt"), expected);
    const std::string out = file_text(dir / "out.txt");
    EXPECT_NE(out.find(std::string("*** ERROR FATAL: ejecutando ") + c.handler), std::string::npos)
        << "the console on stdout";
    std::smatch emulated;
    ASSERT_TRUE(std::regex_search(out, emulated, std::regex("vorn: the board ran ([0-9.]+) s")))
        << out;
    EXPECT_LT(std::stod(emulated[1]), c.latest_emulated);
}

INSTANTIATE_TEST_SUITE_P(
    BrokenImages, FatalExitCli,
    ::testing::Values(
        // The tick's first instruction: the first tick, before start-up has finished.
        BrokenImage{"TickDuringStartUp", "isr_timer0", 0xE7F000F0, "isr_UNDEF_dummy",
                    "undefined instruction at", 2.0},
        // The keypad's scan: the demo's first key, at the start screen.
        BrokenImage{"KeyScanAtTheFirstKey", "keypad_scan", 0xEF000000, "isr_SWI_dummy", "SWI at",
                    10.0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vorn::testing
