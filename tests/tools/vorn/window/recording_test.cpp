// A session played in the window on an X server of the test's own (Xvfb) and recorded: keys
// and a pushbutton through SDL's key and mouse events, a line typed on a terminal (a pty), a
// microphone (SDL's disk driver reading a known signal) as the codec's input. The scenario
// holds each action at the cycle the board saw it and the frames the codec took; played
// headless it gives the window's WAV capture byte for byte.
#include <gtest/gtest.h>

#include <pty.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/sdl_events.h"
#include "support/session_options.h"
#include "support/xvfb_test.h"
#include "tools/vorn/headless.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/scenario/session_recorder.h"
#include "tools/vorn/window/window_front_end.h"

namespace vorn::testing {
namespace {

using window::WindowFrontEnd;
using StereoFrame = std::pair<int16_t, int16_t>;

// The microphone's signal: frame i is (1000 + i % 20000, -1000 - i / 20000), never silence,
// so that each frame the codec took says which of the file's frames it was.
constexpr unsigned kMicFrames = 15625 * 20;
StereoFrame mic_frame(unsigned i) {
    return {int16_t(1000 + i % 20000), int16_t(-1000 - int(i / 20000))};
}
unsigned mic_index(const StereoFrame &f) {
    return unsigned(-1000 - f.second) * 20000 + unsigned(f.first - 1000);
}

std::vector<StereoFrame> wav_frames(const std::string &path) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f || info.channels != 2 || info.samplerate != 15625) {
        if (f)
            sf_close(f);
        return {};
    }
    std::vector<int16_t> samples(size_t(info.frames) * 2);
    const sf_count_t got = sf_readf_short(f, samples.data(), info.frames);
    sf_close(f);
    std::vector<StereoFrame> frames;
    for (sf_count_t i = 0; i < got; ++i)
        frames.emplace_back(samples[size_t(i) * 2], samples[size_t(i) * 2 + 1]);
    return frames;
}

// A control's state as the test last saw it, and each change with the cycle it was seen at.
struct Seen {
    uint64_t cycle;
    ScenarioInput input;
    bool down;
};

class RecordingTest : public XvfbTest {
  protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (!ready())
            return;
        dir_ = std::make_unique<TestDirectory>("vorn-recording");
        out_ = dir_->path();
        // The microphone: SDL's disk driver reads the raw frames of this file, at the real rate.
        const std::string raw = path("mic.raw");
        std::ofstream mic(raw, std::ios::binary);
        for (unsigned i = 0; i < kMicFrames; ++i) {
            const StereoFrame f = mic_frame(i);
            const int16_t pair[2] = {f.first, f.second};
            mic.write(reinterpret_cast<const char *>(pair), sizeof pair);
        }
        mic.close();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILEIN", raw.c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    }
    void TearDown() override {
        unsetenv("SDL_DISKAUDIOFILEIN");
        unsetenv("SDL_DISKAUDIOFILE");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    SessionOptions session_options() const { return built_session(out_.string()); }
    std::string path(const std::string &name) const { return (out_ / name).string(); }

    std::unique_ptr<TestDirectory> dir_;
    std::filesystem::path out_;
};

// Each control's changes, seen between slices (where the window applies what it is given).
class ControlWatch {
  public:
    void look(Board &board) {
        const uint64_t now = board.scheduler().now();
        for (unsigned k = 0; k < 16; ++k)
            note(now, {ScenarioInput::Kind::Key, k}, board.keypad().down(k), keys_[k]);
        note(now, {ScenarioInput::Kind::LeftButton, 0},
             board.buttons().down(Pushbuttons::Button::Left), buttons_[0]);
        note(now, {ScenarioInput::Kind::RightButton, 0},
             board.buttons().down(Pushbuttons::Button::Right), buttons_[1]);
    }
    const std::vector<Seen> &changes() const { return changes_; }

  private:
    void note(uint64_t now, ScenarioInput input, bool down, bool &was) {
        if (down != was)
            changes_.push_back({now, input, down});
        was = down;
    }
    bool keys_[16]{}, buttons_[2]{};
    std::vector<Seen> changes_;
};

TEST_F(RecordingTest, ASessionPlayedInTheWindowReplaysHeadlessToTheSameSound) {
    const std::string scenario_path = path("session.toml");
    ControlWatch watch;
    std::vector<StereoFrame> taken; // what the codec took from the microphone, in order
    uint64_t typed_at = 0;          // the cycle the typed line reached the UART
    size_t typed_bytes = 0;
    uint64_t end_cycle = 0;
    constexpr double kShotAt = 2.0; // seconds from power-up, during the session
    double started = 0;             // the emulated time at the start-up's end
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
        Session session(session_options());
        Board &board = session.board().parts();
        RunOptions options;
        options.session = session_options();
        options.scale = 1;
        options.sound = false; // paced to the wall clock; events are handled between slices
        options.microphone = true;
        options.wav = "window.wav";
        options.window_shots = {{kShotAt, "window.png"}}; // the window stops the run for it
        options.quiet = true;
        WindowFrontEnd front(session, options);
        ASSERT_NE(board.codec().input(), nullptr) << "no microphone from SDL's disk driver";
        front.terminal_fd = slave;
        SessionRecorder recorder(session.board(), scenario_path);
        window::record_into(front, recorder);
        // Outside the recorder: every frame the codec takes, as it takes it.
        const auto recorded_input = board.codec().input();
        board.codec().set_input([&] {
            const StereoFrame f = recorded_input();
            taken.push_back(f);
            return f;
        });

        SDL_Window *w = front.sdl_window();
        const window::BoardLayout &layout = front.view().layout();
        using Action = std::pair<double, std::function<void()>>;
        const std::vector<Action> script = {
            {0.20, [&] { push_key(w, SDL_SCANCODE_0, true); }}, // past the start screen
            {0.35, [&] { push_key(w, SDL_SCANCODE_0, false); }},
            {0.60, [&] { push_mouse(w, layout.keys[3], true); }}, // past the instructions
            {0.70, [&] { push_mouse(w, layout.keys[3], false); }},
            {1.10, [&] { push_key(w, SDL_SCANCODE_C, true); }}, // the kick armed
            {1.20, [&] { push_key(w, SDL_SCANCODE_C, false); }},
            {1.30, [&] { push_key(w, SDL_SCANCODE_D, true); }}, // and the clap
            {1.38, [&] { push_key(w, SDL_SCANCODE_D, false); }},
            {1.50, [&] { push_mouse(w, layout.buttons[0], true); }}, // paused
            {1.60, [&] { push_mouse(w, layout.buttons[0], false); }},
            {1.70, [&] { ASSERT_EQ(write(master, "hola\n", 5), 5); }},
            {1.80, [&] { push_key(w, SDL_SCANCODE_LEFT, true); }}, // going again
            {1.90, [&] { push_key(w, SDL_SCANCODE_LEFT, false); }},
        };
        size_t next = 0;
        double t0 = -1;
        bool quit_pushed = false;
        front.before_slice = [&] {
            const double now = board.seconds();
            if (t0 < 0)
                started = t0 = now;
            watch.look(board);
            if (typed_at == 0 && board.uart0().input_pending() > 0) {
                typed_at = board.scheduler().now();
                typed_bytes = board.uart0().input_pending();
            }
            while (next < script.size() && now >= t0 + script[next].first - 1e-9)
                script[next++].second();
            // Ended by the user's Escape once all is done and the line has been typed, however
            // long the terminal took to pass it on.
            if (next == script.size() && typed_at != 0 && now >= t0 + 2.1 && !quit_pushed) {
                push_key(w, SDL_SCANCODE_ESCAPE, true);
                quit_pushed = true;
            }
            if (now > t0 + 60) { // the line never came: fail rather than hang
                ADD_FAILURE() << "the typed line never reached the board";
                front.request_stop();
            }
            // Never a stop of its own: the run stops only where the window stops it, as in a
            // session with no test around it.
            return RunLoop::kForever;
        };
        ASSERT_EQ(front.run(), 0);
        end_cycle = board.scheduler().now();
        board.codec().set_input(recorded_input);
        recorder.finish();
        EXPECT_EQ(recorder.input_frames(), taken.size());
    }
    close(master);
    close(slave);

    // The microphone's frames, each the file's next or silence (when the capture lagged).
    ASSERT_GT(taken.size(), 15625u) << "the codec took frames for the whole session";
    const std::vector<StereoFrame> kept = wav_frames(path("session.mic.wav"));
    EXPECT_EQ(kept, taken) << "the recorded input is what the codec took";
    size_t heard = 0;
    long last = -1;
    for (const StereoFrame &f : taken) {
        if (f == StereoFrame{0, 0})
            continue;
        const long i = long(mic_index(f));
        ASSERT_EQ(f, mic_frame(unsigned(i)));
        ASSERT_GT(i, last) << "the microphone's frames in order";
        last = i;
        ++heard;
    }
    EXPECT_GT(heard, 1000u) << "the microphone was heard";

    // The scenario: the input from power-up, each change at the cycle it reached the board,
    // the typed line, and the stop at the window's last cycle.
    const Scenario scenario = load_scenario(scenario_path);
    ASSERT_GE(scenario.steps.size(), 3u);
    using Step = ScenarioStep;
    const Step &input = scenario.steps.front();
    EXPECT_EQ(input.timing, Step::Timing::Cycle);
    EXPECT_EQ(input.cycle, 0u);
    EXPECT_EQ(input.action, Step::Action::Input);
    EXPECT_EQ(input.sound.kind, InputSound::Kind::File);
    EXPECT_EQ(input.sound.file, path("session.mic.wav"));
    std::vector<Seen> presses;
    bool typed = false;
    for (size_t i = 1; i + 1 < scenario.steps.size(); ++i) {
        const Step &s = scenario.steps[i];
        ASSERT_EQ(s.timing, Step::Timing::Cycle) << scenario.where(s);
        if (s.action == Step::Action::Type) {
            EXPECT_FALSE(typed) << "one line typed, one step";
            EXPECT_EQ(s.text, "hola\n");
            EXPECT_EQ(s.cycle, typed_at);
            typed = true;
            continue;
        }
        ASSERT_TRUE(s.action == Step::Action::Press || s.action == Step::Action::Release)
            << scenario.where(s);
        presses.push_back({s.cycle, s.input, s.action == Step::Action::Press});
    }
    EXPECT_TRUE(typed);
    EXPECT_TRUE(std::filesystem::exists(path("window.png")));
    EXPECT_EQ(typed_bytes, 5u);
    ASSERT_EQ(presses.size(), 12u) << "six presses and releases: keys 0, 3, C, D, both buttons";
    ASSERT_EQ(watch.changes().size(), presses.size());
    for (size_t i = 0; i < presses.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(presses[i].cycle, watch.changes()[i].cycle);
        EXPECT_EQ(presses[i].input, watch.changes()[i].input);
        EXPECT_EQ(presses[i].down, watch.changes()[i].down);
    }
    const Step &stop = scenario.steps.back();
    EXPECT_EQ(stop.action, Step::Action::Stop);
    EXPECT_EQ(stop.cycle, end_cycle);

    // Replayed headless on a new board: the same sound, byte for byte.
    {
        Session session(session_options());
        RunOptions options;
        options.session = session_options();
        options.headless = true;
        options.wav = "replay.wav";
        options.quiet = true;
        ASSERT_EQ(run_headless(session, options, scenario), 0);
        EXPECT_EQ(session.board().cycle(), end_cycle);
    }
    // And by the command, as a user replays it, with screenshots: stopping the run for them
    // moves nothing.
    std::string command = std::string(VORN_CLI) + " run --headless -q --scenario " + scenario_path +
                          " --out " + out_.string() + " --wav cli.wav";
    constexpr int kShots = 3;
    for (int i = 0; i < kShots; ++i)
        command += " --screenshot " + std::to_string(started + 0.5 + 0.4037 * i) + "=shot" +
                   std::to_string(i) + ".png";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (int i = 0; i < kShots; ++i)
        EXPECT_TRUE(std::filesystem::exists(path("shot" + std::to_string(i) + ".png"))) << i;
    const std::string window_wav = file_text(path("window.wav")),
                      replay_wav = file_text(path("replay.wav"));
    ASSERT_GT(window_wav.size(), 44u + 15625u * 4);
    size_t sounding = 0;
    for (const StereoFrame &f : wav_frames(path("window.wav")))
        sounding += f != StereoFrame{0, 0};
    EXPECT_GT(sounding, 1000u) << "the armed kick and clap are heard";
    EXPECT_TRUE(window_wav == replay_wav) << "the window's capture has " << window_wav.size()
                                          << " bytes, the replay's " << replay_wav.size();
    EXPECT_TRUE(window_wav == file_text(path("cli.wav"))) << "vorn run --headless --scenario";
}

// A scenario is played the same in the window, cut into the window's slices, as headless.
TEST_F(RecordingTest, AScenarioPlaysTheSameInTheWindowAsHeadless) {
    const Scenario scenario = parse_scenario(R"(name = "sliced"
[[step]]
cycle = 0
input = "tone"
hz = 440
[[step]]
cycle = 83200000
tap = "C"
[[step]]
cycle = 99200000
stop = true
)",
                                             "sliced.toml");
    uint64_t ends[2] = {};
    for (const bool headless : {false, true}) {
        Session session(session_options());
        RunOptions options;
        options.session = session_options();
        options.headless = headless;
        options.sound = false;
        options.wav = headless ? "headless.wav" : "window.wav";
        options.quiet = true;
        const int status = headless ? run_headless(session, options, scenario)
                                    : run_window(session, options, &scenario, scenario);
        EXPECT_EQ(status, 0) << headless;
        ends[headless] = session.board().cycle();
    }
    EXPECT_EQ(ends[0], ends[1]);
    EXPECT_GE(ends[0], 99200000u);
    const std::string window_wav = file_text(path("window.wav"));
    ASSERT_GT(window_wav.size(), 44u + 15625u * 2);
    EXPECT_TRUE(window_wav == file_text(path("headless.wav")));
}

// Without a window there is nothing to record: one line, status 1, before the board starts.
TEST_F(RecordingTest, WithoutADisplayARecordingIsRefused) {
    const std::string display = std::getenv("DISPLAY");
    unsetenv("DISPLAY");
    Session session(session_options());
    RunOptions options;
    options.session = session_options();
    options.record = path("never.toml");
    options.wav = "never.wav";
    ::testing::internal::CaptureStderr();
    const int status = run_window(session, options, nullptr, Scenario{});
    const std::string err = ::testing::internal::GetCapturedStderr();
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "vorn: error: --record needs the window: no display (DISPLAY and "
                   "WAYLAND_DISPLAY are unset)\n");
    EXPECT_EQ(session.board().cycle(), 0u) << "the board never ran";
    EXPECT_FALSE(std::filesystem::exists(path("never.toml")));
    EXPECT_FALSE(std::filesystem::exists(path("never.wav")));
}

} // namespace
} // namespace vorn::testing
