// Scenarios played on the real firmware from power-up: the opening screens passed, a track
// armed and seen in the screenshot taken at its time, a capture of the interval asked for,
// steps that wait on console lines (and fail when none comes), and the ways a run ends.
#include <gtest/gtest.h>

#include <png.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/audio/wav_sink.h"
#include "board/bring_up.h"
#include "support/files.h"
#include "support/plain_image.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/scenario/scenario_runner.h"
#include "tools/vorn/session.h"

namespace vorn {
namespace {

constexpr unsigned kWidth = 320, kHeight = 240;
constexpr uint8_t kBlack = 15;
// Where the performance screen draws each track's mark, 16 x 32 pixels.
constexpr uint16_t kCellX[16] = {32, 112, 192, 272, 32, 112, 192, 272,
                                 32, 112, 192, 272, 32, 112, 192, 272};
constexpr uint16_t kCellY[16] = {16,  16,  16,  16,  76,  76,  76,  76,
                                 136, 136, 136, 136, 196, 196, 196, 196};

// A file written during the run, with the emulated time and the panel then.
struct Written {
    double at;
    std::string path;
    std::vector<uint8_t> levels;
};

// One session on the real image, a scenario played on it by a runner in a run loop.
struct Rig {
    explicit Rig(const std::string &name)
        : dir("vorn-scenario-runner-" + name), out(dir.path().string()), session(options(out)) {}
    static SessionOptions options(const std::string &out) {
        SessionOptions o;
        o.out = out;
        o.echo_console = false;
        return o;
    }

    RunLoop::End play(const std::string &text, std::optional<double> length = {}) {
        scenario = parse_scenario(text, "t.toml");
        runner = std::make_unique<ScenarioRunner>(scenario, session);
        if (length)
            runner->set_length(*length);
        runner->on_warning = [this](const std::string &w) { warnings.push_back(w); };
        runner->on_note = on_note;
        RunLoop loop(session.board());
        loop.end = 30; // a runner that never finishes fails the test, not the suite
        loop.before_slice = [&] {
            const double next = runner->before_slice();
            while (written.size() < session.written().size())
                written.push_back({board().seconds(), session.written()[written.size()],
                                   board().panel().levels()});
            if (each_slice)
                each_slice();
            return next;
        };
        loop.stop_requested = [&] { return runner->finished(); };
        return loop.run();
    }

    Board &board() { return session.board().parts(); }
    // When the n-th console line containing the text ended.
    double line_end(const std::string &text, unsigned n = 0) {
        for (const ConsoleLine &line : board().console().lines())
            if (line.text.find(text) != std::string::npos && n-- == 0)
                return board().clock().seconds_at(line.cycle);
        ADD_FAILURE() << "no line " << text;
        return -1;
    }

    testing::TestDirectory dir; // goes last, after what wrote in it
    std::string out;
    Session session;
    Scenario scenario;
    std::unique_ptr<ScenarioRunner> runner;
    std::vector<Written> written;
    std::vector<std::string> warnings;
    std::function<void()> each_slice; // after the runner's turn between two slices
    std::function<void(const std::string &)> on_note;
};

// Black pixels in each track's mark box.
std::vector<unsigned> marks(const std::vector<uint8_t> &levels) {
    std::vector<unsigned> count(16);
    for (unsigned k = 0; k < 16; ++k)
        for (unsigned y = kCellY[k]; y < kCellY[k] + 32u; ++y)
            for (unsigned x = kCellX[k]; x < kCellX[k] + 16u; ++x)
                count[k] += levels[y * kWidth + x] == kBlack;
    return count;
}

std::vector<uint8_t> png_grey(const std::string &path, unsigned &width, unsigned &height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    width = image.width;
    height = image.height;
    return pixels;
}

int64_t wav_frame_count(const std::string &path) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return -1;
    sf_close(f);
    return info.samplerate == 15625 ? info.frames : -2;
}

TEST(ScenarioRunnerTest, PassesTheOpeningScreensArmsATrackAndTakesItsPictureAndSound) {
    Rig rig("arm");
    const RunLoop::End end = rig.play(R"(name = "arm the kick"
[[step]]
after = "Datos globales"
wait = 1.2
[[step]]
wait = 0.3
tap = 0
[[step]]
wait = 0.5
tap = 0
[[step]]
wait = 0.5
tap = "C"
[[step]]
wait = 0.5
screenshot = "armed.png"
[[step]]
capture = "start"
file = "sub/beat.wav"
[[step]]
wait = 1.0
capture = "stop"
[[step]]
wait = 0.25
stop = true
[[step]]
wait = 1
screenshot = "never.png"
)");
    EXPECT_EQ(end, RunLoop::End::Stopped);
    EXPECT_EQ(rig.runner->error(), "");
    EXPECT_FALSE(rig.board().fault().has_value());
    const double shot_at = rig.line_end("Datos globales") + 1.2 + 0.3 + 0.5 + 0.5 + 0.5;

    ASSERT_EQ(rig.written.size(), 2u);
    const Written &shot = rig.written[0];
    EXPECT_EQ(shot.path, rig.out + "/armed.png");
    EXPECT_NEAR(shot.at, shot_at, 1e-5);
    const std::vector<unsigned> m = marks(shot.levels);
    for (unsigned k = 0; k < 16; ++k)
        if (k == 12)
            EXPECT_GT(m[k], 40u) << "track C's mark";
        else
            EXPECT_EQ(m[k], 0u) << "track " << k;
    EXPECT_EQ(
        rig.board().memory().read8(bring_up::track_address(rig.board(), 12) + contract::kTrackOn),
        1u);
    // The file shows that panel, two pixels a pixel: ink where the panel is black.
    unsigned width = 0, height = 0;
    const std::vector<uint8_t> grey = png_grey(shot.path, width, height);
    ASSERT_EQ(width, 2 * kWidth);
    ASSERT_EQ(height, 2 * kHeight);
    size_t differing = 0;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x)
            differing +=
                (grey[2 * y * width + 2 * x] < 128) != (shot.levels[y * kWidth + x] == kBlack);
    EXPECT_EQ(differing, 0u);

    // One second of sound, captured from the screenshot's time to the stop's.
    const Written &wav = rig.written[1];
    EXPECT_EQ(wav.path, rig.out + "/sub/beat.wav");
    EXPECT_NEAR(wav.at, shot_at + 1.0, 1e-5);
    EXPECT_NEAR(double(wav_frame_count(wav.path)), 15625.0, 2.0);
    EXPECT_EQ(int64_t(rig.session.captured_frames()), wav_frame_count(wav.path));

    // The stop ends the run at its time; the step after it is not done.
    EXPECT_NEAR(rig.board().seconds(), shot_at + 1.25, 1e-5);
    EXPECT_FALSE(std::filesystem::exists(rig.out + "/never.png"));
    EXPECT_EQ(rig.runner->steps_done(), 8u);
    EXPECT_EQ(rig.runner->step_count(), 9u);
}

TEST(ScenarioRunnerTest, PressesAndReleasesHappenAtTheirTimes) {
    Rig rig("timing");
    rig.scenario = parse_scenario(R"(name = "timing"
[[step]]
at = 0.3
press = 5
[[step]]
wait = 0.2
release = 5
[[step]]
at = 0.6
tap = "left"
hold = 0.1
)",
                                  "t.toml");
    ScenarioRunner runner(rig.scenario, rig.session);
    Board &board = rig.board();
    runner.before_slice(); // every step is known ahead: all scheduled now
    EXPECT_EQ(runner.steps_done(), 3u);
    struct Probe {
        double at;
        bool key5, left;
    };
    const Probe probes[] = {{0.2999, false, false}, {0.3001, true, false},  {0.4999, true, false},
                            {0.5001, false, false}, {0.5999, false, false}, {0.6001, false, true},
                            {0.6999, false, true},  {0.7001, false, false}};
    for (const Probe &p : probes) {
        board.run_for(p.at - board.seconds());
        EXPECT_EQ(board.keypad().down(5), p.key5) << p.at;
        EXPECT_EQ(board.buttons().down(Pushbuttons::Button::Left), p.left) << p.at;
    }
}

TEST(ScenarioRunnerTest, AnAfterWaitsForALineAfterThePreviousStepAndALateAtIsDoneThen) {
    Rig rig("after");
    // The banner ends each of its two address ranges with a "Dir. de fin" line.
    const RunLoop::End end = rig.play(R"(name = "two lines"
[[step]]
after = "Dir. de fin"
[[step]]
after = "Dir. de fin"
wait = 0.002
[[step]]
at = 0.01
screenshot = "late.png"
[[step]]
wait = 0.1
stop = true
)");
    EXPECT_EQ(end, RunLoop::End::Stopped);
    const double second = rig.line_end("Dir. de fin", 1);
    ASSERT_GT(second, rig.line_end("Dir. de fin", 0) + 0.001);
    ASSERT_EQ(rig.written.size(), 1u);
    EXPECT_NEAR(rig.written[0].at, second + 0.002, 1e-5);
    ASSERT_EQ(rig.warnings.size(), 1u);
    EXPECT_EQ(rig.warnings[0].rfind("t.toml:7: at 0.010 s had passed", 0), 0u) << rig.warnings[0];
    EXPECT_NEAR(rig.board().seconds(), second + 0.102, 1e-5);
}

TEST(ScenarioRunnerTest, TypedTextReachesTheConsolesReceiverAtItsTime) {
    Rig rig("type");
    std::vector<std::pair<double, size_t>> pending; // bytes on their way to UART0, by time
    rig.each_slice = [&] {
        pending.emplace_back(rig.board().seconds(), rig.board().uart0().input_pending());
    };
    rig.play("name = \"t\"\n[[step]]\nat = 0.25\ntype = \"ab\\r\"\n[[step]]\nwait = 0.05\nstop = "
             "true\n");
    ASSERT_FALSE(pending.empty());
    bool typed = false;
    for (const auto &[at, bytes] : pending) {
        if (at < 0.25 - 1e-6)
            EXPECT_EQ(bytes, 0u) << at;
        else if (std::abs(at - 0.25) < 1e-5)
            typed = bytes == 3;
    }
    EXPECT_TRUE(typed) << "three bytes given to the receiver at 0.25 s";
}

// A step at a cycle is done where the run first stops on or after it (the block under way
// ends there), between two slices: a press at once (not scheduled), the stop where it says;
// one whose cycle had passed when its turn came is done then, with a warning.
TEST(ScenarioRunnerTest, StepsAtCyclesAreDoneWhenTheRunStopsOnTheirCycle) {
    Rig rig("cycles");
    std::vector<std::pair<uint64_t, bool>> seen; // between slices: the cycle, key 5 down
    rig.each_slice = [&] {
        seen.emplace_back(rig.board().scheduler().now(), rig.board().keypad().down(5));
    };
    EXPECT_EQ(rig.play("name = \"c\"\n"
                       "[[step]]\ncycle = 64000000\npress = 5\n"
                       "[[step]]\ncycle = 64003200\nrelease = 5\n"
                       "[[step]]\nat = 1.2\nscreenshot = \"late.png\"\n"
                       "[[step]]\ncycle = 70400000\n" // 1.1 s, passed by then
                       "[[step]]\ncycle = 76800077\nstop = true\n"),
              RunLoop::End::Stopped);
    constexpr uint64_t kBlock = 64; // cycles: more than the longest block here takes
    EXPECT_GE(rig.board().scheduler().now(), 76800077u);
    EXPECT_LT(rig.board().scheduler().now(), 76800077u + kBlock) << "the stop at its cycle";
    std::vector<std::pair<uint64_t, bool>> changes;
    bool down = false;
    for (const auto &[cycle, key] : seen)
        if (key != down) {
            changes.emplace_back(cycle, key);
            down = key;
        }
    ASSERT_EQ(changes.size(), 2u);
    const uint64_t at[] = {64000000, 64003200};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(changes[i].second, i == 0);
        EXPECT_GE(changes[i].first, at[i]);
        EXPECT_LT(changes[i].first, at[i] + kBlock);
    }
    // Nothing stopped between the cycle and where the change was seen: it came there.
    for (const auto &[cycle, key] : seen)
        EXPECT_FALSE(cycle >= at[0] && cycle < changes[0].first) << cycle;
    ASSERT_EQ(rig.warnings.size(), 1u);
    EXPECT_EQ(rig.warnings[0].rfind("t.toml:11: cycle 70400000 had passed", 0), 0u)
        << rig.warnings[0];
}

TEST(ScenarioRunnerTest, AnAfterWithoutItsLineFailsTheRunAtItsTimeout) {
    Rig rig("timeout");
    const RunLoop::End end = rig.play(R"(name = "never"
[[step]]
wait = 0.1
[[step]]
after = "no such line"
timeout = 0.4
tap = 1
)");
    EXPECT_EQ(end, RunLoop::End::Stopped);
    EXPECT_EQ(
        rig.runner->error(),
        "t.toml:4: no console line with \"no such line\" within 0.400 s of the step before it");
    EXPECT_NEAR(rig.board().seconds(), 0.5, 1e-5);
    EXPECT_EQ(rig.board().input().pending(), 0u) << "the tap is not scheduled";
    EXPECT_TRUE(rig.runner->finished());
}

TEST(ScenarioRunnerTest, TheRunEndsAtItsLengthOrATailAfterTheLastStep) {
    struct Case {
        const char *name;
        const char *text;
        std::optional<double> length; // as --seconds gives it
        double ends_at;
        size_t steps_done;
    };
    const Case cases[] = {
        {"length",
         "name = \"l\"\nlength = 0.4\n[[step]]\nat = 0.6\nscreenshot = \"a.png\"\n",
         {},
         0.4,
         0},
        {"tail", "name = \"t\"\n[[step]]\nwait = 0.25\n", {}, 0.25 + Scenario::kDefaultTail, 1},
        {"override", "name = \"o\"\nlength = 5\n[[step]]\nwait = 0.1\n", 0.3, 0.3, 1},
        {"empty", "name = \"e\"\n", {}, Scenario::kDefaultTail, 0},
        // --seconds is the run's end past a stop too, and no step after the stop is done.
        {"past_stop",
         "name = \"p\"\n[[step]]\nat = 0.2\nstop = true\n[[step]]\nat = 0.3\nscreenshot = "
         "\"late.png\"\n",
         0.5, 0.5, 1},
        {"before_stop", "name = \"b\"\n[[step]]\nat = 0.4\nstop = true\n", 0.2, 0.2, 0},
        {"stop", "name = \"s\"\n[[step]]\nat = 0.2\nstop = true\n", {}, 0.2, 1},
    };
    for (const Case &c : cases) {
        Rig rig(c.name);
        std::vector<std::string> notes;
        rig.on_note = [&](const std::string &line) { notes.push_back(line); };
        EXPECT_EQ(rig.play(c.text, c.length), RunLoop::End::Stopped) << c.name;
        // One line when a stop is passed for --seconds.
        const bool passed = std::string(c.name) == "past_stop";
        ASSERT_EQ(notes.size(), passed ? 1u : 0u) << c.name;
        if (passed)
            EXPECT_EQ(notes[0], "t.toml:2: the scenario stops at 0.200 s; the run goes on to "
                                "0.500 s for --seconds");
        EXPECT_NEAR(rig.board().seconds(), c.ends_at, 1e-5) << c.name;
        EXPECT_EQ(rig.runner->steps_done(), c.steps_done) << c.name;
        EXPECT_TRUE(rig.written.empty()) << c.name;
        EXPECT_EQ(rig.runner->error(), "") << c.name;
    }
}

} // namespace
} // namespace vorn

namespace vorn {
namespace {

// The codec's input follows the input steps: a tone, then silence, then a file of one value.
TEST(ScenarioRunnerTest, TheCodecsInputFollowsTheInputSteps) {
    Rig rig("input");
    std::filesystem::create_directories(rig.out);
    const std::string wav = rig.out + "/level.wav";
    {
        WavSink sink(wav, kCodecFrameRate);
        for (int i = 0; i < 4000; ++i)
            sink.write(1000, -1000);
    }
    std::vector<std::pair<double, std::pair<int16_t, int16_t>>> heard;
    rig.each_slice = [&] {
        heard.push_back({rig.board().seconds(), rig.board().codec().frame_in()});
    };
    // After the start-up has powered the ADC.
    rig.play("name = \"t\"\n"
             "[[step]]\nat = 2.0\ninput = \"tone\"\nhz = 1000\n"
             "[[step]]\nat = 2.5\ninput = \"silence\"\n"
             "[[step]]\nat = 3.0\ninput = \"file\"\nfile = \"" +
             wav + "\"\n[[step]]\nat = 3.5\nstop = true\n");
    ASSERT_TRUE(rig.runner->error().empty()) << rig.runner->error();
    unsigned tone = 0, quiet = 0, file = 0, before = 0;
    for (const auto &[at, frame] : heard) {
        if (at < 2.0 - 1e-6)
            before += frame.first == 0 && frame.second == 0;
        else if (at > 2.0 + 1e-6 && at < 2.5 - 1e-6)
            tone += frame.first != 0 && frame.first == frame.second;
        else if (at > 2.5 + 1e-6 && at < 3.0 - 1e-6)
            quiet += frame.first == 0 && frame.second == 0;
        else if (at > 3.0 + 1e-6 && at < 3.5 - 1e-6)
            file += std::abs(frame.first - 1000) <= 2 && std::abs(frame.second + 1000) <= 2;
    }
    // Slices of 10 ms: about 50 in each half second, a few of the tone's on its zeros.
    EXPECT_GT(before, 150u);
    EXPECT_GT(tone, 40u);
    EXPECT_GT(quiet, 45u);
    EXPECT_GT(file, 45u);
}

// A session on a program that idles, its files in `dir`.
SessionOptions idle_program_session(const std::filesystem::path &dir) {
    SessionOptions options;
    options.image = testing::write_plain_image(dir / "plain.elf").string();
    options.out = dir.string();
    options.echo_console = false;
    return options;
}

// Plays the scenario to its end, the runner's turn between slices as vorn run has it.
void play_to_end(const Scenario &scenario, Session &session, double end) {
    ScenarioRunner runner(scenario, session);
    RunLoop loop(session.board());
    loop.end = end; // past the steps: a runner that never ends fails the test
    loop.before_slice = [&] { return runner.before_slice(); };
    loop.stop_requested = [&] { return runner.finished(); };
    loop.run();
    EXPECT_EQ(runner.error(), "");
    EXPECT_EQ(runner.steps_done(), scenario.steps.size());
}

// What a scenario of `steps` steps cost the board's input schedule: presses and releases of
// key 1 in turn, a tenth of a millisecond apart.
struct ManyStepsRun {
    uint64_t swept;
    bool key_down;
};
ManyStepsRun run_many_steps(size_t steps) {
    const testing::TestDirectory dir("vorn-scenario-many-steps");
    Session session(idle_program_session(dir.path()));
    std::string text = "name = \"many steps\"\n";
    for (size_t i = 0; i < steps; ++i)
        text += i % 2 ? "[[step]]\nwait = 0.0001\nrelease = 1\n"
                      : "[[step]]\nwait = 0.0001\npress = 1\n";
    play_to_end(parse_scenario(text, "many.toml"), session, double(steps) * 0.0001 + 1);
    return {session.board().parts().input().actions_swept(),
            session.board().parts().keypad().down(1)};
}

// Each step costs the same however many follow it: a scenario ten times as long costs about
// ten times as much, not a hundred.
TEST(ScenarioRunnerTest, ALongScenarioCostsInProportionToItsSteps) {
    constexpr size_t kShort = 10'000, kLong = 100'000;
    const ManyStepsRun shorter = run_many_steps(kShort), longer = run_many_steps(kLong);
    for (const auto &[run, steps] : {std::pair{shorter, kShort}, std::pair{longer, kLong}}) {
        EXPECT_FALSE(run.key_down) << "the last step released it";
        EXPECT_GT(run.swept, steps) << "every action added and done is swept past";
    }
    const double ratio = double(longer.swept) / double(shorter.swept);
    EXPECT_LT(ratio, 1.5 * double(kLong) / double(kShort))
        << shorter.swept << " actions swept for " << kShort << " steps, " << longer.swept << " for "
        << kLong;
}

// More steps than the board's schedule is given at once: those after them are given to it
// later, still ahead of their times, and every press and release lands on its own cycle.
TEST(ScenarioRunnerTest, StepsBeyondThoseScheduledAtOnceLandOnTheirCycles) {
    const testing::TestDirectory dir("vorn-scenario-beyond-ahead");
    Session session(idle_program_session(dir.path()));
    Board &board = session.board().parts();
    std::string text = "name = \"presses\"\n";
    std::vector<double> times;
    for (unsigned i = 0; i < 400; ++i) {
        char at[32];
        std::snprintf(at, sizeof at, "%.4f", 0.0001 * (i + 1));
        times.push_back(std::stod(at));
        text += std::string("[[step]]\nat = ") + at + (i % 2 ? "\nrelease = 1\n" : "\npress = 1\n");
    }
    std::vector<uint64_t> changes;
    board.keypad().contacts.listen([&](uint16_t) { changes.push_back(board.scheduler().now()); });
    play_to_end(parse_scenario(text, "presses.toml"), session, 1.0);
    ASSERT_EQ(changes.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(changes[i], board.clock().cycle_at(times[i])) << "step " << i;
}

} // namespace
} // namespace vorn
