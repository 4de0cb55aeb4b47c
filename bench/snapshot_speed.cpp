// A snapshot of the board playing, the preset samples in its SDRAM: its size, and the time to save
// it (the state gathered and compressed) and to load it into a new board (decompressed and set),
// against a target that keeps a snapshot every second of a session (--save-every 1) and a quick
// load unnoticed: 50 ms for each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "board/assets/asset_loader.h"
#include "board/board.h"
#include "board/bring_up.h"
#include "board/state/snapshot.h"

namespace {

using namespace vorn;
using HostClock = std::chrono::steady_clock;

constexpr double kTargetSeconds = 0.050;
constexpr int kRounds = 10;

double seconds_since(HostClock::time_point start) {
    return std::chrono::duration<double>(HostClock::now() - start).count();
}

} // namespace

int bench_snapshot_speed() {
    const BoardOptions options{VORN_ELF, false, false, false};
    Board board(options);
    load_assets(board.memory(), default_assets(VORN_ASSETS_DIR)); // the preset samples
    bring_up::boot(board);
    bring_up::skip_opening_screens(board);
    bring_up::run_to_main_flow(board);
    bring_up::switch_on(board, {0, 2, 9, 12});
    board.run_for(2.0);

    double save = 1e9, load = 1e9;
    std::vector<uint8_t> bytes;
    Board other(options);
    for (int i = 0; i < kRounds; ++i) {
        auto start = HostClock::now();
        bytes = snapshot_bytes(board, {});
        save = std::min(save, seconds_since(start));
        start = HostClock::now();
        load_snapshot_bytes(other, bytes, "bench");
        load = std::min(load, seconds_since(start));
    }
    std::printf("\nsnapshot of the board playing four tracks: %zu bytes\n", bytes.size());
    std::printf("  save %.1f ms, load %.1f ms (target %.0f ms each): %.2fx and %.2fx the target\n",
                save * 1e3, load * 1e3, kTargetSeconds * 1e3, kTargetSeconds / save,
                kTargetSeconds / load);
    return (save <= kTargetSeconds ? 0 : 1) + (load <= kTargetSeconds ? 0 : 1);
}
