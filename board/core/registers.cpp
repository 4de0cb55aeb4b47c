/*
 * Models a block of 32-bit hardware registers: fields are declared once, and from them come the
 * masks that decide what each bus access may change or show. A read or write finds its register by
 * offset, reports whatever the model does not support, and then works on the stored value or the
 * register's hooks. Reports do not stop an access, except that unknown offsets, reads of
 * write-only registers and writes to read-only ones go no further. Snapshot saving, loading and
 * listing share a single walk over the registers.
 */
#include "board/core/registers.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "board/state/state_stream.h"

namespace vorn {

namespace {

// What a register has reported, one bit each.
constexpr uint8_t kReadWidth = 1, kWriteWidth = 2, kReserved = 4, kReadOnlyField = 8,
                  kReadOnly = 16, kWriteOnly = 32;

// Size 2 with shift 16 gives 0xFFFF0000. Size 4 is handled apart because shifting a 32-bit 1 by 32
// is undefined; it yields all ones whatever the shift.
uint32_t lane_mask(unsigned size, unsigned shift) {
    return size >= 4 ? ~0u : ((1u << (8 * size)) - 1) << shift;
}

std::string hex(uint32_t v, unsigned digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", int(digits), v);
    return text;
}

// "bit 4", "bits 27:24"
std::string bits_text(Bits bits) {
    if (bits.width() == 1)
        return "bit " + std::to_string(bits.lsb);
    return "bits " + std::to_string(bits.msb) + ":" + std::to_string(bits.lsb);
}

// "4-byte write of 0x00000041 to UTXH"
std::string write_text(unsigned size, uint32_t value, const char *name) {
    // Two hex digits per byte of the access, so a 1-byte write of 0x41 prints as 0x41 and a 4-byte
    // one as 0x00000041.
    return std::to_string(size) + "-byte write of " + hex(value, 2 * size) + " to " + name;
}

} // namespace

Register &Register::field(std::string name, Bits bits, Access access) {
    add({std::move(name), bits, access, 0, nullptr});
    return *this;
}

Register &Register::unmodelled(std::string name, Bits bits,
                               std::initializer_list<uint32_t> modelled, const char *note) {
    // The allowed values are kept as a 64-bit set, one bit per value, and 6 bits of width give
    // exactly 64 values. With modelled values 0 and 2 the set is 0b101.
    if (bits.width() > 6)
        throw std::logic_error(std::string(name_) + ": unmodelled field " + name + " too wide");
    uint64_t values = 0;
    for (uint32_t v : modelled) {
        if (v >> bits.width())
            throw std::logic_error(std::string(name_) + ": " + name + " cannot hold " +
                                   std::to_string(v));
        values |= uint64_t(1) << v;
    }
    // This is the index the field is about to get in fields_, so it must be taken before add()
    // appends it.
    unmodelled_.push_back(uint8_t(fields_.size()));
    add({std::move(name), bits, Access::ReadWrite, values, note});
    return *this;
}

void Register::add(FieldInfo info) {
    const uint32_t mask = info.bits.mask();
    // Declaring the first field makes the layout explicit: writable_ starts again from zero and
    // gathers only declared bits. It has to happen before the overlap test, which would otherwise
    // count bits set there beforehand.
    if (fields_.empty())
        writable_ = 0;
    if ((writable_ | read_only_ | clear_on_one_) & mask)
        throw std::logic_error(std::string(name_) + ": field " + info.name + " overlaps another");
    switch (info.access) {
    case Access::ReadWrite:
        writable_ |= mask;
        break;
    case Access::ReadOnly:
        read_only_ |= mask;
        break;
    case Access::WriteOnly:
        // Write-only bits are stored like writable ones, so the model can use them, and are masked
        // out when the register is read or peeked.
        writable_ |= mask;
        write_only_bits_ |= mask;
        break;
    case Access::WriteOneToClear:
        clear_on_one_ |= mask;
        break;
    }
    fields_.push_back(std::move(info));
}

Field Register::field(std::string_view name) const {
    for (const FieldInfo &f : fields_)
        if (name == f.name)
            return Field(f.bits);
    // An unknown name is a mistake in the model's code, not in the firmware, hence a logic_error
    // instead of a report.
    throw std::logic_error(std::string(name_) + " has no field " + std::string(name));
}

uint32_t Register::peek() const {
    if (write_only_)
        return 0;
    // Without an on_peek_ hook the read hook is used, so a register whose on_read_ has side
    // effects needs its own on_peek_ to keep the debugger from triggering them.
    const std::function<uint32_t()> &hook = on_peek_ ? on_peek_ : on_read_;
    return (hook ? hook() : value_) & ~write_only_bits_;
}

const Register::FieldInfo *Register::field_at(uint32_t bits) const {
    for (const FieldInfo &f : fields_)
        if (f.bits.mask() & bits)
            return &f;
    return nullptr;
}

Register &RegisterBank::define(uint32_t offset, const char *name) {
    Register &r = registers_.emplace_back(offset, name);
    const uint32_t word = offset >> 2;
    if (word >= by_word_.size())
        by_word_.resize(word + 1, nullptr);
    // The table holds the element's address, so registers_ must not move its elements as it grows.
    // Offsets 0x0C to 0x0F all map to word 3, and a later definition in the same word replaces the
    // earlier entry.
    by_word_[word] = &r;
    return r;
}

// Values are set directly, without running write hooks. What has already been reported stays so,
// including the fields dropped from unmodelled_.
void RegisterBank::reset() {
    for (Register &r : registers_)
        r.value_ = r.reset_;
}

void RegisterBank::declared_state(StateFields &s) {
    // The count and offsets are recorded as constants so that a snapshot from a differently laid
    // out block is told apart. Since saving and loading both use this walk, changing the order or
    // names here changes the snapshot's layout.
    s.constant("registers", uint32_t(registers_.size()), block_ + ": another number of registers");
    for (Register &r : registers_) {
        const StateFields::Scope in = s.scope(r.name_);
        s.constant("offset", r.offset_, block_ + ": registers at other offsets");
        s.field("value", r.value_);
        s.field("reported", r.reported_, kKeptOverReset);
    }
    // The gate is CLKCON's, an input to the block.
    s.field("clock enabled", clock_enabled_, kKeptOverReset);
    s.field("gated access reported", gated_access_reported_, kKeptOverReset);
    // The block's own fields come after the common ones.
    state(s);
}

// Saving walks the list for reading only.
void RegisterBank::save_state(StateWriter &out) const {
    auto &bank = const_cast<RegisterBank &>(*this);
    save_fields(out, [&bank](StateFields &s) { bank.declared_state(s); });
}

void RegisterBank::load_state(StateReader &in) {
    load_fields(in, block_, [this](StateFields &s) { declared_state(s); });
    // Runs only after the fields are restored, so the block can rely on the loaded values.
    after_load();
}

StateListing RegisterBank::state_listing() {
    return list_fields([this](StateFields &s) { declared_state(s); });
}

void RegisterBank::report_gated() {
    if (clock_enabled_ || !log_.first_here(this, 0))
        return;
    gated_access_reported_ = true;
    report("register access while its clock is off (gated in CLKCON)");
}

void RegisterBank::report_register(Register &r, uint8_t kind, const std::string &what) const {
    r.reported_ |= kind;
    report(what);
}

// True when the width is one the register has.
bool RegisterBank::check_width(Register &r, bool write, unsigned size) const {
    // Also true for an unsupported width that the log does not count as a first occurrence, which
    // just skips the caller's report. The access goes ahead either way. Sizes 1, 2 and 4 are
    // distinct bits, so widths_ of 5 accepts bytes and words but not halfwords.
    return (r.widths_ & size) || !log_.first_here(&r, write ? kWriteWidth : kReadWidth);
}

// The fields whose values the model leaves out, reported when first set to one of them.
void RegisterBank::report_unmodelled(Register &r) const {
    for (size_t i = 0; i < r.unmodelled_.size();) {
        const Register::FieldInfo &f = r.fields_[r.unmodelled_[i]];
        const uint32_t v = Field(f.bits).of(r.value_);
        // With the set 0b101, value 2 passes and value 1 is reported.
        if ((f.modelled >> v) & 1) {
            ++i;
            continue;
        }
        report(std::string(r.name_) + ": " + f.name + " (" + bits_text(f.bits) + ") set to " +
               std::to_string(v) + ": not modelled" + (f.note ? std::string("; ") + f.note : ""));
        // Erasing moves the next index into position i, so i is not advanced. Each field is thus
        // reported at most once, and write() skips this function when the list is empty.
        r.unmodelled_.erase(r.unmodelled_.begin() + ptrdiff_t(i));
    }
}

uint32_t RegisterBank::read(uint32_t offset, unsigned size) {
    report_gated();
    Register *r = find(offset);
    if (!r) {
        report("read of unmodelled offset " + hex(offset, 2));
        return 0;
    }
    if (!check_width(*r, false, size))
        report_register(*r, kReadWidth,
                        std::to_string(size) + "-byte read of " + r->name_ +
                            ": width not supported");
    if (r->write_only_) {
        if (log_.first_here(r, kWriteOnly))
            report_register(*r, kWriteOnly, std::string("read of the write-only ") + r->name_);
        return 0;
    }
    // The hook supplies the whole register even for a narrow read, so its side effects do not
    // depend on the size. A 1-byte read at byte offset 2 of 0x12345678 then shifts by 16 and
    // returns 0x34.
    const uint32_t value = (r->on_read_ ? r->on_read_() : r->value_) & ~r->write_only_bits_;
    const unsigned shift = 8 * (offset & 3);
    return (value >> shift) & lane_mask(size, 0);
}

bool RegisterBank::peek(uint32_t offset, unsigned size, uint32_t &value) {
    const Register *r = find(offset);
    const unsigned shift = 8 * (offset & 3);
    // An offset without a register shows 0 and still counts as answered, matching what read()
    // returns there but without a report.
    value = r ? (r->peek() >> shift) & lane_mask(size, 0) : 0;
    return true;
}

// What a write may report before it takes effect: reserved bits set, read-only fields changed.
void RegisterBank::check_write(Register &r, uint32_t written, uint32_t lanes, uint32_t value,
                               unsigned size) {
    const uint32_t reserved = written & r.reserved_bits() & lanes;
    if (reserved && log_.first_here(&r, kReserved))
        report_register(r, kReserved,
                        write_text(size, value, r.name_) + ": reserved bits " + hex(reserved, 8) +
                            " set");
    // Zeros there are the usual "leave alone", and a read-modify-write hands back what it read.
    if (written & r.read_only_ & lanes) {
        // A hooked register is compared with its live value, which means on_read_ also runs for a
        // write that sets read-only bits.
        const uint32_t now = r.on_read_ ? r.on_read_() : r.value_;
        // If the field holds 0x30 and 0x10 is written, the changed bits are 0x20; writing 0x30
        // back changes nothing and stays quiet.
        const uint32_t changed = (written ^ now) & r.read_only_ & lanes;
        if (changed && log_.first_here(&r, kReadOnlyField)) {
            // Only the first declared field among the changed bits is named.
            const Register::FieldInfo *f = r.field_at(changed);
            report_register(r, kReadOnlyField,
                            write_text(size, value, r.name_) + ": read-only field " +
                                (f ? f->name : std::string()) + " (" +
                                (f ? bits_text(f->bits) : hex(changed, 8)) + ") changed");
        }
    }
}

void RegisterBank::write(uint32_t offset, uint32_t value, unsigned size) {
    report_gated();
    Register *r = find(offset);
    if (!r) {
        report(write_text(size, value, "unmodelled offset ") + hex(offset, 2));
        return;
    }
    if (!check_width(*r, true, size))
        report_register(*r, kWriteWidth,
                        write_text(size, value, r->name_) + ": width not supported");
    if (r->is_read_only()) {
        if (log_.first_here(r, kReadOnly))
            report_register(*r, kReadOnly, write_text(size, value, "the read-only ") + r->name_);
        return;
    }
    // A narrow write changes its own lanes; the others keep what they hold, except that
    // write-1-to-clear bits outside the lanes are not written at all.
    const unsigned shift = 8 * (offset & 3);
    const uint32_t lanes = lane_mask(size, shift);
    // With 0x11223344 held, writing byte 0xAB at byte offset 1 gives lanes 0x0000FF00 and written
    // 0x1122AB44, provided none of the kept bits are write-1-to-clear.
    const uint32_t written = (r->value_ & ~lanes & ~r->clear_on_one_) | ((value << shift) & lanes);
    // Only bits outside the writable and write-1-to-clear fields may have something to report.
    if (written & ~(r->writable_ | r->clear_on_one_) & lanes)
        check_write(*r, written, lanes, value, size);
    // The hook still sees the old value. Since written is already computed, anything the hook
    // changes in the writable bits is overwritten next.
    if (r->before_write_)
        r->before_write_();
    r->value_ = (r->value_ & ~r->writable_) | (written & r->writable_);
    // Ones clear and zeros leave alone: 0x0F held in such bits and 0x05 written leaves 0x0A.
    r->value_ &= ~(written & r->clear_on_one_);
    if (!r->unmodelled_.empty())
        report_unmodelled(*r);
    // The hook gets the written word, not value_, because the ones that cleared bits are no longer
    // visible in the stored value.
    if (r->on_write_)
        r->on_write_(written);
}

} // namespace vorn
