// The host's way into the firmware for tests and benchmarks: calls of its functions with the
// AAPCS, the CPU parked in the monitor's idle loop so that pending interrupts are taken as
// from ordinary code, and scratch memory in the SDRAM below the image.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "board/board.h"

namespace vorn::testing {

// Calls a function with AAPCS arguments (r0-r3, then the stack) in the current mode and
// returns r0; the CPU then waits in the monitor's idle loop. Interrupts are taken meanwhile.
// Throws if it does not return in time.
uint32_t call_function(Board &board, std::string_view function,
                       std::initializer_list<uint32_t> args = {}, double timeout_seconds = 1.0);
uint32_t call_address(Board &board, uint32_t address, const std::vector<uint32_t> &args,
                      double timeout_seconds = 1.0);
// The same call in two halves, for a test that runs part of the callee its own way first:
// the arguments and the return set and the PC at the function; then the run to the return.
struct PreparedCall {
    uint32_t address, saved_sp;
};
PreparedCall begin_call(Board &board, uint32_t address, const std::vector<uint32_t> &args);
uint32_t finish_call(Board &board, const PreparedCall &call, double timeout_seconds = 1.0);

// Parks the CPU in the monitor's idle loop with IRQ enabled, so that pending interrupts are
// taken as the core would take them from ordinary code.
void park_idle(Board &board);
// From the idle loop: runs until the handlers of what is pending have returned to it.
RunResult run_pending_interrupts(Board &board, double timeout_seconds = 0.01);

// Word-aligned scratch memory in SDRAM below the image, handed out in turn (the board must be
// made with BoardOptions::bench_scratch).
class ScratchMemory {
  public:
    explicit ScratchMemory(Board &board) : board_(board) {}
    uint32_t take(uint32_t size, uint32_t align = 4);

  private:
    Board &board_;
    uint32_t next_ = layout::kScratchBase;
};

} // namespace vorn::testing
