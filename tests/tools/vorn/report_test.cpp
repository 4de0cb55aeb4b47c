// `vorn report`: the figures the soaks, the fault paths and the fuzzers leave, summed and
// written for people, and whether anything was lost.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/vorn/report.h"
#include "support/files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Small figure files go into a scratch directory, coverage_report reads that directory, and the
// tests check its text and its clean and empty flags. The file names decide the group a figure
// counts in: soak-N, fault-handler-*, fault-runaway-* or fuzz. One test fixes the full text for a
// mixed set, one writes a single file at a time to see what counts as a loss, and one passes
// directories with nothing to read.
class CoverageReportTest : public ::testing::Test {
  protected:
    // The stream is a temporary, closed when the statement ends, so a report made right after sees
    // the whole text. A file of the same name is replaced.
    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir / name) << text;
    }

    // Two users: the second one's recording was not heard.
    void write_soaks() {
        // The seeds 1 and 2 in the report can come from the file names alone: the text holds no
        // seed.
        write("soak-1.txt", "emulated_seconds 600\nactions 100\nkey_taps 60\npauses 30\n"
                            "menus 10\nedits 5\ncells 40\nrecordings 2\nrecordings_heard 2\n"
                            "volumes 3\nticks_checked 1000\nscreens_checked 50\nclock_checks 20\n"
                            "problems 0\nsvc_stack_margin 9000\nirq_stack_margin 5000\n");
        write("soak-2.txt", "emulated_seconds 300\nactions 50\nkey_taps 20\npauses 20\n"
                            "menus 10\nedits 1\ncells 8\nrecordings 1\nrecordings_heard 0\n"
                            "volumes 1\nticks_checked 500\nscreens_checked 25\nclock_checks 10\n"
                            "problems 0\nsvc_stack_margin 8000\nirq_stack_margin 6000\n");
    }

    const testing::TestDirectory scratch{"vorn-report"};
    // Refers to scratch's path, so scratch has to stay declared before it.
    const fs::path &dir = scratch.path();
};

TEST_F(CoverageReportTest, SumsEveryRunsFiguresAndSaysWhatWasLost) {
    write_soaks();
    write("fault-handler-undef.txt", "ended_as_it_must 1\n");
    // This 0 makes the handlers 1 of 2; the runaway below is counted apart, as 1 of 1.
    write("fault-handler-swi.txt", "ended_as_it_must 0\n");
    write("fault-runaway-jump.txt", "ended_as_it_must 1\n");
    write("fuzz.txt", "elf_image: 1000 inputs in 6 s, 0 crashes\n"
                      "scenario: 500 inputs in 6 s, 0 crashes\n");
    const CoverageReport r = coverage_report(dir.string());
    // Amounts are added (600 + 300 = 900 s, 15.0 min) but stack margins take the minimum: SVC 8000
    // from the second file, IRQ 5000 from the first.
    EXPECT_EQ(
        r.text,
        "The test suite's last runs, from " + dir.string() +
            " (a vorn soak by hand leaves no figures there):\n"
            "Soak: 2 users (seeds 1, 2), 900 s of emulated time (15.0 min), 150 actions (80 key "
            "taps, 50 "
            "pauses, 20 menus)\n"
            "  6 edits (48 cells), 3 recordings (2 heard), 4 volume changes\n"
            "  checked: 1500 ticks against the host's mix, 75 screens, 30 step-clock "
            "intervals; 0 problems\n"
            "  smallest stack margins: SVC 8000 bytes, IRQ 5000 bytes\n"
            "Fault paths: 1 of 2 default handlers reached, each ending in its message with the\n"
            "  display and LEDs blinking; 1 of 1 runaways stopped with a report\n"
            "Fuzzing: 1500 inputs over 2 targets, 0 crashes\n"
            "  elf_image          1000 inputs in 6 s, 0 crashes\n"
            "  scenario            500 inputs in 6 s, 0 crashes\n"
            "Something was lost: see above.\n");
    EXPECT_FALSE(r.clean);
    EXPECT_FALSE(r.empty);
}

// Each kind of loss alone makes the report unclean; without one it says nothing was lost.
TEST_F(CoverageReportTest, AnyOneLossMakesItUnclean) {
    struct Case {
        const char *what;
        const char *file, *text;
        bool clean;
    };
    // Keys and whole groups may be absent: the last case has neither soak nor fuzz figures and is
    // still clean.
    const Case cases[] = {
        {"a clean fuzzer", "fuzz.txt", "cli_values: 10 inputs in 1 s, 0 crashes\n", true},
        {"a fuzzer's crash", "fuzz.txt", "cli_values: 10 inputs in 1 s, 1 crashes\n", false},
        {"a soak problem", "soak-7.txt", "problems 2\n", false},
        {"a recording not heard", "soak-7.txt", "recordings 1\nrecordings_heard 0\n", false},
        {"a handler not reached", "fault-handler-fiq.txt", "ended_as_it_must 0\n", false},
        {"a runaway not stopped", "fault-runaway-loop.txt", "ended_as_it_must 0\n", false},
        {"a runaway stopped", "fault-runaway-loop.txt", "ended_as_it_must 1\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The report reads the whole directory, so files must not carry over: the fuzzer's crash
        // would still be there when the last case expects a clean report.
        fs::remove_all(dir);
        fs::create_directories(dir);
        write(c.file, c.text);
        const CoverageReport r = coverage_report(dir.string());
        EXPECT_EQ(r.clean, c.clean);
        EXPECT_FALSE(r.empty);
        const std::string last = c.clean ? "Nothing lost.\n" : "Something was lost: see above.\n";
        EXPECT_TRUE(r.text.ends_with(last)) << r.text;
    }
}

TEST_F(CoverageReportTest, ADirectoryWithoutFiguresSaysToRunTheSuite) {
    // An empty directory and one that does not exist get the same answer, with the path as it was
    // given.
    for (const fs::path &where : {dir, dir / "missing"}) {
        const CoverageReport r = coverage_report(where.string());
        EXPECT_TRUE(r.empty);
        EXPECT_EQ(r.text, "No figures in " + where.string() + ": run the test suite first.\n");
    }
}

} // namespace
} // namespace vorn
