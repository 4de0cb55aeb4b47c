// A long scenario's cost per step against a short one's, both played headless from power-up
// as `vorn run` plays them, on a program that idles (so that the steps, not the firmware, are
// what is measured): 10k and 100k presses and releases a tenth of a millisecond apart, as a
// long recorded take has them. Each step should cost the same however many there are.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/plain_image.h"
#include "tools/vorn/headless.h"
#include "tools/vorn/scenario/scenario.h"
#include "tools/vorn/session.h"

namespace {

using namespace vorn;

std::string many_steps_scenario(size_t steps) {
    std::string text = "name = \"" + std::to_string(steps) + " steps\"\n";
    for (size_t i = 0; i < steps; ++i)
        text += i % 2 ? "[[step]]\nwait = 0.0001\nrelease = 1\n"
                      : "[[step]]\nwait = 0.0001\npress = 1\n";
    return text + "[[step]]\nwait = 0.001\nstop = true\n";
}

// Host seconds to read the scenario and play it.
double play_seconds(size_t steps, const std::filesystem::path &out) {
    RunOptions options;
    options.session.image = testing::write_plain_image(out / "plain.elf").string();
    options.session.echo_console = false;
    options.session.out = out.string();
    options.quiet = true;
    options.wav = "bench.wav";
    const std::string text = many_steps_scenario(steps);
    Session session(options.session);
    const auto start = std::chrono::steady_clock::now();
    const Scenario scenario = parse_scenario(text, "many-steps");
    if (run_headless(session, options, scenario) != 0)
        throw std::runtime_error("the headless run of \"" + scenario.name + "\" failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int bench_scenario_steps() {
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "vorn-bench-steps";
    std::filesystem::create_directories(out);
    constexpr size_t kShort = 10'000, kLong = 100'000;
    // The best of three runs each: on a shared machine a single run measures the load too.
    constexpr int kRuns = 3;
    const auto best_per_step = [&](size_t steps) {
        double best = 1e9;
        for (int run = 0; run < kRuns; ++run)
            best = std::min(best, play_seconds(steps, out) / double(steps));
        return best;
    };
    const double short_step = best_per_step(kShort), long_step = best_per_step(kLong);
    std::filesystem::remove_all(out);
    const double ratio = long_step / short_step;
    constexpr double kTarget = 1.5;
    std::printf("\nScenario steps on an idle program, host time a step (best of %d each):\n",
                kRuns);
    std::printf("  %6zu steps  %6.2f us\n", kShort, short_step * 1e6);
    std::printf("  %6zu steps  %6.2f us  ratio %.2f (target <= %.1f) %s\n", kLong, long_step * 1e6,
                ratio, kTarget, ratio <= kTarget ? "ok" : "MISSED");
    return ratio <= kTarget ? 0 : 1;
}
