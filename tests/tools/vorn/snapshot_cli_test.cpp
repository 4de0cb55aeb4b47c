// Snapshots through the vorn command: a damaged or foreign snapshot refused in one line with
// status 1, --save-every keeping the newest few, a scenario's save step and its load, and
// the snapshot options' bad values.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "board/state/snapshot.h"
#include "support/files.h"
#include "tools/vorn/snapshots.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using Result = testing::CommandResult;

// Saves snapshots in one run of the vorn command and loads them in another, so that state passes
// between the two only through files. The fixture gives each test a directory in which vorn() runs
// and write() puts scenarios or damaged snapshots. Refusals are checked for status 1, a single
// line on stderr and a telling phrase in it. Loads that succeed are checked by where the run ends
// or by comparing its screenshot with that of the uninterrupted run.
class SnapshotCliTest : public ::testing::Test {
  protected:
    // Runs `vorn ARGS` in the test's directory, on a machine without a display.
    Result vorn(const std::string &args) {
        return testing::run_in(dir.path(), "'" VORN_CLI "' " + args);
    }
    void write(const std::string &name, const std::string &bytes) {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    }

    testing::TestDirectory dir{"vorn-snapshot-cli"};
};

// The only newline must be the last character: "a\n" passes, while "", "a" and "a\nb\n" do not.
bool one_line(const std::string &text) {
    return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
}

TEST_F(SnapshotCliTest, BadSnapshotFilesAreRefusedInOneLine) {
    ASSERT_EQ(vorn("run --headless --no-demo -q --seconds 0.3 --save-state good.vorn").status, 0);
    const std::string good = file_text(dir.path() / "good.vorn");
    ASSERT_GT(good.size(), 64u);
    // The header: magic (8), version (4), image hash (8), then the configuration's text.
    struct Case {
        const char *name;
        std::string bytes;
        std::string says;
    };
    std::string magic = good, version = good, image = good, config = good, packed = good;
    magic[0] = 'X';
    version[8] = 99;
    version[9] = version[10] = version[11] = 0;
    image[12] ^= 0x5A;
    config[config.find("capture_audio")] = '\n'; // shown escaped, still one line
    packed[good.size() - 40] ^= 0xFF;            // inside the compressed state
    // The emulated time follows the configuration's text: a second later than the clock's.
    std::string seconds = good;
    const size_t time_at = good.find("unaligned=off") + std::strlen("unaligned=off");
    double saved_at = 0;
    std::memcpy(&saved_at, good.data() + time_at, 8);
    const double later = saved_at + 1;
    std::memcpy(seconds.data() + time_at, &later, 8);
    const Case cases[] = {
        {"empty.vorn", "", "not a Vorn snapshot"},
        {"magic.vorn", magic, "not a Vorn snapshot"},
        {"version.vorn", version,
         "snapshot format version 99; this vorn reads versions " +
             std::to_string(kOldestSnapshotVersion) + " to " + std::to_string(kSnapshotVersion)},
        {"image.vorn", image, "a snapshot of another firmware image"},
        {"config.vorn", config,
         "a snapshot of a board configured otherwise (bench_scratch=off \\x0a"},
        {"header.vorn", good.substr(0, 14), "truncated snapshot"},
        {"half.vorn", good.substr(0, good.size() / 2), "truncated snapshot"},
        {"packed.vorn", packed, "corrupt snapshot"},
        {"seconds.vorn", seconds, "s by its header, at "},
    };
    for (const Case &c : cases) {
        write(c.name, c.bytes);
        const Result r =
            vorn(std::string("run --headless --no-demo -q --seconds 0.5 --load-state ") + c.name);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(one_line(r.err)) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    }
}

TEST_F(SnapshotCliTest, SaveEveryKeepsTheNewestAndEachGoesOn) {
    // These repeat the numbers in the command below and must change with them.
    constexpr double kEvery = 0.2, kEnd = 2.4;
    ASSERT_EQ(vorn("run --headless --no-demo -q --seconds 2.4 --save-every 0.2 snaps").status, 0);
    std::vector<std::string> kept;
    for (const auto &entry : fs::directory_iterator(dir.path() / "snaps"))
        kept.push_back(entry.path().filename().string());
    // Directory order is unspecified. The wanted names are built in order of time, so the
    // comparison also needs names that sort by time.
    std::sort(kept.begin(), kept.end());
    // One every 0.2 s up to the end: the newest kKeptSnapshots of them.
    std::vector<std::string> want;
    // Adding 0.5 before the cut to int gives 12 even if the division comes out just under it.
    const int made = int(kEnd / kEvery + 0.5);
    for (int i = made - int(kKeptSnapshots) + 1; i <= made; ++i)
        want.push_back(every_snapshot_name(i * kEvery));
    EXPECT_EQ(kept, want);

    // The 1.0 s snapshot is the fifth of twelve, so it is still there only if kKeptSnapshots is at
    // least 8. --seconds counts from the board's start and not from the load: the run ends at 2.0
    // s, not 3.0 s.
    const Result r = vorn("run --headless --no-demo --seconds 2.0 --load-state snaps/" +
                          every_snapshot_name(1.0));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2.0 s"), std::string::npos) << r.out; // went on to the same end
}

// Times count from power-up after a load too: one a run from a snapshot has behind it, which
// could do nothing, is refused in one line naming it and the snapshot, before the board runs.
TEST_F(SnapshotCliTest, TimesBeforeTheSnapshotsAreRefused) {
    ASSERT_EQ(vorn("run --headless --no-demo -q --seconds 0.4 --save-state mid.vorn").status, 0);
    struct Case {
        const char *args;
        const char *names;
    };
    const Case cases[] = {
        {"--seconds 0.3", "--seconds 0.3 s"},
        {"--seconds 0.4", "--seconds 0.4 s"},
        {"--seconds 1 --screenshot 0.2=early.png", "--screenshot early.png at 0.2 s"},
        {"--seconds 1 --save-state 0.1=early.vorn", "--save-state early.vorn at 0.1 s"},
        {"--seconds 1 --trace early.vcd --trace-to 0.3", "--trace-to 0.3 s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = vorn(std::string("run --headless --no-demo --load-state mid.vorn ") +
                              c.args + " --wav early.wav");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("mid.vorn's time, 0.4 s"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "the board ran";
        for (const char *file : {"early.png", "early.vorn", "early.vcd", "vorn-out/early.wav"})
            EXPECT_FALSE(fs::exists(dir.path() / file)) << file;
    }
    const Result ok = vorn("run --headless --no-demo -q --load-state mid.vorn --seconds 0.6 "
                           "--screenshot 0.4=at.png --screenshot 0.5=later.png");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(fs::exists(dir.path() / "vorn-out" / "at.png"));
    EXPECT_TRUE(fs::exists(dir.path() / "vorn-out" / "later.png"));
}

TEST_F(SnapshotCliTest, SaveEveryRemovesTheTemporaryFilesOfAKilledRunAndNoOtherFile) {
    fs::create_directory(dir.path() / "snaps");
    // What a run killed while saving leaves: its own names, with the temporary suffix.
    const std::string stale[] = {every_snapshot_name(1.0) + ".partial",
                                 every_snapshot_name(3599.75) + ".partial"};
    // The user's files beside them, some named much alike; the first sorts before any
    // snapshot, where the keep rule removes the oldest.
    const std::string theirs[] = {
        "at-0-mine.vorn",  "at-mine.vorn.partial",           "notes.partial",
        "my.vorn.partial", "at-000001.000.vorn.partial.txt", "at-000001.00.vorn.partial"};
    for (const std::string &name : stale)
        write("snaps/" + name, "half a snapshot");
    for (const std::string &name : theirs)
        write("snaps/" + name, "the user's own");
    ASSERT_EQ(vorn("run --headless --no-demo -q --seconds 2.4 --save-every 0.2 snaps").status, 0);
    for (const std::string &name : stale)
        EXPECT_FALSE(fs::exists(dir.path() / "snaps" / name)) << name;
    for (const std::string &name : theirs)
        EXPECT_EQ(file_text(dir.path() / "snaps" / name), "the user's own") << name;
    // The newest ten of the run's own, all whole.
    int kept = 0;
    for (const auto &entry : fs::directory_iterator(dir.path() / "snaps")) {
        const std::string name = entry.path().filename().string();
        if (std::find(std::begin(theirs), std::end(theirs), name) != std::end(theirs))
            continue;
        EXPECT_TRUE(name.ends_with(".vorn")) << name;
        ++kept;
    }
    EXPECT_EQ(kept, int(kKeptSnapshots));
}

TEST_F(SnapshotCliTest, AScenarioSaveStepIsLoadedToTheSameScreen) {
    const std::string scenario = R"(name = "a save half-way"
[[step]]
after = "Datos globales"
wait = 0.2
save = "mid.vorn"
[[step]]
wait = 1.3
screenshot = "start.png"
scale = 1
)";
    write("s.toml", scenario);
    ASSERT_EQ(vorn("run --headless -q --scenario s.toml --out first").status, 0);
    ASSERT_TRUE(fs::exists(dir.path() / "first/mid.vorn"));
    // The same scenario goes on from its save step, so only the wait of 1.3 s and the screenshot
    // are left to do.
    const Result again =
        vorn("run --headless -q --scenario s.toml --out second --load-state first/mid.vorn");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(fs::exists(dir.path() / "second/mid.vorn")) << "the save step was behind";
    const std::string want = file_text(dir.path() / "first/start.png");
    // Two empty texts would compare equal, so the first screenshot must hold something.
    EXPECT_FALSE(want.empty());
    // Compared inside EXPECT_TRUE, so a mismatch does not print two PNG files.
    EXPECT_TRUE(file_text(dir.path() / "second/start.png") == want);

    // Another scenario cannot go on from that place.
    write("other.toml", "name = \"another\"\n[[step]]\nwait = 1\n");
    const Result other =
        vorn("run --headless -q --scenario other.toml --load-state first/mid.vorn");
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(one_line(other.err)) << other.err;
    EXPECT_NE(other.err.find("taken in a run of the scenario \"a save half-way\""),
              std::string::npos)
        << other.err;
}

// Every file and directory under `root` with its bytes ("" for a directory), but the
// streams run_in keeps.
std::map<std::string, std::string> tree_of(const fs::path &root) {
    std::map<std::string, std::string> tree;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (name == "out.txt" || name == "err.txt")
            continue;
        tree[name] = entry.is_directory() ? "" : file_text(entry.path());
    }
    return tree;
}

// The names that are not the same in both, made, changed or gone.
std::string tree_changes(const std::map<std::string, std::string> &before,
                         const std::map<std::string, std::string> &after) {
    std::string names;
    for (const auto &[name, bytes] : before)
        if (!after.contains(name) || after.at(name) != bytes)
            names += " " + name;
    for (const auto &[name, bytes] : after)
        if (!before.contains(name))
            names += " " + name;
    return names;
}

TEST_F(SnapshotCliTest, ARefusedLoadLeavesTheFilesOfEarlierRunsAsTheyWere) {
    // A run with a capture, a trace, screenshots and snapshots, one of them with the codec's
    // input from a file that is then gone.
    const std::string trace = " --trace o/t.vcd --trace-signals leds,seg";
    fs::create_directory(dir.path() / "o");
    ASSERT_EQ(vorn("run --headless -q --seconds 3 --out o --save-state 2=s2.vorn" + trace).status,
              0);
    fs::copy_file(dir.path() / "o/vorn.wav", dir.path() / "in.wav");
    ASSERT_EQ(vorn("run --headless -q --no-demo --seconds 0.3 --input in.wav --out i "
                   "--save-state with-input.vorn")
                  .status,
              0);
    fs::remove(dir.path() / "in.wav");
    const std::string good = file_text(dir.path() / "s2.vorn");
    ASSERT_GT(good.size(), 64u);
    std::string damaged = good;
    damaged[good.size() - 40] ^= 0xFF; // inside the compressed state
    write("damaged.vorn", damaged);
    write("cut.vorn", good.substr(0, good.size() / 2));
    write("other.toml", "name = \"another\"\n[[step]]\nwait = 1\n");
    ASSERT_FALSE(file_text(dir.path() / "o/vorn.wav").empty());
    ASSERT_FALSE(file_text(dir.path() / "o/t.vcd").empty());
    const std::map<std::string, std::string> before = tree_of(dir.path());

    struct Case {
        const char *args;
        const char *says;
    };
    const Case cases[] = {
        {"--scenario other.toml --load-state s2.vorn", "taken in a run of the scenario"},
        {"--load-state damaged.vorn", "corrupt snapshot"},
        {"--load-state cut.vorn", "truncated snapshot"},
        {"--unaligned warn --load-state s2.vorn", "a board configured otherwise"},
        {"--no-demo --load-state with-input.vorn", "in.wav"},
    };
    for (const Case &c : cases) {
        const Result r = vorn(std::string("run --headless -q --seconds 4 ") + c.args + trace +
                              " --out fresh --save-state end.vorn --save-every 0.5 snaps "
                              "--screenshot 3.5=late.png");
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_TRUE(one_line(r.err)) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(tree_changes(before, tree_of(dir.path())), "") << c.args;
        // The capture going on in the same WAV file, as a load does when it is taken.
        const Result same =
            vorn(std::string("run --headless -q --seconds 4 --out o ") + c.args + trace);
        EXPECT_EQ(same.status, 1) << c.args;
        EXPECT_EQ(tree_changes(before, tree_of(dir.path())), "") << c.args;
    }
}

TEST_F(SnapshotCliTest, BadSnapshotOptionsAreRefused) {
    struct Case {
        const char *args;
        const char *says;
    };
    // A --save-state without a time saves at the end, so two of them ask for the same moment. With
    // a time, 5 lies past the 1 s run and 4000 past the allowed range. The bare --save-every 1
    // lacks its directory, and only the option's name is looked for.
    const Case cases[] = {
        {"--seconds 1 --save-state 5=late.vorn", "after the run's end"},
        {"--save-state a.vorn --save-state b.vorn", "one snapshot at the end"},
        {"--save-state 4000=x.vorn", "T must be 0..3600"},
        {"--save-every 0 snaps", "S must be 0.01..3600"},
        {"--save-every 1", "--save-every"},
        {"--load-state missing.vorn", "missing.vorn: no such file"},
        {"--save-state nodir/x.vorn", "no directory nodir"},
    };
    for (const Case &c : cases) {
        const Result r = vorn(std::string("run --headless --no-demo -q ") + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_TRUE(one_line(r.err)) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
}

} // namespace
} // namespace vorn
