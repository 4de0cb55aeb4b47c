#include <cstdio>
#include "board/board.h"
#include "tests/support/board_setup.h"
using namespace vorn;
int main(int argc, char **argv) {
  try {
    Board board({VORN_DEFAULT_ELF, false, true, true});
    testing::set_pll_64mhz(board);
    testing::start_iis(board);
    testing::install_timer0_handler(board, board.symbol("isr_timer0"));
    uint32_t tracks = board.symbol("tracks");
    for (int t : {0, 2, 12}) board.memory().write8(tracks + 48 * t + 12, 1);
    board.cpu().set_cpsr(board.cpu().cpsr() & ~Cpu::kIrqDisable);
    testing::PeriodicInterrupt tick(board, testing::kTimer0Source, testing::kTickPeriod64MHz);
    auto r = board.run_for(1.0);
    std::printf("result %d fault %s t=%f frames=%zu underruns=%lu insns=%lu ticks=%lu flag=%u\n", int(r),
      board.fault() ? board.fault()->message.c_str() : "-", board.seconds(), board.audio_out().size(),
      board.iis().tx_underruns(), board.cpu().instructions(), tick.fired(), board.memory().read8(board.symbol("flag")));
  } catch (std::exception &e) { std::fprintf(stderr, "vorn: error: %s\n", e.what()); return 1; }
}
