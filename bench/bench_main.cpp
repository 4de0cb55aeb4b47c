// Vorn benchmarks: each prints its figures and the ratio to its target or baseline.
#include <cstdio>
#include <exception>

int bench_tick_instructions();
int bench_board_speed();
int bench_headless_speed();
int bench_window_realtime();
int bench_coverage_speed();
int bench_trace_speed();
int bench_snapshot_speed();

int main() {
    try {
        int missed = bench_tick_instructions();
        missed += bench_board_speed();
        missed += bench_headless_speed();
        missed += bench_window_realtime();
        missed += bench_coverage_speed();
        missed += bench_trace_speed();
        missed += bench_snapshot_speed();
        std::printf("\n%s\n", missed ? "some targets missed" : "all targets met");
        return missed ? 1 : 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn_bench: error: %s\n", e.what());
        return 2;
    }
}
