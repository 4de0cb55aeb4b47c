// Instructions per call of the 16 kHz tick, counted on the board, with the FIFO never full
// so that no wait is counted: every track off, and all 16 sounding.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "board/board.h"
#include "board/bring_up.h"
#include "support/host_call.h"

namespace {

using namespace vorn;
using testing::park_idle;
using testing::run_pending_interrupts;

constexpr unsigned kCalls = 8000; // four steps, so step starts are in the mean

double instructions_per_call(bool all_sounding) {
    Board board({VORN_ELF, false, false, false});
    bring_up::prepare_tick(board);
    park_idle(board); // `main` is not run: only the handler executes
    if (all_sounding)
        bring_up::sound_every_track(board);
    uint64_t counted = 0;
    for (unsigned i = 0; i < kCalls; ++i) {
        board.run_cycles(3 * bring_up::kTickPeriod64MHz); // the FIFO drains between calls
        board.raise_interrupt(bring_up::kTimer0Source);
        const uint64_t before = board.cpu().instructions();
        run_pending_interrupts(board);
        counted += board.cpu().instructions() - before;
    }
    if (board.fault())
        throw std::runtime_error(board.fault()->message);
    if (board.interrupts_taken() != kCalls)
        throw std::runtime_error("the tick was taken " + std::to_string(board.interrupts_taken()) +
                                 " times instead of " + std::to_string(kCalls));
    return double(counted) / kCalls;
}

int report(const char *what, double measured, double target) {
    const bool ok = measured <= target;
    std::printf("  %-28s %7.1f instructions  (target <= %.0f: %.2f of it) %s\n", what, measured,
                target, measured / target, ok ? "ok" : "MISSED");
    return ok ? 0 : 1;
}

} // namespace

int bench_tick_instructions() {
    std::printf("isr_timer0, instructions per call (handler, veneer and iis_putSample):\n");
    int missed = report("all tracks off", instructions_per_call(false), 80);
    missed += report("16 tracks sounding", instructions_per_call(true), 300);
    return missed;
}
