// Where the CPU's cycles go: each block the CPU is charged for is put down to the firmware
// function holding it (from the image's function symbols), and each interrupt handler's run
// is timed from the IRQ entry to the return to the interrupted code.
//
// The profiler observes the CPU only while it exists; without one the block hook pays a
// single pointer test. Cycles of busy loops the CPU skips count for the function spinning.
// Time in the chip's idle mode is not the CPU's and is left out.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/board.h"

namespace vorn {

class Profiler : public CycleObserver {
  public:
    // Starts observing the board's CPU and its interrupt entries.
    explicit Profiler(Board &board);
    ~Profiler() override;
    Profiler(const Profiler &) = delete;
    Profiler &operator=(const Profiler &) = delete;

    void charged(uint32_t block, int32_t instructions, int64_t cycles) override;

    struct FunctionCost {
        std::string name;
        uint32_t address = 0;
        uint64_t cycles = 0, instructions = 0;
        uint64_t calls = 0; // entries at its first instruction from elsewhere
    };
    // Functions that ran, the costliest first.
    std::vector<FunctionCost> functions() const;
    // Every cycle charged, and those outside every function (the monitor's idle loop, linker
    // veneers without a symbol).
    uint64_t total_cycles() const { return total_cycles_; }
    uint64_t unattributed_cycles() const { return unattributed_cycles_; }

    struct HandlerCost {
        std::string name;
        uint64_t runs = 0;
        uint64_t worst_cycles = 0, total_cycles = 0;
        double worst_us = 0, total_us = 0;
        double mean_cycles() const { return runs ? double(total_cycles) / double(runs) : 0; }
        double mean_us() const { return runs ? total_us / double(runs) : 0; }
    };
    // Interrupt handlers by the function entered, each run from entry to return.
    std::vector<HandlerCost> handlers() const;
    // The handler's costs, or none if it never returned.
    std::optional<HandlerCost> handler(const std::string &name) const;

    // The `top` costliest functions, the unattributed share, then every handler's costs.
    void report(std::FILE *out, size_t top = 20) const;

  private:
    struct Open {
        uint32_t handler, return_pc, mode;
        uint64_t entered_at; // total_cycles_ at the entry
    };
    int function_of(uint32_t address);
    void on_interrupt_entry();
    void close_handler(const Open &open);

    Board &board_;
    unsigned entry_listener_ = 0;
    std::vector<FunctionCost> functions_; // by address, from the symbols
    std::vector<uint32_t> ends_;          // one past each function's last byte
    // Direct-mapped cache of block address to function (-1: none; -2: empty slot).
    static constexpr size_t kCacheSize = 4096;
    std::array<std::pair<uint32_t, int>, kCacheSize> cache_;
    int last_function_ = -1;
    uint64_t total_cycles_ = 0, unattributed_cycles_ = 0;
    std::vector<Open> open_; // handlers running, the innermost last
    std::unordered_map<uint32_t, HandlerCost> handlers_;
};

} // namespace vorn
