// The headless run's speed as a multiple of real time: the built-in demo as `vorn run` plays
// it, and a heavier scenario with every track's key pressed, each from power-up with the
// console, the scenario runner and the WAV capture in place.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/headless_run.h"
#include "tools/vorn/scenario/scenario.h"

namespace {

using namespace vorn;

// Every key after the opening screens (loop tracks arm, one-shots sound), then the groove
// plays on, with the one-shots struck again every few seconds.
std::string every_track_scenario(double seconds) {
    std::string text = "name = \"every track\"\nlength = " + std::to_string(seconds) +
                       "\n[[step]]\nafter = \"Datos globales\"\nwait = 1.2\ntap = 0\n"
                       "[[step]]\nwait = 0.6\ntap = 0\n";
    for (unsigned k = 0; k < 16; ++k)
        text += "[[step]]\nwait = 0.3\ntap = " + std::to_string(k) + "\n";
    return text;
}

} // namespace

int bench_headless_speed() {
    const std::string out =
        (std::filesystem::temp_directory_path() / "vorn-bench-headless").string();
    // The best of five runs each: on a shared machine a single run measures the load too, and
    // the host's speed swings by half within a minute.
    constexpr int kRuns = 5;
    const auto best_of = [&](const Scenario &scenario) {
        double best = 0;
        for (int run = 0; run < kRuns; ++run)
            best = std::max(best, bench::headless_speed(scenario, out));
        return best;
    };
    const double demo = best_of(demo_scenario());
    const double heavy = best_of(parse_scenario(every_track_scenario(30), "every-track"));
    std::filesystem::remove_all(out);
    constexpr double kDemoTarget = 30, kHeavyTarget = 25;
    std::printf("\nHeadless runs from power-up, as multiples of real time (best of %d each):\n",
                kRuns);
    std::printf("  built-in demo     %5.1fx  (target >= %.0f) %s\n", demo, kDemoTarget,
                demo >= kDemoTarget ? "ok" : "MISSED");
    std::printf("  every track on    %5.1fx  (target >= %.0f) %s\n", heavy, kHeavyTarget,
                heavy >= kHeavyTarget ? "ok" : "MISSED");
    return (demo >= kDemoTarget ? 0 : 1) + (heavy >= kHeavyTarget ? 0 : 1);
}
