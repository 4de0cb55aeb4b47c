/*
 * Plays one scenario in a fresh session and divides the emulated time by the host time it took.
 */
#include "bench/headless_run.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "tools/vorn/coverage_output.h"
#include "tools/vorn/headless.h"
#include "tools/vorn/session.h"

namespace vorn::bench {

double headless_speed(const Scenario &scenario, const std::string &out,
                      const std::string &tracefile, const TraceOptions *trace) {
    RunOptions options;
    options.session.echo_console = false;
    options.session.out = out;
    options.quiet = true;
    options.wav = "bench.wav";
    Session session(options.session);
    // The session is already built here, so its set-up is not timed, while that of the coverage
    // and the trace is.
    const auto start = std::chrono::steady_clock::now();
    std::optional<CoverageOutput> coverage;
    if (!tracefile.empty())
        coverage.emplace(session.board(), tracefile);
    // Like `coverage`, declared after the session, so that it is destroyed before the session,
    // also when the run throws.
    std::unique_ptr<BoardTrace> lines;
    if (trace)
        lines = session.board().trace(*trace);
    if (run_headless(session, options, scenario) != 0)
        throw std::runtime_error("the headless run of \"" + scenario.name + "\" failed");
    if (coverage)
        coverage->finish();
    if (lines)
        lines->finish();
    const double host =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 60 emulated seconds played in 2 host seconds give 30.
    return session.board().seconds() / host;
}

} // namespace vorn::bench
