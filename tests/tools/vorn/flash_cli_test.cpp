// `vorn run --flash FILE` on the command line: alone it powers the board up from FILE with no
// image (nothing to load assets for or to cover); a file that cannot be the flash is refused
// in one line with status 1; a read-only one is run, said in one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "tools/vorn/command_line.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Checks how the run command treats a flash file, at two levels. The first two tests call the
// command-line parser in process, through flash_cli_parse, and look at the session it fills in or
// at the error text and exit code. The last two run the built command in a temporary directory,
// because read-only files and snapshots only show their effect in a real run. Each test makes its
// own directory, so the files it writes there are its own.
ParsedCommand flash_cli_parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vorn");
    std::vector<const char *> argv;
    // These pointers refer to the strings inside args, so args must not grow or change between
    // this loop and the parse.
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    return parse_command_line(int(argv.size()), argv.data());
}

std::string flash_cli_file(const fs::path &dir, const char *name, size_t bytes) {
    const fs::path path = dir / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file has its full size before the path is handed out.
    std::ofstream(path, std::ios::binary) << std::string(bytes, '\xFF');
    return path.string();
}

TEST(FlashCli, TheFlashAloneRunsWithoutAnImageAndWithAnImageKeepsIt) {
    testing::TestDirectory dir("flash-cli");
    const std::string flash = flash_cli_file(dir.path(), "f.bin", 1024);
    const ParsedCommand alone = flash_cli_parse({"run", "--flash", flash});
    ASSERT_TRUE(alone.run) << alone.err;
    EXPECT_EQ(alone.run->session.flash, flash);
    // The image stays empty instead of being filled with some default, which is how a run from the
    // flash alone can be told from one with an image.
    EXPECT_EQ(alone.run->session.image, "");
    const ParsedCommand with = flash_cli_parse({"run", "--flash", flash, "--image", VORN_ELF});
    ASSERT_TRUE(with.run) << with.err;
    EXPECT_EQ(with.run->session.image, VORN_ELF);
    EXPECT_EQ(with.run->session.flash, flash);
}

TEST(FlashCli, WhatTheFlashAloneCannotDoAndFilesItCannotBeAreRefusedInOneLine) {
    testing::TestDirectory dir("flash-cli");
    const std::string flash = flash_cli_file(dir.path(), "f.bin", 1024);
    // One byte past 2 MiB: (2u << 20) + 1 = 2097153. The 1024-byte file shows that a shorter one
    // is accepted.
    const std::string larger = flash_cli_file(dir.path(), "big.bin", (2u << 20) + 1);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> named;
    };
    // The first three cases fail on the file itself: missing, a directory, too large. The last
    // three pass a good file, so the refusal must come from the option that needs an image, and
    // the message has to name both that option and --image.
    const Case cases[] = {
        {{"run", "--flash", (dir.path() / "none.bin").string()}, {"--flash", "none.bin"}},
        {{"run", "--flash", dir.path().string()}, {"--flash", "directory"}},
        {{"run", "--flash", larger}, {"--flash", "big.bin"}},
        {{"run", "--flash", flash, "--assets", dir.path().string()}, {"--assets", "--image"}},
        {{"run", "--flash", flash, "--sample", "0=" + flash}, {"--sample", "--image"}},
        {{"run", "--flash", flash, "--coverage", "c.info"}, {"--coverage", "--image"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[2]);
        const ParsedCommand p = flash_cli_parse(c.args);
        EXPECT_FALSE(p.run);
        EXPECT_EQ(p.exit_code, 1);
        // Needed before the next check: for an empty string find gives npos and size() - 1 wraps
        // round to the same value, so the comparison would pass with no message at all.
        ASSERT_FALSE(p.err.empty());
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
        for (const std::string &n : c.named)
            EXPECT_NE(p.err.find(n), std::string::npos) << p.err;
    }
}

TEST(FlashCli, AReadOnlyFlashRunsAndSaysItsProgrammingStaysInMemory) {
    testing::TestDirectory dir("flash-cli");
    const std::string flash = flash_cli_file(dir.path(), "ro.bin", 1024);
    fs::permissions(flash, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const testing::CommandResult r =
        testing::run_in(dir.path(), std::string(VORN_CLI) +
                                        " run --headless --quiet --no-demo --seconds 0.01 "
                                        "--flash " +
                                        flash);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole of stderr is compared, so the note must appear despite --quiet and nothing else
    // may be printed with it.
    EXPECT_EQ(r.err, "vorn: " + flash +
                         " is read-only: what the firmware programs into the flash stays in "
                         "memory for this run\n");
    EXPECT_EQ(fs::file_size(flash), 1024u); // left as it was
}

TEST(FlashCli, ASnapshotOfAFlashRunLoadsOnlyIntoABoardPoweredUpFromAFlash) {
    testing::TestDirectory dir("flash-cli");
    // The run has to execute from this file, so it is the flash image found beside the ELF, not
    // the 0xFF filler of the other tests.
    fs::copy_file(fs::path(VORN_ELF).parent_path() / "vorn-flash.bin", dir.path() / "f.bin");
    const std::string run = std::string(VORN_CLI) + " run --headless --quiet --no-demo ";
    const testing::CommandResult saved =
        testing::run_in(dir.path(), run + "--seconds 0.5 --flash f.bin --save-state s.vorn");
    ASSERT_EQ(saved.status, 0) << saved.err;
    const testing::CommandResult again = testing::run_in(
        dir.path(), run + "--seconds 1 --flash f.bin --load-state s.vorn --out again");
    EXPECT_EQ(again.status, 0) << again.err;
    // The same snapshot, but without --flash: only the way the board is powered up differs from
    // the run that succeeded.
    const testing::CommandResult monitor =
        testing::run_in(dir.path(), run + "--seconds 1 --load-state s.vorn --out monitor");
    EXPECT_EQ(monitor.status, 1);
    EXPECT_NE(monitor.err.find("s.vorn: a snapshot of a board powered up from its flash"),
              std::string::npos)
        << monitor.err;
    EXPECT_FALSE(fs::exists(dir.path() / "monitor")); // refused before any output
}

} // namespace
} // namespace vorn
