// What `--trace` costs a headless run: the built-in demo from power-up without a trace, with
// the slow lines only (uart0, l3, leds, keypad, buttons, eint, timers), and with every group
// (the IIS bus at bit level: some two million changes an emulated second), taken in turns
// in this process, the best of each kept. Off, nothing listens and nothing is built: the
// figure without is the headless speed of the build before traces.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/headless_run.h"

int bench_trace_speed() {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("vorn-bench-trace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(out);
    vorn::TraceOptions slow, all;
    slow.path = all.path = (out / "demo.vcd").string();
    slow.groups = {"uart0", "l3", "leds", "keypad", "buttons", "eint", "timers"};
    double without = 0, with_slow = 0, with_all = 0;
    for (int turn = 0; turn < 3; ++turn) {
        const vorn::Scenario demo = vorn::demo_scenario();
        without = std::max(without, vorn::bench::headless_speed(demo, out.string()));
        with_slow = std::max(with_slow, vorn::bench::headless_speed(demo, out.string(), "", &slow));
        with_all = std::max(with_all, vorn::bench::headless_speed(demo, out.string(), "", &all));
    }
    const auto vcd_size = std::filesystem::file_size(all.path);
    std::filesystem::remove_all(out);
    std::printf("\nThe built-in demo headless with --trace (best of 3 each):\n");
    std::printf("  without                 %6.1fx real time\n", without);
    std::printf("  uart0,l3,...,timers     %6.1fx real time (%.2f of the speed without)\n",
                with_slow, with_slow / without);
    std::printf("  every group             %6.1fx real time (%.2f), %.0f MB of VCD\n", with_all,
                with_all / without, double(vcd_size) / 1e6);
    return 0;
}
