// What `--coverage` costs a headless run: the built-in demo from power-up without and with
// the instructions' bitmap (and the tracefile written at the end), taken in turns in this
// process, the best of each kept. The ratio of the speeds is the figure (target >= 0.5).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/headless_run.h"

int bench_coverage_speed() {
    const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                      ("vorn-bench-coverage-" + std::to_string(::getpid()));
    std::filesystem::create_directories(out);
    const std::string tracefile = (out / "demo.info").string();
    double without = 0, with = 0;
    for (int turn = 0; turn < 3; ++turn) {
        without =
            std::max(without, vorn::bench::headless_speed(vorn::demo_scenario(), out.string()));
        with = std::max(
            with, vorn::bench::headless_speed(vorn::demo_scenario(), out.string(), tracefile));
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
