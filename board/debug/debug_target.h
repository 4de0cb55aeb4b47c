// What a debugger needs from the emulated CPU: its registers, its memory as the bus sees it,
// software breakpoints, and running one instruction or until something stops it. The board
// implements it over the CPU core; the GDB stub drives it. While the debugger holds the CPU
// halted nothing calls step() or resume(), so emulated time stands still.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

struct DebugTarget {
    // Register numbers: r0..r15 (r13 sp, r14 lr, r15 pc), then the CPSR.
    static constexpr unsigned kPc = 15, kCpsr = 16, kRegisterCount = 17;

    // Why the CPU stopped: one instruction done, a breakpoint address reached, the debugger
    // asked, an abort or undefined instruction the firmware cannot go on from, the run ended.
    enum class Stop { Step, Breakpoint, Interrupted, Fault, Exited };

    virtual ~DebugTarget() = default;
    virtual uint32_t reg(unsigned n) = 0;
    virtual void set_reg(unsigned n, uint32_t v) = 0;
    // False if any byte of the range is unmapped.
    virtual bool read_memory(uint32_t addr, uint8_t *out, uint32_t size) = 0;
    virtual bool write_memory(uint32_t addr, const uint8_t *in, uint32_t size) = 0;
    virtual void set_breakpoint(uint32_t addr, bool on) = 0;
    virtual Stop step() = 0;
    // Runs until a breakpoint, a fault, the end of the run, or poll_interrupt() returning true;
    // call it often (it is cheap: it reaches the socket only every few milliseconds).
    virtual Stop resume(const std::function<bool()> &poll_interrupt) = 0;
    // The text answering gdb's `monitor COMMAND`, or none where the target has no commands.
    // Left to each target, so that one passing calls on to another cannot drop it.
    virtual std::optional<std::string> monitor(std::string_view command) = 0;
};

} // namespace vorn
