// The vorn command with scenarios, run as a user runs it: a scenario file played headless
// with its outputs written, the built-in demo from a directory without the source tree, the
// checker, and bad files and options refused with a message and a non-zero status.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

using Result = testing::CommandResult;

class VornCliScenarioTest : public ::testing::Test {
  protected:
    // Runs `vorn ARGS` in the test's directory, on a machine without a display.
    Result vorn(const std::string &args) { return testing::run_in(dir, "'" VORN_CLI "' " + args); }
    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir / name) << text;
    }

    const testing::TestDirectory scratch{"vorn-cli-scenario"};
    const fs::path dir = scratch.path();
};

TEST_F(VornCliScenarioTest, RunsAScenarioFileAndWritesItsOutputs) {
    write("s.toml", R"(name = "start screen and a second of sound"
[[step]]
after = "Datos globales"
wait = 1.3
screenshot = "start.png"
scale = 1
[[step]]
capture = "start"
file = "sound.wav"
[[step]]
wait = 0.5
capture = "stop"
[[step]]
stop = true
)");
    const Result r = vorn("run --scenario s.toml --out results --quiet");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "") << "--quiet prints nothing but errors";
    EXPECT_TRUE(fs::exists(dir / "results/start.png"));
    // 0.5 s at 15625 frames a second.
    SF_INFO info{};
    SNDFILE *wav = sf_open((dir / "results/sound.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(wav, nullptr);
    sf_close(wav);
    // sf_open filled info, so its fields stay usable after the handle is closed.
    EXPECT_EQ(info.samplerate, 15625);
    // 0.5 * 15625 is 7812.5, which no whole count can equal. The margin lets 7811 to 7814 frames
    // pass.
    EXPECT_NEAR(double(info.frames), 7812.5, 2.0);
    EXPECT_FALSE(fs::exists(dir / "results/vorn.wav")) << "the scenario's captures replace it";
}

// The limit of 2.5 s falls between the demo's first two screenshots, so one file must exist and
// the other must not. A demo cut short this way still ends with status 0.
TEST_F(VornCliScenarioTest, TheBuiltInDemoRunsWithoutTheSourceTree) {
    const Result r = vorn("run --seconds 2.5 --out o");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Vorn Firmware"), std::string::npos) << "the console on stdout";
    EXPECT_NE(r.out.find("vorn: wrote"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir / "o/1-start.png"));
    EXPECT_FALSE(fs::exists(dir / "o/2-instructions.png")) << "past the 2.5 s asked for";
    EXPECT_TRUE(fs::exists(dir / "o/vorn.wav"));
    EXPECT_NE(r.err.find("steps done"), std::string::npos) << r.err;
}

// One screenshot comes from each source, at 0.4 s and 0.6 s, both inside the 0.8 s run. This
// scenario captures no sound itself, so vorn.wav is written as well.
TEST_F(VornCliScenarioTest, ScreenshotsAskedForOnTheCommandLineAreTakenToo) {
    write("s.toml", "name = \"s\"\n[[step]]\nat = 0.6\nscreenshot = \"mine.png\"\n");
    const Result r =
        vorn("run --quiet --scenario s.toml --out o --screenshot 0.4=cli.png --seconds 0.8");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "o/cli.png"));
    EXPECT_TRUE(fs::exists(dir / "o/mine.png"));
    EXPECT_TRUE(fs::exists(dir / "o/vorn.wav"));
}

// A screenshot asked for after the scenario's end: the run lasts until it is taken.
TEST_F(VornCliScenarioTest, AScreenshotAfterTheScenarioLengthensTheRun) {
    write("s.toml", "name = \"short\"\n[[step]]\nat = 0.2\nstop = true\n");
    const Result r = vorn("run --scenario s.toml --out o --screenshot 0.6=late.png");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "o/late.png")) << r.out;
    // The run ends at the later of the scenario's 0.2 s and the screenshot's 0.6 s. The summary
    // goes to stdout, so this command has no --quiet.
    EXPECT_NE(r.out.find("the board ran 0.6 s"), std::string::npos) << r.out;
}

// A scenario's input file is found beside it, from whatever directory it is run; the checker
// refuses one that is missing.
TEST_F(VornCliScenarioTest, InputFilesAreFoundBesideTheScenario) {
    fs::create_directories(dir / "scenarios");
    SF_INFO info{};
    // For writing, libsndfile needs the rate, channels and format set before sf_open.
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *wav = sf_open((dir / "scenarios/voice.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(wav, nullptr);
    // The other 798 samples are zero. At 8000 a second the file lasts 0.1 s, shorter than the
    // scenario's 0.2 s.
    const short samples[800] = {1000, -1000};
    sf_write_short(wav, samples, 800);
    sf_close(wav);
    const std::string steps = "[[step]]\ninput = \"file\"\nfile = \"voice.wav\"\n"
                              "[[step]]\nat = 0.2\nstop = true\n";
    write("scenarios/beside.toml", "name = \"beside\"\n" + steps);
    // The replacement works on a copy, since beside.toml and missing.toml share the same steps;
    // only the five letters of the name change.
    write("scenarios/missing.toml",
          "name = \"missing\"\n" + std::string(steps).replace(steps.find("voice"), 5, "other"));
    // The commands run one directory above the scenarios, where there is no voice.wav, so the name
    // must be resolved against the scenario's own directory.
    const struct {
        const char *args;
        int status;
        const char *said; // on stdout, or stderr when the status is not 0
    } cases[] = {
        {"scenario check scenarios/beside.toml", 0, "ok\n"},
        {"run --quiet --scenario scenarios/beside.toml --out o", 0, ""},
        {"scenario check scenarios/missing.toml", 1,
         "scenarios/missing.toml:2: file = \"other.wav\": no such file"},
        {"run --quiet --scenario scenarios/missing.toml --out o", 1,
         "scenarios/missing.toml:2: file = \"other.wav\": no such file"},
    };
    for (const auto &c : cases) {
        const Result r = vorn(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        // A success is compared whole. A failure is searched for its message, because run puts
        // "vorn: " before it and the checker does not.
        if (c.status == 0)
            EXPECT_EQ(r.out, c.said) << c.args;
        else
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << "\n" << r.err;
    }
}

// Every file a scenario writes lands inside --out, in subdirectories of it if it names them;
// a name leading elsewhere is refused by the checker and by the run, before the board runs.
TEST_F(VornCliScenarioTest, OutputNamesStayInsideTheOutputDirectory) {
    const std::string absolute = (dir / "outside.png").string(); // beside --out
    constexpr const char *kAbsolute = "an absolute path, but outputs go inside --out";
    constexpr const char *kUp = "a \"..\" part, but outputs go inside --out";
    constexpr const char *kEmpty = "an empty or \".\" part: name a file inside --out, as DIR/NAME";
    const struct {
        std::string name;       // as the scenario writes it (with the key's extension if good)
        const char *fault;      // nullptr: the output is written as o/NAME
        std::string shown = ""; // the name in the message, when not as written
    } names[] = {
        {"shot", nullptr},
        {"sub/deeper/shot", nullptr},
        {"a..b", nullptr},
        {"..x/.hidden", nullptr},
        {absolute, kAbsolute},
        {"//outside.png", kAbsolute},
        {"../outside.png", kUp},
        {"sub/../../outside.png", kUp},
        {"sub/..", kUp},
        {"..", kUp},
        {"./shot.png", kEmpty},
        {"sub//shot.png", kEmpty},
        {"sub/", kEmpty},
        {".", kEmpty},
        {"a\\u0000/../../outside.png", "a NUL byte in the name", "a\\x00/../../outside.png"},
        {"", "must not be empty"},
    };
    // Each key naming a file written, the extension its kind of file takes, and the steps
    // around it: the key is on line 5.
    const struct {
        const char *key, *extension, *before, *after;
    } keys[] = {
        {"screenshot", ".png", "[[step]]\nat = 0.2\n", ""},
        {"save", ".vorn", "[[step]]\nat = 0.2\n", ""},
        {"file", ".wav", "[[step]]\ncapture = \"start\"\n",
         "[[step]]\nat = 0.2\ncapture = \"stop\"\n"},
    };
    for (const auto &k : keys)
        for (const auto &n : names) {
            const std::string name = n.fault ? n.name : n.name + k.extension;
            SCOPED_TRACE(std::string(k.key) + " = \"" + name + "\"");
            write("s.toml", std::string("name = \"n\"\nlength = 0.3\n") + k.before + k.key +
                                " = \"" + name + "\"\n" + k.after);
            const Result checked = vorn("scenario check s.toml");
            const Result ran = vorn("run --scenario s.toml --out o");
            if (!n.fault) {
                EXPECT_EQ(checked.status, 0) << checked.err;
                EXPECT_EQ(checked.out, "ok\n");
                EXPECT_EQ(ran.status, 0) << ran.err;
                EXPECT_TRUE(fs::is_regular_file(dir / "o" / name));
                continue;
            }
            const std::string said =
                "s.toml:5: " + std::string(k.key) +
                (n.name.empty() ? std::string(" ")
                                : " = \"" + (n.shown.empty() ? n.name : n.shown) + "\": ") +
                n.fault + "\n";
            EXPECT_EQ(checked.status, 1);
            EXPECT_EQ(checked.err, said);
            EXPECT_EQ(ran.status, 1);
            EXPECT_EQ(ran.err, "vorn: " + said);
            EXPECT_EQ(ran.out, "") << "the board ran: its console went to stdout";
        }
    // What the runs left: the scenario, the commands' streams, and --out.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir)) {
        const fs::path inside = entry.path().lexically_relative(dir);
        const std::string top = inside.begin()->string();
        EXPECT_TRUE(top == "o" || top == "s.toml" || top == "out.txt" || top == "err.txt")
            << entry.path() << " is outside --out";
    }
}

TEST_F(VornCliScenarioTest, CheckSaysOkOrGivesTheFirstErrorWithItsLine) {
    write("good.toml", "name = \"g\"\n[[step]]\nwait = 1\ntap = \"A\"\n");
    write("bad.toml", "name = \"b\"\n[[step]]\nwait = 1\n\n[[step]]\ntap = 17\n");
    Result r = vorn("scenario check good.toml");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ok\n");
    r = vorn("scenario check bad.toml");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bad.toml:6: tap must be a key 0..15 (or \"0\"..\"F\"), \"left\" or "
                     "\"right\", not 17\n");
    // The path is absolute because the command runs in the test's directory, and quoted for the
    // shell in case it holds spaces.
    r = vorn("scenario check '" VORN_SOURCE_DIR "/scenarios/demo.toml'");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(VornCliScenarioTest, BadScenariosAndOptionsAreRefusedWithAMessage) {
    write("bad.toml", "name = \"b\"\n[[step]]\nscreenshot = \"a.png\"\nhold = 1\n");
    write("never.toml", "name = \"n\"\n[[step]]\nafter = \"no such line\"\ntimeout = 0.3\n");
    write("captures.toml", "name = \"c\"\n[[step]]\ncapture = \"start\"\nfile = \"c.wav\"\n");
    // The status also chooses how the message is compared: with 1 it must be the whole of stderr,
    // with -1 only a part of it.
    struct Case {
        const char *args;
        int status; // -1: any non-zero status
        const char *message;
    };
    const Case cases[] = {
        {"run --quiet --scenario bad.toml", 1, "vorn: bad.toml:4: hold goes with tap\n"},
        {"run --quiet --scenario missing.toml", 1,
         "vorn: missing.toml: cannot read: No such file or directory\n"},
        {"run --quiet --scenario never.toml", 1,
         "vorn: never.toml:2: no console line with \"no such line\" within 0.300 s of the step "
         "before it\n"},
        {"run --quiet --scenario captures.toml --wav x.wav", 1,
         "vorn: error: --wav: captures.toml starts and stops its own captures\n"},
        {"scenario check missing.toml", 1,
         "missing.toml: cannot read: No such file or directory\n"},
        {"run --seconds abc", -1, "--seconds"},
        {"run --seconds -3", -1, "--seconds"},
        {"run --scenario bad.toml --no-demo", -1, "excludes"},
        {"scenario check", -1, "FILE is required"},
        {"scenario", -1, "subcommand"},
    };
    for (const Case &c : cases) {
        const Result r = vorn(c.args);
        if (c.status < 0)
            EXPECT_NE(r.status, 0) << c.args;
        else
            EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        if (c.status < 0)
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        else
            EXPECT_EQ(r.err, c.message) << c.args;
    }
}

} // namespace
} // namespace vorn

namespace vorn {
namespace {

// A time the command line gives past the scenario's stop makes the run last until it, each the
// same way, said in one line when the scenario ends.
TEST_F(VornCliScenarioTest, CommandLineTimesPastTheStopMakeTheRunLastUntilThem) {
    write("short.toml", "name = \"short\"\n[[step]]\nat = 0.05\nstop = true\n");
    struct Case {
        const char *args;
        const char *file; // written by the time it asks for ("" none)
        const char *said;
    };
    const Case cases[] = {
        {"--seconds 0.3", "",
         "vorn: short.toml:2: the scenario stops at 0.050 s; the run goes on to 0.300 s for "
         "--seconds\n"},
        {"--screenshot 0.3=late.png", "o/late.png",
         "vorn: the scenario ended at 0.050 s; the run goes on to 0.300 s for --screenshot "
         "late.png\n"},
        {"--save-state 0.3=late.vorn", "late.vorn",
         "vorn: the scenario ended at 0.050 s; the run goes on to 0.300 s for --save-state\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove_all(dir / "o");
        const Result r =
            vorn(std::string("run --headless --scenario short.toml --out o ") + c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.said);
        EXPECT_NE(r.out.find("ran 0.3 s"), std::string::npos) << r.out;
        if (*c.file)
            EXPECT_TRUE(fs::is_regular_file(dir / c.file));
    }
}

} // namespace
} // namespace vorn
