// `vorn run --trace` as a user runs it: bad arguments are refused in one line with status 1
// before the board starts, and a scenario's steps start and stop the dump.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/files.h"
#include "support/vcd_trace.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

class VornTraceCliTest : public ::testing::Test {
  protected:
    VornTraceCliTest() : dir("vorn-trace-cli") {}

    // vorn in the test's directory, on a machine without a display.
    CommandResult vorn(const std::string &args) {
        return testing::run_in(dir.path(), "'" VORN_CLI "' " + args);
    }

    TestDirectory dir;
};

TEST_F(VornTraceCliTest, BadArgumentsAreRefusedInOneLineBeforeTheBoardStarts) {
    fs::create_directories(dir.path() / "a-directory");
    struct Case {
        std::string args;
        const char *names; // what the message must name
    };
    const Case cases[] = {
        {"--trace t.vcd --trace-signals uart0,uart9", "uart9"},
        {"--trace t.vcd --trace-signals ''", "''"},
        {"--trace no-such-directory/t.vcd", "--trace"},
        {"--trace a-directory", "is a directory"},
        {"--trace t.vcd --trace-from 0.5 --trace-to 0.2", "--trace-to"},
        {"--trace t.vcd --trace-from 0.5 --trace-to 0.5", "--trace-from"},
        {"--trace t.vcd --trace-from -1", "--trace-from"},
        {"--trace t.vcd --trace-to 0", "--trace-to"},
        {"--trace t.vcd --trace-from 0.1", "not before the run's end (--seconds 0.1)"},
        {"--trace-signals uart0", "needs --trace"},
        {"--trace-from 1", "needs --trace"},
        {"--trace-to 1", "needs --trace"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const CommandResult r = vorn("run --headless --no-demo --seconds 0.1 " + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "") << "the board started";
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        if (std::string(c.names) != "''") {
            EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        }
        EXPECT_FALSE(fs::exists(dir.path() / "t.vcd"));
    }
    EXPECT_FALSE(fs::exists(dir.path() / "no-such-directory"));
}

// A trace whose start the run never reached (the scenario ended first) is said, in one line,
// even with --quiet.
TEST_F(VornTraceCliTest, ATraceTheRunEndedBeforeIsSaid) {
    std::ofstream(dir.path() / "short.toml")
        << "name = \"short\"\n[[step]]\nat = 0.05\nstop = true\n";
    const CommandResult r =
        vorn("run --headless -q --scenario short.toml --trace t.vcd --trace-from 0.2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vorn: --trace-from 0.2: the run ended at 0.050 s, before it; t.vcd holds "
                     "no changes\n");
}

// The banner is on UART0 from about half a millisecond for some 70 ms: the steps cut 10 ms.
TEST_F(VornTraceCliTest, AScenariosStepsStartAndStopTheDump) {
    std::ofstream(dir.path() / "cut.toml") << "name = \"a cut of the banner\"\n"
                                              "length = 0.05\n"
                                              "[[step]]\nat = 0.01\ntrace = \"start\"\n"
                                              "[[step]]\nat = 0.02\ntrace = \"stop\"\n";
    const CommandResult r = vorn("run --headless --scenario cut.toml --trace t.vcd "
                                 "--trace-signals uart0 -q");
    ASSERT_EQ(r.status, 0) << r.err;
    const VcdTrace t = parse_vcd(file_text(dir.path() / "t.vcd"));
    EXPECT_TRUE(t.ordered);
    ASSERT_EQ(t.sections.size(), 2u);
    EXPECT_EQ(t.sections[0].keyword, "$dumpvars");
    EXPECT_NEAR(double(t.sections[0].ns), 10e6, 1e3);
    EXPECT_EQ(t.sections[1].keyword, "$dumpoff");
    EXPECT_NEAR(double(t.sections[1].ns), 20e6, 1e3);
    const std::vector<VcdValue> &txd = t.values("uart0.txd");
    ASSERT_GT(txd.size(), 100u) << "the banner's bits";
    for (const VcdValue &v : txd)
        ASSERT_TRUE(v.ns >= t.sections[0].ns && v.ns <= t.sections[1].ns) << v.ns;
    EXPECT_EQ(txd.back().value, "x");
    EXPECT_TRUE(t.values("iis.sclk").empty()) << "a group not asked for";
}

} // namespace
} // namespace vorn::testing
