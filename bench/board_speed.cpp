// The board's speed on the tick and an idle main loop, against a bare Unicorn run of the same
// image in the same process.
//
// The board runs the image as the main job does: the firmware's start-up, the IIS draining
// its FIFO at 15625 frames a second, timer 0 interrupting at 16 kHz, every model and hook in
// place; for the ratio the CPU idles between ticks, and the performance loop is timed too. The
// baseline is the least an emulator can do for the same emulated time: a plain Unicorn engine
// with the register blocks mapped as plain memory and no hooks on the way
// (bench/bare_engine.h), entering the handler from the host as many times as the board did and
// running it to its return; the idle loop between ticks costs it nothing. Both are credited with
// the same emulated cycles, so the ratio is the board's share of bare Unicorn's speed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench/bare_engine.h"
#include "board/board.h"
#include "board/bring_up.h"
#include "support/host_call.h"

namespace {

using namespace vorn;
using testing::park_idle;
using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 4.0;
const std::vector<unsigned> kTracksOn = {0, 2, 9, 12};

struct BoardRun {
    double host_seconds;
    uint64_t cycles;
    uint64_t ticks;
};

// With `idle_main`, the CPU waits in an idle loop between ticks, as the baseline does;
// otherwise it runs the performance loop (polling the keys, drawing the playhead).
BoardRun run_board(bool idle_main) {
    Board board({VORN_ELF, false, false, false});
    bring_up::boot(board);
    bring_up::skip_opening_screens(board);
    bring_up::run_to_main_flow(board);
    bring_up::switch_on(board, kTracksOn);
    if (idle_main)
        park_idle(board);
    board.run_for(0.1); // warm the translation cache

    const uint64_t cycles0 = board.now(), ticks0 = board.interrupts_taken();
    const auto start = Clock::now();
    board.run_for(kSeconds);
    const double host = std::chrono::duration<double>(Clock::now() - start).count();
    if (board.fault())
        throw std::runtime_error(board.fault()->message);
    return {host, board.now() - cycles0, board.interrupts_taken() - ticks0};
}

double run_bare(uint64_t ticks) {
    bench::BareEngine bare(VORN_ELF, kTracksOn);
    for (int i = 0; i < 1000; ++i) // warm the translation cache
        bare.run_tick();
    const uint64_t translated = bare.translations();
    const auto start = Clock::now();
    for (uint64_t i = 0; i < ticks; ++i)
        bare.run_tick();
    const double host = std::chrono::duration<double>(Clock::now() - start).count();
    if (bare.translations() - translated > ticks / 100)
        throw std::runtime_error("the bare engine translated its code again and again (" +
                                 std::to_string(bare.translations() - translated) + " blocks for " +
                                 std::to_string(ticks) + " calls)");
    return host;
}

} // namespace

int bench_board_speed() {
    const BoardRun board = run_board(true);
    const double bare_host = run_bare(board.ticks);
    const double board_mhz = board.cycles / board.host_seconds / 1e6;
    const double bare_mhz = board.cycles / bare_host / 1e6;
    const double ratio = board_mhz / bare_mhz;
    std::printf("\nBoard speed, %.0f emulated seconds of the tick (%llu calls) and an idle main:\n",
                kSeconds, (unsigned long long)board.ticks);
    std::printf("  board       %8.1f emulated MHz  (%.1fx real time)\n", board_mhz,
                board_mhz / 64.0);
    std::printf("  bare engine %8.1f emulated MHz\n", bare_mhz);
    std::printf("  ratio       %8.2f  (target >= 0.50) %s\n", ratio,
                ratio >= 0.5 ? "ok" : "MISSED");
    // The main job: the tick and the performance loop, which must keep up with real time.
    // The best of five runs, as a single one on a shared machine measures the load too.
    double realtime = 0;
    constexpr int kRuns = 5;
    for (int run = 0; run < kRuns; ++run) {
        const BoardRun playing = run_board(false);
        realtime = std::max(realtime, playing.cycles / playing.host_seconds / 64e6);
    }
    constexpr double kPlayingTarget = 30;
    std::printf("  performance loop %5.1fx real time, best of %d  (target >= %.0f) %s\n", realtime,
                kRuns, kPlayingTarget, realtime >= kPlayingTarget ? "ok" : "MISSED");
    return (ratio >= 0.5 ? 0 : 1) + (realtime >= kPlayingTarget ? 0 : 1);
}
