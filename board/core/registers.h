// A block's registers, each declared once: offset, name, the access widths it has, reset
// value, its fields (name, bits, access) and hooks where the model's behaviour needs code. The
// writable, read-only and write-1-to-clear bits follow from the fields; bits in no field are
// reserved. Models read and write fields through a Field found by name at construction.
// The bank decodes offsets and byte lanes and reports through the board's log, once per
// instruction: unmodelled offsets, reserved bits set, writes to read-only fields or registers,
// reads of write-only ones, accesses at a width the register does not have (carried out all
// the same, as the models always did), and once per field, an unmodelled field set to a value
// the model leaves out. Each report names the register, the field and the value written.
//
// A write calls the before-write hook, stores its writable bits, clears the write-1-to-clear
// bits written as 1 in the lanes written, leaves the rest, then calls the write hook with the
// whole value written. A read returns the read hook's value, or else the stored one, with
// write-only fields as 0. A read hook of a register with read-only fields must have no side
// effects: a write that sets bits there compares them with what it reads.
// A peek is the debugger's read: the value a read would return, with none of its effects and
// no report. A read hook given alone must have no effects, and a peek calls it; one that pops
// a FIFO, clears what it reads, reports or holds the idle skipping comes with a peek hook.
#pragma once

#include <bit>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "board/core/guest_log.h"
#include "board/core/mmio_device.h"
#include "board/state/state_fields.h"

namespace vorn {

// Access widths, as sizes in bytes; a register's widths are these OR'ed together.
enum AccessWidth : uint8_t { kByte = 1, kHalf = 2, kWord = 4 };

// What the processor may do to a field.
enum class Access : uint8_t {
    ReadWrite,
    ReadOnly,        // status or a count; a write leaves it
    WriteOnly,       // acts when written and reads 0
    WriteOneToClear, // pending flags: a 1 written clears, a 0 leaves
};

// Bits [msb:lsb] of a register, or a single bit.
struct Bits {
    constexpr Bits(unsigned bit) : msb(bit), lsb(bit) {}
    constexpr Bits(unsigned msb_, unsigned lsb_) : msb(msb_), lsb(lsb_) {}
    constexpr unsigned width() const { return msb - lsb + 1; }
    constexpr uint32_t mask() const { return (width() >= 32 ? ~0u : (1u << width()) - 1) << lsb; }
    unsigned msb, lsb;
};

class Register;

// A field's place in its register, found by name once when the model is built: reading or
// writing it is then a shift and a mask, as a hand-written mask would be.
class Field {
  public:
    constexpr Field() = default;
    constexpr explicit Field(Bits bits) : mask_(bits.mask()), shift_(uint8_t(bits.lsb)) {}

    // The field in a register's stored value, or in any word laid out as the register.
    inline uint32_t get(const Register &r) const;
    constexpr uint32_t of(uint32_t word) const { return (word & mask_) >> shift_; }
    inline bool is_set(const Register &r) const;
    inline void set(Register &r, uint32_t v) const;
    // The value at the field's place, for composing a register's word.
    constexpr uint32_t place(uint32_t v) const { return (v << shift_) & mask_; }
    constexpr uint32_t mask() const { return mask_; }
    constexpr unsigned shift() const { return shift_; }
    constexpr Bits bits() const { return {unsigned(shift_ + std::popcount(mask_) - 1), shift_}; }

  private:
    uint32_t mask_ = 0;
    uint8_t shift_ = 0;
};

class Register {
  public:
    Register(uint32_t offset, const char *name) : offset_(offset), name_(name) {}

    // Declaration. A register with no fields declared is one read/write field; once fields are
    // declared, the bits outside every field are reserved.
    Register &reset_value(uint32_t v) {
        reset_ = value_ = v;
        return *this;
    }
    Register &field(std::string name, Bits bits, Access access = Access::ReadWrite);
    // A field kept as written but whose effect is not modelled, except for the values listed
    // (at most 6 bits wide): the first write of any other value is reported, with the note.
    Register &unmodelled(std::string name, Bits bits,
                         std::initializer_list<uint32_t> modelled = {0},
                         const char *note = nullptr);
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
    Register &widths(uint8_t w) {
        widths_ = w;
        return *this;
    }
    Register &on_read(std::function<uint32_t()> hook) {
        on_read_ = std::move(hook);
        return *this;
    }
    // A read with effects, and what it reads without them.
    Register &on_read(std::function<uint32_t()> hook, std::function<uint32_t()> peek) {
        on_read_ = std::move(hook);
        on_peek_ = std::move(peek);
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

    // A declared field by name; throws std::logic_error for a name the register lacks.
    Field field(std::string_view name) const;

    // The stored value, for the model.
    uint32_t value() const { return value_; }
    void set(uint32_t v) { value_ = v; }
    uint32_t &bits() { return value_; }

    uint32_t offset() const { return offset_; }
    const char *name() const { return name_; }
    uint32_t reset() const { return reset_; }
    bool is_write_only() const { return write_only_; }
    bool is_read_only() const { return writable_ == 0 && clear_on_one_ == 0; }
    // The masks the fields give.
    uint32_t writable_bits() const { return writable_; }
    uint32_t read_only_bits() const { return read_only_; }
    uint32_t clear_on_one_bits() const { return clear_on_one_; }
    uint32_t reserved_bits() const { return ~(writable_ | read_only_ | clear_on_one_); }

    struct FieldInfo {
        std::string name;
        Bits bits;
        Access access;
        uint64_t modelled; // unmodelled fields: bit v set for each value v that is modelled
        const char *note;
    };
    // In the order declared.
    const std::vector<FieldInfo> &fields() const { return fields_; }
    // What a read would return, without its effects (write-only fields and registers as 0).
    uint32_t peek() const;

  private:
    friend class RegisterBank;
    void add(FieldInfo info);
    const FieldInfo *field_at(uint32_t bits) const;

    uint32_t offset_;
    const char *name_;
    uint32_t reset_ = 0, value_ = 0;
    uint32_t writable_ = ~0u, read_only_ = 0, clear_on_one_ = 0, write_only_bits_ = 0;
    uint8_t widths_ = kWord;
    bool write_only_ = false;
    uint8_t reported_ = 0; // the diagnostics made so far
    std::vector<FieldInfo> fields_;
    std::vector<uint8_t> unmodelled_; // indices in fields_ not yet reported
    std::function<uint32_t()> on_read_, on_peek_;
    std::function<void(uint32_t)> on_write_;
    std::function<void()> before_write_;
};

uint32_t Field::get(const Register &r) const {
    return of(r.value());
}
bool Field::is_set(const Register &r) const {
    return r.value() & mask_;
}
void Field::set(Register &r, uint32_t v) const {
    r.set((r.value() & ~mask_) | place(v));
}

// A block as the bus sees it: its registers, its name in diagnostics, its log.
class RegisterBank : public MmioDevice {
  public:
    RegisterBank(std::string block, GuestLog &log) : block_(std::move(block)), log_(log) {}

    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    // An unmodelled offset peeks as 0, as it reads.
    bool peek(uint32_t offset, unsigned size, uint32_t &value) override;
    // Every register back to its reset value; a model adds the rest of its state.
    void reset() override;

    // CLKCON's gate for this block: while off, each access is reported (once a site). A model
    // that freezes its work meanwhile adds that and calls this.
    void set_clock_enabled(bool enabled) override { clock_enabled_ = enabled; }
    bool clock_enabled() const { return clock_enabled_; }

    // Every register's stored value (and what it has reported), then the model's own state.
    void save_state(StateWriter &out) const final;
    void load_state(StateReader &in) final;
    // The same fields by name, for the reset check.
    StateListing state_listing();

    const std::string &block_name() const { return block_; }
    const std::deque<Register> &registers() const { return registers_; }
    // The register at an offset, or null.
    Register *find(uint32_t offset) {
        const uint32_t word = offset >> 2;
        return word < by_word_.size() ? by_word_[word] : nullptr;
    }

  protected:
    // What the model keeps beside its registers (FIFOs, counters, progress), listed once.
    virtual void state(StateFields &) {}
    // After a load: what the model derives from the state it loaded (the levels it drives).
    virtual void after_load() {}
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
    void declared_state(StateFields &s);
    void report_gated();
    bool check_width(Register &r, bool write, unsigned size) const;
    void report_register(Register &r, uint8_t kind, const std::string &what) const;
    void report_unmodelled(Register &r) const;
    void check_write(Register &r, uint32_t written, uint32_t lanes, uint32_t value, unsigned size);

    std::string block_;
    GuestLog &log_;
    std::deque<Register> registers_; // stable addresses for the models' references
    std::vector<Register *> by_word_;
    bool clock_enabled_ = true;
    bool gated_access_reported_ = false;
};

} // namespace vorn
