// The debugger's view of the board: the CPU's registers in its current mode, the memories
// (ROM, SDRAM, internal SRAM) as the bus sees them, breakpoints, steps, and runs that stop at
// a breakpoint, a fault, or when the debugger asks.
//
// Register blocks and board devices read as their peeks: the value a read would give, without
// its effects (the UART's and the IIS's FIFOs are not popped, nothing clear-on-read is cleared,
// nothing goes to the guest log). Writes to them are the bus's writes, effects and reports
// included. Where nothing answers (the open bus) reads and writes fail, as at an unmapped
// address. Emulated time moves only in step() and the runs.
//
// A step runs one instruction of the code the debugger looks at: an interrupt taken meanwhile
// is run through to its return (the tick comes 16000 times a second, and a step would
// otherwise land in its handler every few hundred instructions), unless a breakpoint in the
// handler stops it there.
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "board/board.h"
#include "board/debug/debug_target.h"

namespace vorn {

class BoardDebugTarget : public DebugTarget {
  public:
    explicit BoardDebugTarget(Board &board) : board_(board) {}
    // The breakpoints placed through it are removed.
    ~BoardDebugTarget() override;

    uint32_t reg(unsigned n) override;
    void set_reg(unsigned n, uint32_t v) override;
    bool read_memory(uint32_t addr, uint8_t *out, uint32_t size) override;
    bool write_memory(uint32_t addr, const uint8_t *in, uint32_t size) override;
    void set_breakpoint(uint32_t addr, bool on) override;
    Stop step() override;
    Stop resume(const std::function<bool()> &poll_interrupt) override;
    // `regs` and `regs BLOCK`: the blocks, and a block's registers by field (register_listing.h).
    std::optional<std::string> monitor(std::string_view command) override;

    // Runs for up to `seconds` of emulated time; why the CPU stopped if it did before. A
    // breakpoint the CPU last stopped at is stepped over first. resume() is made of these,
    // and a front end that must do its own work between slices calls them instead.
    std::optional<Stop> run_for(double seconds);
    // The CPU held where it stands, as a Ctrl-C would: for a debugger that attaches while the
    // firmware runs without one.
    Stop halt() { return stopped(Stop::Interrupted); }

    // Emulated time between two looks at poll_interrupt in resume().
    static constexpr double kPollSlice = 0.001;

  private:
    Stop stopped(Stop why);
    // After an interrupt entry: runs the handler until it returns to the interrupted code;
    // why it stopped elsewhere if it did (a breakpoint, a fault).
    std::optional<Stop> run_handler_through();

    Board &board_;
    std::set<uint32_t> breakpoints_;
    // Where the debugger last saw the CPU stop, so that the next run gets past a breakpoint
    // there; a slice that merely ends does not count.
    std::optional<uint32_t> stopped_at_;
};

} // namespace vorn
