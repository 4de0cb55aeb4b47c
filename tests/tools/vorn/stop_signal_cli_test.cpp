// `vorn run --headless` stopped by SIGINT, SIGTERM or SIGHUP, as a user's Ctrl-C, a service
// manager or a closed terminal stop it: the run ends as its end would, every output written
// (the WAV with every frame so far and its header right, the coverage, the end's snapshot,
// the trace up to the stop), one line saying so, and the shell's status for the signal. The
// child is signalled once its trace has reached the disk, which it does within the first
// emulated second however slow the traced lines are, and its WAV holds a block of sound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/lcov_tracefile.h"
#include "support/vorn_child.h"
#include "support/wav_layout.h"
#include "support/xvfb_test.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kCodecRate = 15625; // frames a second: 64 MHz / 16 / 256

// A `vorn run` child in `dir`, its stdout and stderr in files there.
class SignalledRun {
  public:
    SignalledRun(const fs::path &dir, std::vector<std::string> args) : dir_(dir) {
        args.insert(args.begin(), {VORN_CLI, "run", "--out", dir.string()});
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()); // outputs named as given
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(testing::spawn_vorn(pid_, args, actions), 0);
    }
    ~SignalledRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Waits for `ready` to hold while the child runs; false if it ended first or within the
    // (generous: a hang, not a race) time it did not.
    bool wait_for(const std::function<bool()> &ready) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            if (ready())
                return true;
            if (::waitpid(pid_, &raw_, WNOHANG) == pid_) {
                reaped_ = true;
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    void signal(int number) { ::kill(pid_, number); }

    // Its exit status, or 1000 + the signal that killed it.
    int status() {
        if (!reaped_) {
            ::waitpid(pid_, &raw_, 0);
            reaped_ = true;
        }
        return WIFEXITED(raw_) ? WEXITSTATUS(raw_) : 1000 + WTERMSIG(raw_);
    }

    std::string errors() const { return testing::file_text(dir_ / "stderr"); }

  private:
    fs::path dir_;
    pid_t pid_ = -1;
    int raw_ = 0;
    bool reaped_ = false;
};

// The LEDs, the display and the L3 bus change a few times a second at most: their dump
// reaches lines.vcd only if it is flushed as the run goes. A sound.wav of more than one
// block of frames is past the codec's start.
bool traced_and_sounding(const fs::path &dir) {
    constexpr uint64_t kBlockBytes = 4096 * 4;
    std::error_code error;
    return testing::file_text(dir / "lines.vcd").find("$enddefinitions") != std::string::npos &&
           fs::file_size(dir / "sound.wav", error) > 44 + kBlockBytes;
}

struct StopSignal {
    const char *name;
    int number;
};

class StopSignalCliTest : public ::testing::TestWithParam<StopSignal> {
  protected:
    const testing::TestDirectory scratch{"vorn-stop-signal"};
    const fs::path dir = scratch.path();
};

TEST_P(StopSignalCliTest, EndsTheRunWithEveryOutputWritten) {
    const StopSignal &sig = GetParam();
    // The frames a run holds at 2 s: from the codec's start on they come at its rate, so the
    // signalled run's, stopped anywhere after that start, are these and 15625 a second more
    // (or fewer) for each emulated second after (or before) 2 s.
    constexpr double kReferenceSeconds = 2.0;
    const testing::CommandResult reference = testing::run_in(
        dir, "'" VORN_CLI "' run --headless --no-demo -q --out . --seconds 2 --wav ref.wav");
    ASSERT_EQ(reference.status, 0) << reference.err;
    const testing::WavLayout before = testing::wav_layout(dir / "ref.wav");
    ASSERT_EQ(before.problem, "");
    ASSERT_GT(before.data_bytes, 0u) << "the codec plays by 2 s";

    SignalledRun run(dir, {"--headless", "-q", "--no-demo", "--seconds", "3600", "--wav",
                           "sound.wav", "--trace", "lines.vcd", "--trace-signals", "leds,seg,l3",
                           "--coverage", "run.info", "--save-state", "end.vorn"});
    ASSERT_TRUE(run.wait_for([&] { return traced_and_sounding(dir); }))
        << "the trace never reached its file while the run went on\n"
        << run.errors();
    run.signal(sig.number);
    EXPECT_EQ(run.status(), 128 + sig.number);

    const std::string errors = run.errors();
    std::smatch line;
    const std::regex stopped("vorn: stopped by " + std::string(sig.name) + " at ([0-9.]+) s\n");
    ASSERT_TRUE(std::regex_match(errors, line, stopped)) << errors;
    const double at = std::stod(line[1]);

    // Every frame up to the stop, with the header saying so. The stop's time is to the
    // millisecond: 16 frames, and one either way for where the codec's frame fell.
    const testing::WavLayout wav = testing::wav_layout(dir / "sound.wav");
    EXPECT_EQ(wav.problem, "");
    const double expected = double(before.data_bytes / 4) + (at - kReferenceSeconds) * kCodecRate;
    EXPECT_NEAR(double(wav.data_bytes / 4), expected, 17.0) << "stopped at " << at << " s";

    const std::string coverage = testing::file_text(dir / "run.info");
    EXPECT_FALSE(testing::parse_lcov(coverage).empty());

    // The trace closes at the stop's time.
    const std::string vcd = testing::file_text(dir / "lines.vcd");
    const size_t last = vcd.rfind('#');
    ASSERT_NE(last, std::string::npos);
    EXPECT_NEAR(std::stod(vcd.substr(last + 1)) * 1e-9, at, 1e-3) << vcd.substr(last);

    // The end's snapshot is whole: a run goes on from it.
    const testing::CommandResult loaded = testing::run_in(
        dir, "'" VORN_CLI "' run --headless --no-demo -q --out loaded --load-state end.vorn "
             "--seconds " +
                 std::to_string(at + 0.1));
    EXPECT_EQ(loaded.status, 0) << loaded.err;
}

const StopSignal kStopSignals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalCliTest, ::testing::ValuesIn(kStopSignals),
                         [](const auto &info) { return std::string(info.param.name); });

// SDL turns SIGINT and SIGTERM into a quit, which would end the window's run as if closed,
// with status 0.
class WindowStopSignalTest : public testing::XvfbTest {};

TEST_F(WindowStopSignalTest, TheWindowEndsAsHeadlessDoes) {
    for (const StopSignal &sig : kStopSignals) {
        SCOPED_TRACE(sig.name);
        const testing::TestDirectory scratch("vorn-window-stop-" + std::string(sig.name));
        const fs::path dir = scratch.path();
        // Not quiet: a run fallen back to headless would say so on stderr.
        SignalledRun run(dir, {"--no-sound", "--wav", "sound.wav", "--trace", "lines.vcd",
                               "--trace-signals", "leds,seg,l3", "--save-state", "end.vorn"});
        ASSERT_TRUE(run.wait_for([&] { return traced_and_sounding(dir); })) << run.errors();
        run.signal(sig.number);
        EXPECT_EQ(run.status(), 128 + sig.number);
        const std::regex stopped("vorn: stopped by " + std::string(sig.name) + " at [0-9.]+ s\n");
        EXPECT_TRUE(std::regex_match(run.errors(), stopped)) << run.errors();
        EXPECT_EQ(testing::wav_layout(dir / "sound.wav").problem, "");
        EXPECT_TRUE(fs::exists(dir / "end.vorn"));
    }
}

} // namespace
} // namespace vorn
