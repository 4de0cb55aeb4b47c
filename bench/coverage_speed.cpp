// What `--coverage` costs a headless run: the built-in demo from power-up without and with
// the instructions' bitmap (and the tracefile written at the end), taken in turns in this
// process, the best of each kept. The ratio of the speeds is the figure (target >= 0.5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "tools/vorn/coverage_output.h"
#include "tools/vorn/headless.h"
#include "tools/vorn/scenario/scenario.h"
#include "tools/vorn/session.h"

namespace {

using namespace vorn;

// Emulated seconds per host second.
double demo_speed(const std::string &out, const std::string &tracefile) {
    RunOptions options;
    options.session.echo_console = false;
    options.session.out = out;
    options.quiet = true;
    options.wav = "bench.wav";
    Session session(options.session);
    const auto start = std::chrono::steady_clock::now();
    std::optional<CoverageOutput> coverage;
    if (!tracefile.empty())
        coverage.emplace(session.board(), tracefile);
    if (run_headless(session, options, demo_scenario()) != 0)
        throw std::runtime_error("the headless run of the demo failed");
    if (coverage)
        coverage->finish();
    const double host =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return session.board().seconds() / host;
}

} // namespace

int bench_coverage_speed() {
    const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                      ("vorn-bench-coverage-" + std::to_string(::getpid()));
    std::filesystem::create_directories(out);
    const std::string tracefile = (out / "demo.info").string();
    double without = 0, with = 0;
    for (int turn = 0; turn < 3; ++turn) {
        without = std::max(without, demo_speed(out.string(), ""));
        with = std::max(with, demo_speed(out.string(), tracefile));
    }
    std::filesystem::remove_all(out);
    const double ratio = with / without;
    std::printf("\nThe built-in demo headless with --coverage (best of 3 each, target >= 0.5 of "
                "the speed without):\n");
    std::printf("  without           %5.1fx real time\n", without);
    std::printf("  with --coverage   %5.1fx real time\n", with);
    std::printf("  ratio             %5.2f  %s\n", ratio, ratio >= 0.5 ? "ok" : "MISSED");
    return ratio >= 0.5 ? 0 : 1;
}
