// `vorn run --coverage` as a user runs it: the tracefile is one lcov reads, runs merge with
// `lcov -a` into the sum of their counts, and an unwritable path is refused in one line with
// status 1 before the board starts (no banner on the console).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/lcov_tracefile.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::LcovTrace;
using testing::parse_lcov;
using testing::read_text;

using Result = testing::CommandResult;

class VornCoverageCliTest : public ::testing::Test {
  protected:
    // Runs a command in the test's directory, on a machine without a display.
    Result shell(const std::string &command) { return testing::run_in(dir, command); }
    Result vorn(const std::string &args) { return shell("'" VORN_CLI "' " + args); }

    const testing::TestDirectory scratch{"vorn-coverage-cli"};
    const fs::path dir = scratch.path();
};

TEST_F(VornCoverageCliTest, LcovReadsTheTracefileAndMergesRuns) {
    // The start-up alone, and the start-up followed by the demo's first seconds.
    const Result start = vorn("run --headless --no-demo --seconds 1 --coverage start.info -q");
    ASSERT_EQ(start.status, 0) << start.err;
    const Result demo = vorn("run --headless --seconds 8 --coverage demo.info");
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_NE(demo.out.find("vorn: coverage "), std::string::npos) << demo.out;

    const Result summary = shell("lcov --summary demo.info");
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE((summary.out + summary.err).find("lines......:"), std::string::npos)
        << summary.out << summary.err;

    const Result merged = shell("lcov -q -a start.info -a demo.info -o merged.info");
    ASSERT_EQ(merged.status, 0) << merged.err;
    const LcovTrace a = parse_lcov(read_text((dir / "start.info").string()));
    const LcovTrace b = parse_lcov(read_text((dir / "demo.info").string()));
    const LcovTrace sum = parse_lcov(read_text((dir / "merged.info").string()));
    ASSERT_EQ(sum.size(), b.size());
    size_t lines = 0, demo_only = 0;
    for (const auto &[file, record] : b) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(a.count(file) && sum.count(file));
        ASSERT_EQ(sum.at(file).lines.size(), record.lines.size());
        for (const auto &[line, count] : record.lines) {
            const uint64_t before = a.at(file).lines.at(line);
            EXPECT_EQ(sum.at(file).lines.at(line), before + count) << "line " << line;
            EXPECT_LE(before, count) << "line " << line << " ran at start-up only";
            ++lines;
            demo_only += count > before;
        }
        for (const auto &[name, count] : record.entries)
            EXPECT_EQ(sum.at(file).entries.at(name), a.at(file).entries.at(name) + count) << name;
    }
    EXPECT_GT(lines, 500u);
    EXPECT_GT(demo_only, 50u) << "playing the demo runs code the start-up does not";
}

// What the test suite uses: each board of a process adds to one tracefile written at exit.
TEST_F(VornCoverageCliTest, TheEnvironmentVariableGivesTheSameTracefile) {
    fs::create_directories(dir / "suite");
    const Result r = shell("VORN_COVERAGE_DIR=suite '" VORN_CLI
                           "' run --headless --no-demo --seconds 1 --coverage run.info -q");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<fs::path> written;
    for (const fs::directory_entry &e : fs::directory_iterator(dir / "suite"))
        written.push_back(e.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].filename().string().rfind("vorn-", 0), 0u) << written[0];
    EXPECT_EQ(written[0].extension(), ".info");
    const std::string from_option = read_text((dir / "run.info").string());
    EXPECT_NE(parse_lcov(from_option).size(), 0u);
    EXPECT_EQ(read_text(written[0].string()), from_option);
}

TEST_F(VornCoverageCliTest, AnUnwritablePathIsRefusedBeforeTheBoardStarts) {
    fs::create_directories(dir / "a-directory");
    for (const std::string path : {"no-such-directory/run.info", "a-directory"}) {
        SCOPED_TRACE(path);
        const Result r = vorn("run --headless --coverage " + path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "") << "the board started";
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find("--coverage"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "no-such-directory"));
}

// An image without its debugging information has no line table to report against.
TEST_F(VornCoverageCliTest, AnImageWithoutDebuggingInformationIsRefusedBeforeItRuns) {
    const Result strip = shell("arm-none-eabi-objcopy --strip-debug '" VORN_ELF "' stripped.elf");
    ASSERT_EQ(strip.status, 0) << strip.err;
    const Result r = vorn("run --headless --image stripped.elf --coverage run.info");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "the board ran";
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("stripped.elf"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("debugging information"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "run.info"));
}

} // namespace
} // namespace vorn
