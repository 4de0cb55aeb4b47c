// The `vorn` command line parsed in-process: what it accepts reaches the options as given,
// and every refusal is one line with a non-zero status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "tools/vorn/command_line.h"

namespace vorn {
namespace {

// Runs the vorn command-line parser on word lists, without starting a program or a board, and
// checks the ParsedCommand that comes back. An accepted line sets the result of its command; a
// refused one sets none, with a non-zero exit_code and its message in err; help sets none either,
// with status 0 and its text in out. Options that read a file are checked against the disk during
// the parse, so InputFiles makes real files for them. Most refusals sit in tables of cases, each
// giving the arguments and the words its message must hold.
ParsedCommand parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vorn");
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    return parse_command_line(int(argv.size()), argv.data());
}

// Files for the options that read one: each test's own, in a directory of its own.
class InputFiles {
  public:
    // Makes a one-byte file and returns its full path. The stream is a temporary, closed at the
    // end of its statement, so the file is complete on disk before the parser looks at it. The
    // byte is no valid image or sound: a path from here being accepted shows that the parse does
    // not decode the contents.
    std::string file(const std::string &name) const {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << "x";
        return path;
    }
    std::string dir() const { return dir_.string(); }
    // Only the last part of this path is absent, its directory exists, so the refusal is about the
    // file itself. It holds as long as no test passes this same name to file().
    std::string missing() const { return (dir_ / "no-such-file.wav").string(); }

  private:
    // Declared before dir_ on purpose: members are initialized in declaration order, and dir_
    // reads scratch_.path().
    const testing::TestDirectory scratch_{"vorn-command-line"};
    const std::filesystem::path dir_ = scratch_.path();
};

TEST(CommandLineTest, ValuesReachTheOptions) {
    const InputFiles files;
    const std::string screen = files.file("m.bmp"), phrase = files.file("phrase.wav"),
                      kick = files.file("kick.raw"), x = files.file("x.wav");
    // Both screenshot times, 1.5 and 2, lie inside the 2.5 seconds of the run; a later one would
    // be refused as after the run's end.
    const ParsedCommand p = parse({"run",          "--screen",     "menu=" + screen,
                                   "--sample",     "F=" + phrase,  "--sample",
                                   "12=" + kick,   "--sample",     "07=" + x,
                                   "--seconds",    "2.5",          "--screenshot",
                                   "1.5=a.png",    "--screenshot", "2",
                                   "--input-tone", "440",          "-q",
                                   "--unaligned",  "fault"});
    ASSERT_TRUE(p.run) << p.err;
    const RunOptions &o = *p.run;
    EXPECT_EQ(o.session.screens, (std::vector<std::string>{"menu=" + screen}));
    // Samples keep the order and the spelling they were given in: 07 is not shortened to 7, and F
    // stays a letter.
    EXPECT_EQ(o.session.samples,
              (std::vector<std::string>{"F=" + phrase, "12=" + kick, "07=" + x}));
    EXPECT_DOUBLE_EQ(o.seconds, 2.5);
    ASSERT_EQ(o.screenshots.size(), 2u);
    EXPECT_EQ(o.screenshots[0].name, "a.png");
    // A screenshot time without "=name" gets a name made from the time with two decimals, so 2
    // becomes screen-2.00s.png.
    EXPECT_EQ(o.screenshots[1].name, "screen-2.00s.png");
    EXPECT_DOUBLE_EQ(o.session.input_tone, 440);
    // This is the effect of -q.
    EXPECT_FALSE(o.session.echo_console);
    EXPECT_EQ(o.session.unaligned, "fault");
}

// Each refused in one line naming the option. The first three were taken before: "ab" and
// "1f" as tracks 0 and 1 (read as decimal up to the first letter), an empty screen file as
// "keep the generated screen", NaN as inside every range.
TEST(CommandLineTest, BadValuesAreRefusedInOneLine) {
    struct Case {
        std::vector<std::string> args;
        // Text the message must contain. It is usually the bare option, but for the overflowing
        // number it is the start of the whole argument, so the message has to quote what was
        // typed.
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
        {{"run", "--unaligned", "rotate"}, "--unaligned"},
        // Found by the fuzzer: the number overflowed inside CLI11 and ended the program.
        {{"run", "--no-demo=-555555555555555555555555555"}, "--no-demo=-5555"},
    };
    for (const Case &c : cases) {
        const ParsedCommand p = parse(c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_FALSE(p.run);
        EXPECT_NE(p.exit_code, 0);
        // Has to come before the newline check: for an empty string size() - 1 wraps around to
        // npos, which is also what find returns, and the comparison would pass.
        ASSERT_FALSE(p.err.empty());
        // The first newline must also be the last character, which proves there is exactly one
        // line. "bad\n" gives 3 and 3; "a\nb\n" gives 1 against 3 and fails, as does a message
        // with no newline at all.
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
        EXPECT_NE(p.err.find(c.option), std::string::npos) << p.err;
    }
}

// Every usage error of every command: status 1 and one line that names what is wrong.
TEST(CommandLineTest, EveryUsageErrorExitsOneWithALineNamingIt) {
    const InputFiles files;
    const std::string dir = files.dir(), missing = files.missing(), wav = files.file("in.wav");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> named; // each in the line
    };
    // The empty list is plain "vorn", answered with the list of commands. Where two options clash,
    // the line must name both. A default file name counts as taken too: --screenshot 1 writes
    // screen-1.00s.png, so a window shot of that name is refused. The seed 18446744073709551616 is
    // 2^64, one more than a uint64_t holds, and must be refused, not wrapped to 0.
    const Case cases[] = {
        {{}, {"run, soak, scenario, report"}},
        {{"bogus"}, {"bogus", "run, soak, scenario, report"}},
        {{"--bogus"}, {"--bogus"}},
        {{"run", "--bogus"}, {"--bogus"}},
        {{"run", "--seconds", "abc"}, {"--seconds", "abc", "not a number"}},
        {{"run", "--seconds", "0"}, {"--seconds", "0", "more than 0"}},
        {{"run", "--seconds"}, {"--seconds"}},
        {{"run", "--out", "a", "--out", "b"}, {"--out", "2 times"}},
        {{"run", "--screen", "inicio=" + dir}, {"--screen", dir, "directory"}},
        {{"run", "--screen", "inicio=" + missing}, {"--screen", missing, "no such file"}},
        {{"run", "--sample", "0=" + dir}, {"--sample", dir, "directory"}},
        {{"run", "--sample", "0=" + missing}, {"--sample", missing, "no such file"}},
        {{"run", "--input", dir}, {"--input", dir, "directory"}},
        {{"run", "--image", missing}, {"--image", missing}},
        {{"run", "--assets", missing}, {"--assets", missing}},
        {{"run", "--scale", "9"}, {"--scale", "9"}},
        {{"run", "--scale", "x"}, {"--scale", "x"}},
        {{"run", "--gdb", "65536"}, {"--gdb", "65536"}},
        {{"run", "--input", wav, "--input-tone", "440"}, {"--input", "--input-tone"}},
        {{"run", "--mic", "--input-tone", "440"}, {"--mic", "--input-tone"}},
        {{"run", "--no-demo", "--scenario", "s.toml"}, {"--no-demo", "--scenario"}},
        // Options that would do nothing, or not what they say.
        {{"run", "--headless", "--mic"}, {"--headless", "--mic"}},
        {{"run", "--headless", "--window-shot", "1"}, {"--headless", "--window-shot"}},
        {{"run", "--headless", "--scale", "2"}, {"--headless", "--scale"}},
        {{"run", "--headless", "--no-sound"}, {"--headless", "--no-sound"}},
        {{"run", "--headless", "--record", "s.toml"}, {"--headless", "--record"}},
        {{"run", "--record", "s.toml", "--scenario", "t.toml"}, {"--record", "--scenario"}},
        {{"run", "--record", "s.toml", "--gdb", "0"}, {"--record", "--gdb"}},
        {{"run", "--screenshot", "1=x.jpg"}, {"--screenshot", "x.jpg", "PNG"}},
        {{"run", "--screenshot", "1=vorn.wav"}, {"--screenshot", "vorn.wav", "PNG"}},
        {{"run", "--screenshot", "1=a.png", "--screenshot", "2=a.png"}, {"a.png", "another"}},
        {{"run", "--wav", "out.flac"}, {"--wav", "out.flac", "WAV file"}},
        {{"run", "--wav", "a.png", "--screenshot", "1=a.png"}, {"--wav", "a.png", "WAV file"}},
        {{"run", "--screenshot", "1", "--window-shot", "2=screen-1.00s.png"},
         {"screen-1.00s.png", "another"}},
        {{"run", "--seconds", "2", "--screenshot", "100=late.png"},
         {"--screenshot", "late.png", "after the run's end"}},
        {{"run", "--seconds", "2", "--window-shot", "2.5"}, {"--window-shot", "after"}},
        {{"run", "--seconds", "1", "--trace", "t.vcd", "--trace-from", "5"},
         {"--trace-from", "5", "--seconds 1"}},
        {{"soak", "--seed", "abc"}, {"--seed", "abc", "whole number"}},
        {{"soak", "--seed", "-1"}, {"--seed", "-1", "whole number"}},
        {{"soak", "--seed", "1.5"}, {"--seed", "1.5"}},
        {{"soak", "--seed", "99999999999999999999"}, {"--seed", "99999999999999999999"}},
        {{"soak", "--seed", "18446744073709551616"}, {"--seed", "18446744073709551616"}},
        {{"soak", "--seconds", "0.5"}, {"--seconds", "0.5"}},
        {{"soak", "--bogus"}, {"--bogus"}},
        {{"scenario"}, {"subcommand", "check"}},
        {{"scenario", "check"}, {"FILE"}},
        {{"scenario", "bogus"}, {"bogus"}},
        {{"scenario", "check", "a.toml", "b.toml"}, {"b.toml"}},
        {{"report", "--dir"}, {"--dir"}},
        {{"report", "extra"}, {"extra"}},
    };
    for (const Case &c : cases) {
        // The label of a failing case is the whole command line, ready to be typed again.
        std::string line = "vorn";
        for (const std::string &a : c.args)
            line += " " + a;
        SCOPED_TRACE(line);
        const ParsedCommand p = parse(c.args);
        // None of the four commands may be set: a caller that only looks at which one is present
        // must not start anything after an error, whichever command the line began with.
        EXPECT_FALSE(p.run || p.soak || p.check_scenario || p.report);
        EXPECT_EQ(p.exit_code, 1);
        // Errors belong in err alone, so the text meant for standard output stays empty.
        EXPECT_TRUE(p.out.empty());
        ASSERT_FALSE(p.err.empty());
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
        for (const std::string &word : c.named)
            EXPECT_NE(p.err.find(word), std::string::npos) << word << " in " << p.err;
    }
}

// The largest seed is taken, the defaults are what the help says.
TEST(CommandLineTest, SoakSeedsAreTakenWhole) {
    // Repeated --seed options add up in the order given. The first is 2^64 - 1, which a signed
    // integer or a double could not carry exactly; the second shows that 0 is a real seed and not
    // taken as "none given".
    const ParsedCommand p = parse({"soak", "--seed", "18446744073709551615", "--seed", "0"});
    ASSERT_TRUE(p.soak) << p.err;
    EXPECT_EQ(p.soak->seeds, (std::vector<uint64_t>{18446744073709551615ull, 0}));
    const ParsedCommand plain = parse({"soak"});
    ASSERT_TRUE(plain.soak) << plain.err;
    const ParsedCommand help = parse({"soak", "--help"});
    char seconds[32];
    // The expected text is built from the default the parser really uses, so a changed default
    // fails here unless the help follows. %g drops trailing zeros, 2.0 printing as 2. The longest
    // result needs 24 bytes: 9 for "(default ", up to 13 for the number, the bracket and the end
    // mark.
    std::snprintf(seconds, sizeof seconds, "(default %g)", plain.soak->options.seconds);
    EXPECT_NE(help.out.find(seconds), std::string::npos) << help.out;
    // Stops the test before seeds[0] is read from an empty list, and fixes that a plain soak runs
    // a single seed.
    ASSERT_EQ(plain.soak->seeds.size(), 1u);
    EXPECT_NE(help.out.find("(default " + std::to_string(plain.soak->seeds[0]) + ")"),
              std::string::npos)
        << help.out;
}

// Each value by its name, without CLI11's type words, and the defaults given.
TEST(CommandLineTest, HelpNamesValuesInWords) {
    for (const char *command : {"run", "soak", "scenario", "report"}) {
        const ParsedCommand p = parse({command, "--help"});
        SCOPED_TRACE(command);
        EXPECT_EQ(p.exit_code, 0);
        // The search is for plain substrings, case included, over the whole help text. A new help
        // sentence with an upper-case word such as PRINT would fail too, since it contains INT.
        for (const char *placeholder : {"{false}", "{true}", "TEXT", "UINT", "FLOAT", "INT",
                                        ":FILE", ":DIR", "Excludes", "VALUE"})
            EXPECT_EQ(p.out.find(placeholder), std::string::npos) << placeholder << "\n" << p.out;
    }
    const ParsedCommand run = parse({"run", "--help"});
    EXPECT_NE(run.out.find("--scale N"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--coverage FILE.info"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(default 2)"), std::string::npos) << run.out;
}

// Checked when parsed, before any board: refused with status 1, and nothing created.
TEST(CommandLineTest, AnUnwritableCoverageFileIsRefusedWithStatusOne) {
    namespace fs = std::filesystem;
    const testing::TestDirectory scratch("vorn-command-line");
    const fs::path &dir = scratch.path();
    // Only sub is made; "missing" stays absent so that the first case has no parent directory.
    fs::create_directories(dir / "sub");
    struct Case {
        std::string path;
        const char *why;
    };
    // The path ending in "/" has an empty file name as std::filesystem splits it, yet it must be
    // reported as a directory; "no file name" is kept for the empty argument.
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
    // A refusal must not create the parent directory on the way to finding out that it is absent.
    EXPECT_FALSE(fs::exists(dir / "missing"));

    const std::string fresh = (dir / "run.info").string();
    const ParsedCommand ok = parse({"run", "--coverage", fresh});
    ASSERT_TRUE(ok.run) << ok.err;
    EXPECT_EQ(ok.run->coverage, fresh);
    // An accepted path leaves the disk alone as well, so the check cannot work by opening the file
    // for writing.
    EXPECT_FALSE(fs::exists(fresh)) << "the parse made the file";
}

// A recording that could not be written, the scenario or the codec's input beside it, is
// refused before the board starts.
TEST(CommandLineTest, AnUnwritableRecordingIsRefusedWithStatusOne) {
    namespace fs = std::filesystem;
    const testing::TestDirectory scratch("vorn-command-line");
    const fs::path &dir = scratch.path();
    fs::create_directories(dir / "sub");
    // A directory standing where the codec's input for taken.toml would be written: that recording
    // goes beside the scenario, with .mic.wav in place of .toml. The scenario's own path is free,
    // so only the check of the second file can refuse it, and the message must name that file.
    fs::create_directories(dir / "taken.mic.wav");
    struct Case {
        std::string path;
        const char *why;
    };
    const Case cases[] = {
        {(dir / "missing" / "s.toml").string(), "no directory"},
        {(dir / "sub").string(), "is a directory"},
        {(dir / "taken.toml").string(), "taken.mic.wav: is a directory"},
        {"", "no file name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const ParsedCommand p = parse({"run", "--record", c.path});
        EXPECT_FALSE(p.run);
        EXPECT_EQ(p.exit_code, 1);
        ASSERT_FALSE(p.err.empty());
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << p.err;
        EXPECT_NE(p.err.find(c.why), std::string::npos) << p.err;
        EXPECT_NE(p.err.find("--record"), std::string::npos) << p.err;
    }
    const std::string fresh = (dir / "session.toml").string();
    // With --mic both files of the recording are wanted, and the parse accepts them as neither
    // path is blocked.
    const ParsedCommand ok = parse({"run", "--record", fresh, "--mic"});
    ASSERT_TRUE(ok.run) << ok.err;
    EXPECT_EQ(ok.run->record, fresh);
    EXPECT_FALSE(fs::exists(fresh)) << "the parse made the file";
}

// The outputs made inside --out (their directories as needed) are checked when parsed, as the
// others are, not when their time comes: refused with status 1, nothing created.
TEST(CommandLineTest, AScreenshotOrWavThatCouldNotBeMadeIsRefusedBeforeTheRun) {
    namespace fs = std::filesystem;
    const InputFiles files;
    const std::string blocker = files.file("blocker"); // a file where a directory would go
    const std::string out = (fs::path(files.dir()) / "out").string();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> named;
    };
    // Relative names are taken inside --out, so x.png under the blocker is reported as the joined
    // path. In the second case the obstacle is two levels above the file: the message must name
    // the blocker, not the absent "deep" below it. In the last the WAV's new directory a is fine,
    // and the screenshot is refused for a name that is not a PNG's.
    const Case cases[] = {
        {{"--out", blocker, "--screenshot", "5=x.png"},
         {"--screenshot", blocker + "/x.png", blocker + " is not a directory"}},
        {{"--out", out, "--screenshot", "5=" + blocker + "/deep/x.png"},
         {"--screenshot", blocker + " is not a directory"}},
        {{"--out", blocker, "--wav", "take.wav"}, {"--wav", blocker + " is not a directory"}},
        {{"--headless", "--out", out, "--wav", "a/b.wav", "--screenshot", "1=" + blocker},
         {"--screenshot", blocker, "PNG"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ParsedCommand p = parse(args);
        SCOPED_TRACE(p.err);
        EXPECT_FALSE(p.run);
        EXPECT_EQ(p.exit_code, 1);
        // An empty err would satisfy this comparison; the words looked for next rule that out.
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1);
        for (const std::string &word : c.named)
            EXPECT_NE(p.err.find(word), std::string::npos) << word;
    }
    // None of these directories exists, neither those of --out nor shots and sound inside it, and
    // that is no reason to refuse: they can be made when needed.
    const ParsedCommand ok = parse({"run", "--out", out + "/new/deeper", "--screenshot",
                                    "5=shots/x.png", "--wav", "sound/a.wav"});
    ASSERT_TRUE(ok.run) << ok.err;
    // out is the topmost of the absent directories, so its absence proves that none below it was
    // made either.
    EXPECT_FALSE(fs::exists(out)) << "the parse made a directory";
}

TEST(CommandLineTest, HelpGoesToStdoutWithStatusZero) {
    const ParsedCommand p = parse({"run", "--help"});
    // Asking for help is not a run, yet not a failure: with no command set, only exit_code tells
    // it from a refusal.
    EXPECT_FALSE(p.run);
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_NE(p.out.find("--screen"), std::string::npos);
    EXPECT_TRUE(p.err.empty());
}

} // namespace
} // namespace vorn
