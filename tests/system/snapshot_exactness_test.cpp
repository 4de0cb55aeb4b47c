// A snapshot changes nothing: a run from power-up to T2, and a run to T1 saved, then loaded
// into a new session and run on to T2, give the same bytes: the WAV capture, every
// screenshot the second half took, and the console. Each cut point is chosen hard: the tick's
// handler waiting on the IIS FIFO, a recording's capture from a tone, the menu waiting for a
// key, a DMA play with its end-of-transfer interrupt to come, a key held, the tick paused.
// Each row checks that its cut really is where it says, at T1 in the saved run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/assets/asset_loader.h"
#include "board/assets/preset_layout.h"
#include "board/bring_up.h"
#include "board/state/state_stream.h"
#include "support/files.h"
#include "support/host_call.h"
#include "support/sequencer_fixture.h"
#include "support/session_options.h"
#include "tools/vorn/headless.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/scenario/scenario_runner.h"
#include "tools/vorn/scenario/scenario.h"
#include "tools/vorn/session.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

// A user's first seconds with a tone on the codec's input: past the opening screens, a
// track on, key 5 held, a pause, the menu, a recording into track 3.
constexpr const char *kScenario = R"(name = "cut points"
[[step]]
at = 0
input = "tone"
hz = 440
[[step]]
after = "Datos globales"
wait = 1.5
tap = 0
[[step]]
wait = 0.5
tap = 0
[[step]]
wait = 0.3
tap = "C"
[[step]]
wait = 0.3
press = 5
[[step]]
wait = 0.6
release = 5
[[step]]
wait = 0.3
tap = "left"
[[step]]
wait = 1.3
tap = "left"
[[step]]
wait = 2.5
tap = "right"
[[step]]
wait = 1.6
tap = 1
[[step]]
wait = 0.5
tap = 3
)";

// Where the scenario is at a time, found from the board's own events in a first run.
struct Moments {
    double handler_waits; // inside the tick, its sample waiting for room in the FIFO
    double key_held, paused, menu, recording;
};

const Screen &menu_screen() {
    static const Screen menu = bitmap_screen(default_assets(VORN_ASSETS_DIR).screens[1]);
    return menu;
}

bool function_is(Board &board, const char *prefix) {
    const ElfSymbol *f = board.image().function_at(board.cpu().pc());
    return f && f->demangled.rfind(prefix, 0) == 0;
}

struct CutPoint {
    const char *name;
    bool with_scenario;                        // else: the DMA play set up by `prelude`
    double Moments::*moment;                   // T1 from the moments (null: `at`)
    double at;                                 // T1 without a scenario
    std::function<bool(Board &)> holds;        // at T1
    std::function<void(Board &)> prelude = {}; // before the run, with no scenario
};

// iis_init(IIS_DMA) and a looped DMA play of the first preset sample: the channel moves
// frames in the background, its interrupt restarting it at each end.
void start_dma_play(Board &board) {
    call_function(board, "sys_init");
    call_function(board, "iis_init", {1});
    call_function(board, "iis_play", {layout::kSamplesBase, 20000, 1});
}

const CutPoint kCuts[] = {
    {"TickWaitingOnTheFifo", true, &Moments::handler_waits, 0,
     [](Board &b) {
         return (b.cpu().cpsr() & Cpu::kModeMask) == Cpu::kModeIrq &&
                b.iis().tx_count() == SampleFifo::kDepth;
     }},
    {"KeyHeld", true, &Moments::key_held, 0, [](Board &b) { return b.keypad().down(5); }},
    {"Paused", true, &Moments::paused, 0, [](Board &b) { return !b.timers().running(0); }},
    {"MenuWaitingForAKey", true, &Moments::menu, 0,
     [](Board &b) { return b.panel().levels() == menu_screen() && b.timers().running(0); }},
    {"RecordingCapture", true, &Moments::recording, 0,
     [](Board &b) { return function_is(b, "iis_") && !b.timers().running(0); }},
    {"DmaPlayUnderWay", false, nullptr, 0.25,
     [](Board &b) { return b.bdma().active(0) && b.iis().running(); }, start_dma_play},
};

// The parts of two board states that differ, by tag ("" if none).
std::string differing_parts(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    // The parts are a tag, a length, then their bytes.
    const auto parts = [](const std::vector<uint8_t> &s) {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
        for (size_t at = 0; at + 12 <= s.size();) {
            uint64_t length = 0;
            for (int i = 0; i < 8; ++i)
                length |= uint64_t(s[at + 4 + i]) << (8 * i);
            const size_t end = std::min<size_t>(s.size(), at + 12 + length);
            out.push_back({std::string(s.begin() + at, s.begin() + at + 4),
                           std::vector<uint8_t>(s.begin() + at + 12, s.begin() + end)});
            at = end;
        }
        return out;
    };
    const auto pa = parts(a), pb = parts(b);
    std::string differ;
    for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i)
        if (i >= pa.size() || i >= pb.size() || pa[i] != pb[i]) {
            const std::string &tag = i < pa.size() ? pa[i].first : pb[i].first;
            size_t at = 0;
            if (i < pa.size() && i < pb.size())
                while (at < pa[i].second.size() && at < pb[i].second.size() &&
                       pa[i].second[at] == pb[i].second[at])
                    ++at;
            differ += (differ.empty() ? "" : ", ") + tag + " at byte " + std::to_string(at);
        }
    return differ;
}

void PrintTo(const CutPoint &cut, std::ostream *out) {
    *out << cut.name;
}

constexpr double kOnAfterCut = 0.5; // T2 - T1

class SnapshotExactness : public ::testing::TestWithParam<CutPoint> {
  protected:
    SessionOptions session_options(const fs::path &out) const {
        return built_session(out.string());
    }

    RunOptions run_options(double seconds, const fs::path &out) const {
        RunOptions opt;
        opt.session = session_options(out);
        opt.headless = true;
        opt.quiet = true;
        opt.seconds = seconds;
        opt.wav = "capture.wav";
        opt.screenshots = {{seconds - 0.2, "late.png"}, {seconds - 0.01, "end.png"}};
        return opt;
    }

    // One run of the headless front end, as `vorn run` makes it; the console's text and the
    // whole board's state after.
    struct Ending {
        std::string console;
        std::vector<uint8_t> state;
    };
    Ending run(const RunOptions &opt, const CutPoint &cut,
               const std::function<void(Session &)> &check = {}) {
        Session session(opt.session);
        if (cut.prelude && opt.snapshots.load.empty())
            cut.prelude(session.board().parts());
        const Scenario scenario = cut.with_scenario ? parse_scenario(kScenario, "cut-points.toml")
                                                    : parse_scenario("name = \"idle\"\n", "idle");
        EXPECT_EQ(run_headless(session, opt, scenario), 0) << "a run of " << cut.name;
        if (check)
            check(session);
        StateWriter state;
        session.board().parts().save_state(state);
        return {session.board().console_text(), state.take()};
    }

    // When the scenario reaches the row's moment, from the board's state between slices of
    // a first run (stopped there): a little after the change is seen.
    double find_moment(double Moments::*moment, const fs::path &out) {
        Session session(session_options(out));
        Board &board = session.board().parts();
        const Scenario scenario = parse_scenario(kScenario, "cut-points.toml");
        std::optional<double> started;
        Moments seen{}; // 0: not yet
        // The tick entered with the FIFO full and the next frame far off: its sample has to
        // wait for that frame, so 15 us in (past the mixing), it waits.
        double last_frame = 0;
        board.iis().frames.listen([&](const AudioFrame &) { last_frame = board.seconds(); });
        board.execution().interrupt_entries.listen([&](int source) {
            const double now = board.seconds(), next_frame = last_frame + 1.0 / 15625;
            if (started && !seen.handler_waits && source == int(bring_up::kTimer0Source) &&
                board.iis().tx_count() == SampleFifo::kDepth && next_frame - now > 30e-6)
                seen.handler_waits = now + 15e-6;
        });
        bool was_running = false;
        const auto poll = [&] {
            const double now = board.seconds();
            if (!started && board.console().contains("Datos globales"))
                started = now;
            const bool running = board.timers().running(0);
            if (!seen.key_held && board.keypad().down(5))
                seen.key_held = now + 0.1;
            if (seen.key_held && !seen.paused && was_running && !running)
                seen.paused = now + 0.1;
            if (seen.paused && !seen.menu && board.panel().levels() == menu_screen())
                seen.menu = now + 0.3;
            if (seen.menu && !seen.recording && !running && function_is(board, "iis_"))
                seen.recording = now + 0.5;
            was_running = running;
        };
        RunLoop loop(session.board());
        loop.end = 12.0;
        ScenarioRunner runner(scenario, session);
        session.set_input({InputSound::Kind::Silence, 0, ""});
        loop.before_slice = [&] {
            poll();
            return runner.finished() ? RunLoop::kForever : runner.before_slice();
        };
        loop.stop_requested = [&] { return seen.*moment != 0; };
        loop.run();
        EXPECT_NE(seen.*moment, 0)
            << "the scenario did not reach the cut point: the tick " << seen.handler_waits
            << " s, key " << seen.key_held << " s, pause " << seen.paused << " s, menu "
            << seen.menu << " s, recording " << seen.recording << " s";
        return seen.*moment;
    }
};

TEST_P(SnapshotExactness, ARunThroughASnapshotGivesTheSameBytes) {
    const CutPoint &cut = GetParam();
    TestDirectory dir("vorn-snapshot-exact");
    const fs::path straight = dir.path() / "straight", halves = dir.path() / "halves";
    double t1 = cut.at;
    if (cut.moment)
        t1 = find_moment(cut.moment, dir.path() / "probe");
    const double t2 = t1 + kOnAfterCut;
    const std::string snapshot = (dir.path() / "cut.vorn").string();

    const Ending whole = run(run_options(t2, straight), cut);

    RunOptions first = run_options(t2, halves);
    first.snapshots.save = {{t1, snapshot}};
    first.seconds = t1;
    first.screenshots.clear();
    run(first, cut, [&](Session &s) {
        EXPECT_NEAR(s.board().seconds(), t1, 1e-6);
        Board &b = s.board().parts();
        EXPECT_TRUE(cut.holds(b)) << cut.name << " does not hold at " << t1 << " s: the CPU at "
                                  << b.describe(b.cpu().pc()) << ", mode 0x" << std::hex
                                  << (b.cpu().cpsr() & Cpu::kModeMask) << std::dec << ", IIS FIFO "
                                  << b.iis().tx_count();
    });
    ASSERT_TRUE(fs::exists(snapshot));

    RunOptions second = run_options(t2, halves);
    second.snapshots.load = snapshot;
    const Ending continued = run(second, cut);

    EXPECT_EQ(continued.console, whole.console) << "the console";
    // Everything else too: the memories (the recording so far), every block, the queue.
    EXPECT_EQ(differing_parts(continued.state, whole.state), "") << "the board's state at T2";
    for (const char *file : {"capture.wav", "late.png", "end.png"}) {
        const std::string want = file_text(straight / file), got = file_text(halves / file);
        EXPECT_FALSE(want.empty()) << file;
        EXPECT_TRUE(got == want) << file << " differs after the snapshot at " << t1 << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(CutPoints, SnapshotExactness, ::testing::ValuesIn(kCuts),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vorn::testing
