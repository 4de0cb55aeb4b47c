// The developer scripts refuse a wrong command or target at once, in one line, before
// installing or building anything (a build would print on stdout).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

using Result = testing::CommandResult;

// Runs the real developer scripts through the shell and checks their exit status, stdout and
// stderr. The script helper sends both streams to files in a scratch directory and reads them back
// before that directory goes away. fuzz_targets lists the names found in the source tree, so the
// expected messages and the README count follow the sources without a list kept here.
Result script(const std::string &args) {
    const testing::TestDirectory scratch("vorn-scripts");
    const fs::path &dir = scratch.path();
    // The opening quote is closed by the caller's text, which is why args look like dev' foo: the
    // quotes cover the script's path and leave its arguments outside. Stdin is /dev/null so a
    // script that reads input meets its end at once.
    const std::string command = "'" VORN_SOURCE_DIR "/scripts/" + args + " >'" +
                                (dir / "out").string() + "' 2>'" + (dir / "err").string() +
                                "' </dev/null";
    const int raw = std::system(command.c_str());
    // A shell that did not exit normally gives -1, which matches no expected status.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, file_text(dir / "out"), file_text(dir / "err")};
}

// The fuzz targets, by their sources.
std::vector<std::string> fuzz_targets() {
    std::vector<std::string> targets;
    for (const auto &entry : fs::directory_iterator(VORN_SOURCE_DIR "/fuzz")) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = "_fuzzer.cpp";
        // cli_values_fuzzer.cpp gives cli_values; a file named by the suffix alone is skipped.
        if (name.size() > suffix.size() && name.ends_with(suffix))
            targets.push_back(name.substr(0, name.size() - suffix.size()));
    }
    return targets;
}

TEST(ScriptsTest, AWrongCommandOrTargetIsRefusedBeforeAnyBuild) {
    struct Case {
        const char *args;
        std::vector<std::string> named;
    };
    std::vector<std::string> targets = fuzz_targets();
    ASSERT_FALSE(targets.empty());
    // The refusal must name the wrong target as well as each real one.
    targets.push_back("nosuch");
    const Case cases[] = {
        {"dev' foo", {"foo", "run", "test", "bench"}},
        {"fuzz' nosuch 2", targets},
        {"fuzz' cli_values soon", {"soon"}},
        {"readme-figures' fuzz nosuch", {"nosuch", "coverage", "snapshot", "fuzz"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = script(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "") << "nothing built";
        ASSERT_FALSE(r.err.empty());
        // The first newline must be the last character, so the message is exactly one line. The
        // check above is needed because on empty text npos would equal size() - 1 and pass.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        for (const std::string &word : c.named)
            EXPECT_NE(r.err.find(word), std::string::npos) << word << " in " << r.err;
    }
}

// The README's count of fuzz targets is the sources' in fuzz/, named.
TEST(ScriptsTest, ReadmeFiguresCountsTheFuzzTargets) {
    const std::vector<std::string> targets = fuzz_targets();
    const Result r = script("readme-figures' fuzz");
    EXPECT_EQ(r.status, 0) << r.err;
    // The bracket after the number ends it, so a count of 1 cannot match 12.
    const std::string count = "fuzz targets: " + std::to_string(targets.size()) + " (";
    EXPECT_TRUE(r.out.starts_with(count)) << r.out;
    for (const std::string &t : targets)
        EXPECT_NE(r.out.find(t), std::string::npos) << t << " in " << r.out;
}

} // namespace
} // namespace vorn
