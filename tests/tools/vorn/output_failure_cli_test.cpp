// `vorn run` when an output cannot be written: the process's file size limit (RLIMIT_FSIZE,
// SIGXFSZ ignored) makes every write past it fail with EFBIG, as a disk filling up would,
// whichever file it is. Each output, in a table: the run ends with one line naming the file
// and the reason and status 1, and what is on disk is whole (a WAV's header matching the
// frames after it) or absent, never torn.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/wav_layout.h"
#include "support/xvfb_test.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

struct FailingOutput {
    const char *name;
    const char *args;    // the run, with the output written as `file`
    const char *file;    // relative to the test's directory
    unsigned limit;      // the file size limit, in 512-byte blocks as ulimit -f counts
    bool kept_when_torn; // a stream written as it goes (what reached the disk stays)
};

class OutputFailureCliTest : public ::testing::TestWithParam<FailingOutput> {
  protected:
    testing::CommandResult run_limited(const FailingOutput &o) {
        const std::string inner = "trap '' XFSZ; ulimit -f " + std::to_string(o.limit) +
                                  "; exec '" VORN_CLI "' run --headless --no-demo -q --out . " +
                                  o.args;
        return testing::run_in(dir, "sh -c \"" + inner + "\"");
    }

    const testing::TestDirectory scratch{"vorn-output-failure"};
    const fs::path dir = scratch.path();
};

TEST_P(OutputFailureCliTest, EndsTheRunInOneLineWithTheFilesWhole) {
    const FailingOutput &o = GetParam();
    const testing::CommandResult r = run_limited(o);
    EXPECT_EQ(r.status, 1) << r.err;
    // One line, naming the file and what the system said.
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(o.file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;

    if (o.kept_when_torn)
        EXPECT_TRUE(fs::exists(dir / o.file));
    else
        EXPECT_FALSE(fs::exists(dir / o.file)) << "a torn " << o.file << " was left";
    // The run's own WAV, whichever output failed, is closed with the frames it holds.
    const fs::path wav = std::string(o.file).ends_with(".wav") ? dir / o.file : dir / "vorn.wav";
    EXPECT_EQ(testing::wav_layout(wav).problem, "") << wav;
    // No half-written temporary left beside them.
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == o.file || name == "vorn.wav" || name == "out.txt" || name == "err.txt")
            << name << " left behind";
    }
}

// The limits: 20 KB lets the WAV's header and first block through and cuts its second one,
// a second and a half into the codec's sound; 4 KB is less than any other output whole and
// more than the WAV of the half second before the codec starts (its header alone).
const FailingOutput kFailingOutputs[] = {
    {"wav", "--seconds 3 --wav sound.wav", "sound.wav", 40, true},
    {"coverage", "--seconds 0.5 --coverage run.info", "run.info", 8, false},
    {"trace", "--seconds 0.5 --trace run.vcd --trace-signals uart0", "run.vcd", 8, true},
    {"screenshot", "--seconds 0.5 --screenshot 0.3=panel.png", "panel.png", 8, false},
    {"snapshot", "--seconds 0.5 --save-state run.vorn", "run.vorn", 8, false},
    {"timed_snapshot", "--seconds 0.5 --save-state 0.2=run.vorn", "run.vorn", 8, false},
};

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFailureCliTest, ::testing::ValuesIn(kFailingOutputs),
                         [](const auto &info) { return std::string(info.param.name); });

// The window's run ends the same way: the WAV is written inside the CPU's hooks there too.
class WindowOutputFailureTest : public testing::XvfbTest {
  protected:
    const testing::TestDirectory scratch{"vorn-window-output-failure"};
    const fs::path dir = scratch.path();
};

TEST_F(WindowOutputFailureTest, AFullDiskEndsTheWindowsRunInOneLine) {
    // As run_in, but with the display the fixture set; not quiet: a run fallen back to
    // headless would say so on stderr.
    const std::string command = "cd '" + dir.string() +
                                "' && sh -c \"trap '' XFSZ; ulimit -f 40; exec '" VORN_CLI
                                "' run --no-sound --out . --seconds 3 --wav sound.wav\"" +
                                " >out.txt 2>err.txt </dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << "killed by signal " << WTERMSIG(raw);
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const std::string err = testing::file_text(dir / "err.txt");
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find("sound.wav"), std::string::npos) << err;
    EXPECT_NE(err.find(std::strerror(EFBIG)), std::string::npos) << err;
    const testing::WavLayout wav = testing::wav_layout(dir / "sound.wav");
    EXPECT_EQ(wav.problem, "");
    EXPECT_GT(wav.data_bytes, 0u);
}

} // namespace
} // namespace vorn
