// The `vorn` command line parsed in-process: what it accepts reaches the options as given,
// and every refusal is one line with a non-zero status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/vorn/command_line.h"

namespace vorn {
namespace {

ParsedCommand parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vorn");
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    return parse_command_line(int(argv.size()), argv.data());
}

TEST(CommandLineTest, ValuesReachTheOptions) {
    const ParsedCommand p =
        parse({"run", "--screen", "menu=m.bmp", "--sample", "F=phrase.wav", "--sample",
               "12=kick.raw", "--sample", "07=x.wav", "--seconds", "2.5", "--screenshot",
               "1.5=a.png", "--screenshot", "3", "--input-tone", "440", "-q"});
    ASSERT_TRUE(p.run) << p.err;
    const RunOptions &o = *p.run;
    EXPECT_EQ(o.session.screens, (std::vector<std::string>{"menu=m.bmp"}));
    EXPECT_EQ(o.session.samples,
              (std::vector<std::string>{"F=phrase.wav", "12=kick.raw", "07=x.wav"}));
    EXPECT_DOUBLE_EQ(o.seconds, 2.5);
    ASSERT_EQ(o.screenshots.size(), 2u);
    EXPECT_EQ(o.screenshots[0].name, "a.png");
    EXPECT_EQ(o.screenshots[1].name, "screen-3.00s.png");
    EXPECT_DOUBLE_EQ(o.session.input_tone, 440);
    EXPECT_FALSE(o.session.echo_console);
}

// Each refused in one line naming the option. The first three were taken before: "ab" and
// "1f" as tracks 0 and 1 (read as decimal up to the first letter), an empty screen file as
// "keep the generated screen", NaN as inside every range.
TEST(CommandLineTest, BadValuesAreRefusedInOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char *option;
    };
    const Case cases[] = {
        {{"run", "--sample", "ab=x.wav"}, "--sample"},
        {{"run", "--sample", "1f=x.wav"}, "--sample"},
        {{"run", "--screen", "inicio="}, "--screen"},
        {{"run", "--seconds", "nan"}, "--seconds"},
        {{"run", "--input-tone", "nan"}, "--input-tone"},
        {{"run", "--sample", "16=x.wav"}, "--sample"},
        {{"run", "--sample", "3"}, "--sample"},
        {{"run", "--screen", "fondo=x.bmp"}, "--screen"},
        {{"run", "--seconds", "3601"}, "--seconds"},
        {{"run", "--screenshot", "-1"}, "--screenshot"},
        {{"run", "--bogus"}, "--bogus"},
        // Found by the fuzzer: the number overflowed inside CLI11 and ended the program.
        {{"run", "--no-demo=-555555555555555555555555555"}, "--no-demo=-5555"},
    };
    for (const Case &c : cases) {
        const ParsedCommand p = parse(c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_FALSE(p.run);
        EXPECT_NE(p.exit_code, 0);
        ASSERT_FALSE(p.err.empty());
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
        EXPECT_NE(p.err.find(c.option), std::string::npos) << p.err;
    }
}

// Checked when parsed, before any board: refused with status 1, and nothing created.
TEST(CommandLineTest, AnUnwritableCoverageFileIsRefusedWithStatusOne) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("vorn_command_line-" + std::to_string(::getpid()));
    fs::create_directories(dir / "sub");
    struct Case {
        std::string path;
        const char *why;
    };
    const Case cases[] = {
        {(dir / "missing" / "run.info").string(), "no directory"},
        {(dir / "sub").string(), "is a directory"},
        {(dir / "sub").string() + "/", "is a directory"},
        {"", "no file name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const ParsedCommand p = parse({"run", "--coverage", c.path});
        EXPECT_FALSE(p.run);
        EXPECT_EQ(p.exit_code, 1);
        ASSERT_FALSE(p.err.empty());
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
        EXPECT_NE(p.err.find(c.why), std::string::npos) << p.err;
        EXPECT_NE(p.err.find("--coverage"), std::string::npos) << p.err;
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));

    const std::string fresh = (dir / "run.info").string();
    const ParsedCommand ok = parse({"run", "--coverage", fresh});
    ASSERT_TRUE(ok.run) << ok.err;
    EXPECT_EQ(ok.run->coverage, fresh);
    EXPECT_FALSE(fs::exists(fresh)) << "the parse made the file";
    fs::remove_all(dir);
}

TEST(CommandLineTest, HelpGoesToStdoutWithStatusZero) {
    const ParsedCommand p = parse({"run", "--help"});
    EXPECT_FALSE(p.run);
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_NE(p.out.find("--screen"), std::string::npos);
    EXPECT_TRUE(p.err.empty());
}

} // namespace
} // namespace vorn
