// vorn: the Vorn firmware on the emulated S3CEV40.
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tools/vorn/command_line.h"
#include "tools/vorn/coverage_output.h"
#include "tools/vorn/trace_output.h"
#include "tools/vorn/headless.h"
#include "tools/vorn/report.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/run_times.h"
#include "tools/vorn/scenario/scenario_runner.h"
#include "tools/vorn/session.h"
#include "tools/vorn/snapshots.h"
#include "tools/vorn/stop_signals.h"
#include "tools/vorn/soak/soak_run.h"
#include "tools/vorn/window/window_front_end.h"

namespace {

// Loads the scenario for its errors alone and drops the result. load_scenario also looks for the
// sound files it names, so a missing one fails the check too. The message goes out as it is, with
// its file and line in front; other exceptions pass on to main.
int check_scenario(const std::string &file) {
    try {
        vorn::load_scenario(file);
    } catch (const vorn::ScenarioError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}

// vorn soak: each seed's user in turn, with the report of each; fails if any found a problem.
int soak(vorn::SoakCommand command) {
    using namespace vorn::soak;
    // The file is written before the soaks start and describes the first seed's user alone, even
    // when several seeds are run; front() needs at least one seed.
    if (!command.scenario_file.empty()) {
        std::FILE *f = std::fopen(command.scenario_file.c_str(), "w");
        if (!f)
            throw std::runtime_error(command.scenario_file + ": cannot create");
        const uint64_t seed = command.seeds.front();
        const double seconds = command.options.seconds;
        std::fputs(to_scenario(restless_user(seed, seconds), seed, seconds).c_str(), f);
        // Buffered text may reach the disk only on closing, so a write error can first show up
        // here.
        if (std::fclose(f) != 0)
            throw std::runtime_error(command.scenario_file + ": cannot write");
    }
    bool passed = true;
    command.options.progress = true;
    for (uint64_t seed : command.seeds) {
        command.options.seed = seed;
        const SoakReport report = run_soak(command.options);
        std::printf("%s", format_report(report).c_str());
        // A failed seed does not stop the loop: the later ones still run and report, and one
        // failure is enough for status 1.
        passed = passed && report.passed();
    }
    return passed ? 0 : 1;
}

// In a window when there is a display (playing a scenario only if one is given), headless
// otherwise, playing the scenario or the built-in demo.
int run(vorn::RunOptions opt) {
    const vorn::Scenario played = vorn::scenario_for_run(opt);
    vorn::use_scenario_board(played, opt); // a take's snapshot and board options
    // One WAV file at a time: a scenario that captures decides when.
    if (played.captures() && !opt.wav.empty())
        throw std::invalid_argument("--wav: " + played.file + " starts and stops its own captures");
    if (!played.captures() && opt.wav.empty())
        opt.wav = "vorn.wav";
    vorn::Session session(opt.session);
    // The snapshot read and checked before any output is opened, so that a refused one leaves
    // the files of earlier runs as they were. The window plays a scenario only if one is
    // given; without a display it plays `played` headless, and that is checked then.
    std::optional<vorn::SavedRun> saved;
    if (!opt.snapshots.load.empty())
        saved = vorn::read_run(opt.snapshots.load, session,
                               opt.headless || !opt.scenario.empty() ? &played : nullptr);
    const vorn::SavedRun *from = saved ? &*saved : nullptr;
    if (from)
        vorn::check_times_after_snapshot(opt, session.board().seconds(), opt.snapshots.load);
    vorn::catch_stop_signals();
    std::optional<vorn::CoverageOutput> coverage;
    if (!opt.coverage.empty())
        coverage.emplace(session.board(), opt.coverage);
    std::unique_ptr<vorn::BoardTrace> trace;
    if (!opt.trace.empty()) {
        trace = session.board().trace(vorn::trace_options(opt, played));
        session.on_trace_step = [&trace](bool running) { trace->set_running(running); };
        session.add_stream([&trace] { return trace->flush(); });
    }
    int status = opt.headless
                     ? vorn::run_headless(session, opt, played, from)
                     : vorn::run_window(session, opt, opt.scenario.empty() ? nullptr : &played,
                                        played, from);
    // However the run ended, every output is written (each whole, or said not to be).
    std::string summaries;
    if (coverage)
        vorn::write_output(session, [&] { summaries += coverage->finish() + "\n"; });
    if (trace)
        vorn::write_output(session, [&] { summaries += trace->finish() + "\n"; });
    if (!opt.quiet)
        std::fputs(summaries.c_str(), stdout);
    // A trace that never started: said even with --quiet, as nothing else shows it.
    if (trace && opt.trace_from > session.board().seconds() + vorn::kReached)
        std::fprintf(
            stderr,
            "vorn: --trace-from %g: the run ended at %.3f s, before it; %s holds no changes\n",
            opt.trace_from, session.board().seconds(), opt.trace.c_str());
    if (const int signal = vorn::stop_signal()) {
        std::fprintf(stderr, "vorn: stopped by %s at %.3f s\n",
                     vorn::stop_signal_name(signal).c_str(), session.board().seconds());
        status = 128 + signal; // as a shell reports a command a signal ended
    }
    if (!session.output_error().empty()) {
        std::fprintf(stderr, "vorn: error: %s\n", session.output_error().c_str());
        status = vorn::kExitOutputFailed;
    }
    return status;
}

} // namespace

// Carries out the one request the parsed command holds. When it holds none, control falls through
// to the end, where the text and exit code prepared by the parser are passed on.
int main(int argc, char **argv) {
    vorn::ParsedCommand command = vorn::parse_command_line(argc, argv);
    try {
        if (command.check_scenario)
            return check_scenario(*command.check_scenario);
        if (command.report) {
            const vorn::CoverageReport report = vorn::coverage_report(*command.report);
            std::fputs(report.text.c_str(), stdout);
            // Finding no figures counts as a failure too, because an empty report has clean still
            // at true.
            return report.clean && !report.empty ? 0 : 1;
        }
        if (command.soak)
            return soak(std::move(*command.soak));
        if (command.run)
            return run(std::move(*command.run));
    } catch (const vorn::ScenarioError &e) {
        // Scenario messages already begin with their file, so this handler leaves out the word
        // "error" that the general one adds.
        std::fprintf(stderr, "vorn: %s\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn: error: %s\n", e.what());
        return 1;
    }
    std::fputs(command.out.c_str(), stdout);
    std::fputs(command.err.c_str(), stderr);
    return command.exit_code;
}
