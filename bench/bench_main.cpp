// Vorn benchmarks: each prints its figures and the ratio to its target or baseline. With
// names given, only those run (tick, board, headless, window, coverage, trace, snapshot,
// steps).
#include <cstdio>
#include <cstring>
#include <exception>

// Checks every name given before anything runs, so a misspelt one costs no benchmark time. The
// chosen benchmarks then run one after another and their return values are summed: a sum of 0
// gives exit status 0, any other gives 1, and 2 stands for an unknown name or an exception.
int bench_tick_instructions();
int bench_board_speed();
int bench_headless_speed();
int bench_window_realtime();
int bench_coverage_speed();
int bench_trace_speed();
int bench_snapshot_speed();
int bench_scenario_steps();

namespace {

struct Bench {
    const char *name;
    int (*run)();
};

// The names also stand in the error message in `main`, which has to change along with this table.
constexpr Bench kBenches[] = {
    {"tick", bench_tick_instructions},  {"board", bench_board_speed},
    {"headless", bench_headless_speed}, {"window", bench_window_realtime},
    {"coverage", bench_coverage_speed}, {"trace", bench_trace_speed},
    {"snapshot", bench_snapshot_speed}, {"steps", bench_scenario_steps},
};

bool chosen(const char *name, int argc, char **argv) {
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const Bench &b : kBenches)
            known = known || std::strcmp(argv[i], b.name) == 0;
        if (!known) {
            std::fprintf(stderr,
                         "vorn_bench: error: no benchmark '%s' (tick, board, headless, window, "
                         "coverage, trace, snapshot, steps)\n",
                         argv[i]);
            return 2;
        }
    }
    try {
        int missed = 0;
        // The loop goes over the table, not the arguments: `steps tick tick` runs tick, then
        // steps, once each. An exception ends the run, and the benchmarks after it are left out.
        for (const Bench &b : kBenches)
            if (chosen(b.name, argc, argv))
                missed += b.run();
        std::printf("\n%s\n", missed ? "some targets missed" : "all targets met");
        return missed ? 1 : 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn_bench: error: %s\n", e.what());
        return 2;
    }
}
