/*
 * Plays a scenario on the board without a window and turns the way the run ended into an exit
 * status. The run loop drives two closures that share the scenario runner, the snapshots and the
 * index into the sorted screenshots: one does the work due between slices and returns the earliest
 * time that something is needed, the other says when to stop. A snapshot is resumed and the
 * screenshots behind it are passed over before the loop starts. After the loop the console, the
 * debugger, the snapshots and the capture are finished in that order, and only then are the
 * summary printed and the status chosen.
 */
#include "tools/vorn/headless.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "tools/vorn/debugging.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/run_summary.h"
#include "tools/vorn/scenario/scenario_runner.h"
#include "tools/vorn/snapshots.h"
#include "tools/vorn/stop_signals.h"
#include "tools/vorn/terminal_input.h"

namespace vorn {

namespace {

// A line on stderr every few seconds of host time, for long runs.
class Progress {
  public:
    static constexpr double kEverySeconds = 5.0;

    // Called between slices, far more often than it prints: the host clock decides, so a slow
    // emulation still reports at the same pace. An end at or beyond kForever is no real end, and
    // only the current time is shown then.
    void tick(double now, const ScenarioRunner &runner) {
        const auto host = Clock::now();
        if (std::chrono::duration<double>(host - last_).count() < kEverySeconds)
            return;
        last_ = host;
        const double end = runner.planned_end();
        if (end < RunLoop::kForever)
            std::fprintf(stderr, "vorn: %.1f/%.1f s, step %zu/%zu\n", now, end, runner.steps_done(),
                         runner.step_count());
        else
            std::fprintf(stderr, "vorn: %.1f s, step %zu/%zu\n", now, runner.steps_done(),
                         runner.step_count());
    }

  private:
    using Clock = std::chrono::steady_clock;
    // Counted from construction, so a run that takes less than five host seconds prints no
    // progress at all.
    Clock::time_point last_ = Clock::now();
};

} // namespace

// Without a cause the parentheses are left out too. The line carries no newline; the caller adds
// it.
std::string fatal_error_line(const FirmwareFatal &fatal) {
    std::string line = "vorn: firmware fatal error: " + fatal.message;
    if (!fatal.cause.empty())
        line += " (" + fatal.cause + ")";
    return line;
}

int run_headless(Session &session, const RunOptions &opt, const Scenario &scenario,
                 const SavedRun *saved) {
    FrontFace &board = session.board();
    const auto warn = [](const std::string &line) {
        std::fprintf(stderr, "vorn: %s\n", line.c_str());
    };
    ScenarioRunner runner(scenario, session);
    // Zero or less means that no length was asked for, and the runner keeps its own end.
    if (opt.seconds > 0)
        runner.set_length(opt.seconds);
    // Warnings are printed even when quiet; notes are not.
    runner.on_warning = warn;
    if (!opt.quiet)
        runner.on_note = warn;
    // The snapshot checked before the capture's file is made or touched.
    std::optional<SavedRun> read;
    // emplace returns a reference to the value inside `read`, so `saved` points into this local.
    // `read` has to stay declared outside the if, or the pointer would dangle.
    if (!saved && !opt.snapshots.load.empty())
        saved = &read.emplace(read_run(opt.snapshots.load, session, &scenario));
    const std::string capture = opt.wav.empty() ? "" : session.output_path(opt.wav);
    if (saved)
        resume_run(*saved, session, &runner, capture, warn);
    else if (!capture.empty())
        session.start_capture(capture);
    TerminalInput terminal;
    RunSnapshots snapshots(opt.snapshots, session, &runner);
    // A save asked for by the scenario includes the runner itself, so the file also holds how far
    // the scenario has come.
    runner.on_save = [&](const std::string &path) { save_run(path, session, &runner); };

    // Before the first instruction: under gdb the CPU waits at power-up.
    Debugging debugging(session, opt);
    std::vector<Screenshot> shots = opt.screenshots;
    // The order lets one index stand for all the shots taken so far and makes shots.back() the
    // latest. Shots with equal times keep the order the options gave them.
    std::stable_sort(shots.begin(), shots.end(),
                     [](const Screenshot &a, const Screenshot &b) { return a.at < b.at; });

    RunLoop loop(board);
    loop.real_time = opt.real_time;
    // The first screenshot still to be taken; it only moves forward. The 1e-9 s of slack below
    // keeps a shot that is due right at the resumed time: at 2.0 s a shot for 2.0 is not before
    // 1.999999999, so it stays and is taken ahead of the first slice.
    size_t next_shot = 0;
    // A run loaded from a snapshot has the screenshots before it behind it.
    while (next_shot < shots.size() && shots[next_shot].at < board.seconds() - 1e-9)
        ++next_shot;
    Progress progress;
    // Times the command line gives past the scenario's end make the run last until them, as
    // --seconds does: said once, when the scenario ends.
    bool stretch_said = opt.quiet || opt.seconds > 0;
    const auto say_stretch = [&] {
        if (stretch_said || !runner.finished() || !runner.error().empty())
            return;
        // Set before looking for outstanding work, so a scenario that ends with nothing left to
        // wait for settles the question as well.
        stretch_said = true;
        char line[160];
        if (next_shot < shots.size())
            std::snprintf(line, sizeof line,
                          "the scenario ended at %.3f s; the run goes on to %.3f s for "
                          "--screenshot %s",
                          board.seconds(), shots.back().at, shots.back().name.c_str());
        else if (snapshots.pending())
            std::snprintf(line, sizeof line,
                          "the scenario ended at %.3f s; the run goes on to %.3f s for "
                          "--save-state",
                          board.seconds(), snapshots.last_time());
        else
            return;
        warn(line);
    };
    // `needs` is worked out last, once the shots due now are taken and the runner and snapshots
    // have had their turn, so it names what is still to come. With a shot at 7.0, the scenario at
    // 5.5 and a snapshot at 9.0 it is 5.5; whatever has nothing left counts as kForever.
    loop.before_slice = [&] {
        double needs = RunLoop::kForever;
        write_output(session, [&] {
            terminal.poll(board);
            session.flush_streams();
            while (next_shot < shots.size() && board.seconds() >= shots[next_shot].at - 1e-9)
                session.screenshot(session.output_path(shots[next_shot++].name));
            // A screenshot after the scenario's end: the run goes on until it is taken.
            const double scenario_needs =
                runner.finished() ? RunLoop::kForever : runner.before_slice();
            if (!opt.quiet)
                progress.tick(board.seconds(), runner);
            const double snapshot_needs = snapshots.before_slice();
            say_stretch();
            needs = std::min({next_shot < shots.size() ? shots[next_shot].at : RunLoop::kForever,
                              scenario_needs, snapshot_needs});
        });
        return needs;
    };
    // A planned end needs the scenario, the screenshots and the snapshots all done. A scenario
    // error, a fatal error or a failed output ends the run at once, whatever is still outstanding.
    loop.stop_requested = [&] {
        return (runner.finished() && next_shot == shots.size() && !snapshots.pending()) ||
               !runner.error().empty() || board.fatal().has_value() ||
               !session.output_error().empty();
    };
    debugging.attach(loop);
    const RunLoop::End end = loop.run();
    if (board.fatal() && !board.fault()) // the firmware's own message out on the console
        board.finish_console_output(0.1);
    board.flush_console();
    debugging.finish();
    write_output(session, [&] { snapshots.at_end(); });
    write_output(session, [&] { session.stop_capture(); });

    if (!opt.quiet) {
        std::printf(
            "\n%s",
            run_summary(board.seconds(), loop.emulated_seconds(), loop.host_seconds()).c_str());
        std::vector<std::string> files = session.written();
        files.insert(files.end(), snapshots.written().begin(), snapshots.written().end());
        if (!files.empty()) {
            std::printf("vorn: wrote");
            for (const std::string &file : files)
                std::printf(" %s", file.c_str());
            std::printf("\n");
        }
        // Said only when nothing else explains the missing steps, for instance after gdb's kill.
        // The failures have messages of their own, and run() in main.cpp reports a stop signal.
        if (end != RunLoop::End::Faulted && !board.fatal() && runner.error().empty() &&
            session.output_error().empty() && !stop_signal() &&
            runner.steps_done() < runner.step_count())
            std::fprintf(stderr, "vorn: the run ended at %.1f s with %zu of %zu steps done\n",
                         board.seconds(), runner.steps_done(), runner.step_count());
    }
    // The order of these checks decides the status when several hold: a failed output together
    // with a board fault gives 1, not 2, and a fault comes before a fatal error.
    if (!session.output_error().empty()) // the caller says it, once the other outputs are out
        return kExitOutputFailed;
    if (end == RunLoop::End::Faulted) {
        std::fprintf(stderr, "vorn: board fault: %s\n", board.fault()->message.c_str());
        return kExitBoardFault;
    }
    if (board.fatal()) {
        std::fprintf(stderr, "%s\n", fatal_error_line(*board.fatal()).c_str());
        return kExitFirmwareFatal;
    }
    if (!runner.error().empty()) {
        std::fprintf(stderr, "vorn: %s\n", runner.error().c_str());
        return kExitScenarioFailed;
    }
    // Also reached after a stop signal; run() in main.cpp then replaces the status with 128 plus
    // the signal's number.
    return 0;
}

} // namespace vorn
