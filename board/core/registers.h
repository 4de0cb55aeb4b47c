// A block's registers, each declared once: offset, name, the access widths it has, reset
// value, writable bits, read-only and write-1-to-clear fields, and hooks where the model's
// behaviour needs code. The bank decodes offsets and byte lanes and reports through the
// board's log, once per instruction: unmodelled offsets, reserved bits written, writes to
// read-only fields or registers, reads of write-only ones, and accesses at a width the
// register does not have (carried out all the same, as the models always did).
//
// A write calls the before-write hook, stores its writable bits, clears the write-1-to-clear
// bits written as 1, leaves the rest, then calls the write hook with the whole value written. A
// read returns the read hook's value, or else the stored one. A read hook of a register with
// read-only fields must have no side effects: a write that sets bits there compares them with what
// it reads.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "board/core/guest_log.h"
#include "board/core/mmio_device.h"
#include "board/state/state_stream.h"

namespace vorn {

// Access widths, as sizes in bytes; a register's widths are these OR'ed together.
enum AccessWidth : uint8_t { kByte = 1, kHalf = 2, kWord = 4 };

class Register {
  public:
    Register(uint32_t offset, const char *name) : offset_(offset), name_(name) {}

    // Declaration.
    Register &reset_value(uint32_t v) {
        reset_ = value_ = v;
        return *this;
    }
    Register &writable(uint32_t mask) {
        writable_ = mask;
        return *this;
    }
    // Bits with a meaning that writes do not change (status, counters).
    Register &read_only(uint32_t mask) {
        read_only_ = mask;
        return *this;
    }
    // The whole register is read-only.
    Register &read_only() {
        writable_ = clear_on_one_ = 0;
        read_only_ = ~0u;
        return *this;
    }
    Register &write_only() {
        write_only_ = true;
        return *this;
    }
    Register &clear_on_one(uint32_t mask) {
        clear_on_one_ = mask;
        return *this;
    }
    Register &widths(uint8_t w) {
        widths_ = w;
        return *this;
    }
    Register &on_read(std::function<uint32_t()> hook) {
        on_read_ = std::move(hook);
        return *this;
    }
    Register &on_write(std::function<void(uint32_t written)> hook) {
        on_write_ = std::move(hook);
        return *this;
    }
    // Before the value is stored, for state that must be brought up to date at the old one.
    Register &before_write(std::function<void()> hook) {
        before_write_ = std::move(hook);
        return *this;
    }

    // The stored value, for the model.
    uint32_t value() const { return value_; }
    void set(uint32_t v) { value_ = v; }
    uint32_t &bits() { return value_; }

    uint32_t offset() const { return offset_; }
    const char *name() const { return name_; }
    uint32_t reset() const { return reset_; }
    bool is_write_only() const { return write_only_; }
    bool is_read_only() const { return writable_ == 0 && clear_on_one_ == 0; }

  private:
    friend class RegisterBank;
    uint32_t offset_;
    const char *name_;
    uint32_t reset_ = 0, value_ = 0;
    uint32_t writable_ = ~0u, read_only_ = 0, clear_on_one_ = 0;
    uint8_t widths_ = kWord;
    bool write_only_ = false;
    uint8_t reported_ = 0; // the diagnostics made so far
    std::function<uint32_t()> on_read_;
    std::function<void(uint32_t)> on_write_;
    std::function<void()> before_write_;
};

// A block as the bus sees it: its registers, its name in diagnostics, its log.
class RegisterBank : public MmioDevice {
  public:
    RegisterBank(std::string block, GuestLog &log) : block_(std::move(block)), log_(log) {}

    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    // Every register back to its reset value; a model adds the rest of its state.
    void reset() override;

    // CLKCON's gate for this block: while off, each access is reported (once a site). A model
    // that freezes its work meanwhile adds that and calls this.
    void set_clock_enabled(bool enabled) override { clock_enabled_ = enabled; }
    bool clock_enabled() const { return clock_enabled_; }

    // Every register's stored value (and what it has reported), then the model's own state.
    void save_state(StateWriter &out) const final;
    void load_state(StateReader &in) final;

    const std::string &block_name() const { return block_; }
    const std::deque<Register> &registers() const { return registers_; }
    // The register at an offset, or null.
    Register *find(uint32_t offset) {
        const uint32_t word = offset >> 2;
        return word < by_word_.size() ? by_word_[word] : nullptr;
    }

  protected:
    // What the model keeps beside its registers: FIFOs, counters, progress.
    virtual void save_model(StateWriter &) const {}
    virtual void load_model(StateReader &) {}
    Register &define(uint32_t offset, const char *name);
    Register &reg(uint32_t offset) { return *find(offset); }
    // A diagnostic about this block, kept once.
    void report(const std::string &what) const { log_.once(block_ + ": " + what); }
    // With what was written, the first time's: it does not tell repeats apart.
    void report(const std::string &what, const std::string &detail) const {
        log_.once(block_ + ": " + what, detail);
    }
    GuestLog &log() { return log_; }

  private:
    void check_width(Register &r, bool write, unsigned size);
    void report_register(Register &r, uint8_t kind, const char *what);
    void report_offset(const char *what, uint32_t offset);

    std::string block_;
    GuestLog &log_;
    std::deque<Register> registers_; // stable addresses for the models' references
    std::vector<Register *> by_word_;
    bool clock_enabled_ = true;
    bool gated_access_reported_ = false;
};

} // namespace vorn
