// A register block or an external device on the bus, reached through memory-mapped I/O.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorn {

class Line;
class StateReader;
class StateWriter;

class MmioDevice {
  public:
    virtual ~MmioDevice() = default;
    // Offsets are relative to the block's base; size is the access width in bytes (1, 2 or 4).
    virtual uint32_t read(uint32_t offset, unsigned size) = 0;
    virtual void write(uint32_t offset, uint32_t value, unsigned size) = 0;
    virtual void reset() = 0;
    // The debugger's read: what a read of the size would return, without its effects (no FIFO
    // popped, nothing cleared, nothing reported). False where the debugger sees nothing, as on
    // a bus nothing answers; a device says what it would read.
    virtual bool peek(uint32_t /*offset*/, unsigned /*size*/, uint32_t & /*value*/) {
        return false;
    }
    // CLKCON's gate for the block, where it has one.
    virtual void set_clock_enabled(bool) {}
    // Everything the block holds, for a snapshot; a block without state keeps the defaults.
    // Loading sets the state as it was, without the side effects of register writes.
    virtual void save_state(StateWriter &) const {}
    virtual void load_state(StateReader &) {}
    // Its output of that name (an interrupt request, as the chip's table names them), or
    // null; the board joins them once, when it wires the machine.
    virtual Line *output(std::string_view) { return nullptr; }
};

} // namespace vorn
