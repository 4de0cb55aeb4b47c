#include "board/core/registers.h"

#include <cstdio>

#include "board/state/state_stream.h"

namespace vorn {

namespace {

// What a register has reported, one bit each.
enum Reported : uint8_t {
    kReadWidth = 1,
    kWriteWidth = 2,
    kReserved = 4,
    kReadOnlyField = 8,
    kReadOnly = 16,
    kWriteOnly = 32,
};

uint32_t lane_mask(unsigned size, unsigned shift) {
    return size >= 4 ? ~0u : ((1u << (8 * size)) - 1) << shift;
}

} // namespace

Register &RegisterBank::define(uint32_t offset, const char *name) {
    Register &r = registers_.emplace_back(offset, name);
    const uint32_t word = offset >> 2;
    if (word >= by_word_.size())
        by_word_.resize(word + 1, nullptr);
    by_word_[word] = &r;
    return r;
}

void RegisterBank::reset() {
    for (Register &r : registers_)
        r.value_ = r.reset_;
}

void RegisterBank::save_state(StateWriter &out) const {
    out.u32(uint32_t(registers_.size()));
    for (const Register &r : registers_) {
        out.u32(r.offset_);
        out.u32(r.value_);
        out.u8(r.reported_);
    }
    out.boolean(clock_enabled_);
    out.boolean(gated_access_reported_);
    save_model(out);
}

void RegisterBank::load_state(StateReader &in) {
    if (in.count(9) != registers_.size())
        throw StateError(block_ + ": another number of registers");
    for (Register &r : registers_) {
        if (in.u32() != r.offset_)
            throw StateError(block_ + ": registers at other offsets");
        r.value_ = in.u32();
        r.reported_ = in.u8();
    }
    clock_enabled_ = in.boolean();
    gated_access_reported_ = in.boolean();
    load_model(in);
}

void RegisterBank::report_register(Register &r, uint8_t kind, const char *what) {
    if (!log_.first_here(&r, kind))
        return;
    r.reported_ |= kind;
    log_.once(block_ + ": " + what + " " + r.name_);
}

void RegisterBank::report_offset(const char *what, uint32_t offset) {
    char text[48];
    std::snprintf(text, sizeof text, "%s unmodelled offset 0x%02x", what, offset);
    log_.once(block_ + ": " + text);
}

void RegisterBank::check_width(Register &r, bool write, unsigned size) {
    const uint8_t kind = write ? kWriteWidth : kReadWidth;
    if ((r.widths_ & size) || !log_.first_here(&r, kind))
        return;
    r.reported_ |= kind;
    char text[48];
    std::snprintf(text, sizeof text, "%u-byte %s ", size, write ? "write to" : "read of");
    log_.once(block_ + ": " + text + r.name_ + ": width not supported by the register");
}

uint32_t RegisterBank::read(uint32_t offset, unsigned size) {
    if (!clock_enabled_ && log_.first_here(this, 0)) {
        gated_access_reported_ = true;
        report("register access while its clock is off (gated in CLKCON)");
    }
    Register *r = find(offset);
    if (!r) {
        report_offset("read of", offset);
        return 0;
    }
    check_width(*r, false, size);
    if (r->write_only_) {
        report_register(*r, kWriteOnly, "read of the write-only");
        return 0;
    }
    const uint32_t value = r->on_read_ ? r->on_read_() : r->value_;
    const unsigned shift = 8 * (offset & 3);
    return (value >> shift) & lane_mask(size, 0);
}

void RegisterBank::write(uint32_t offset, uint32_t value, unsigned size) {
    if (!clock_enabled_ && log_.first_here(this, 0)) {
        gated_access_reported_ = true;
        report("register access while its clock is off (gated in CLKCON)");
    }
    Register *r = find(offset);
    if (!r) {
        report_offset("write to", offset);
        return;
    }
    check_width(*r, true, size);
    if (r->is_read_only()) {
        report_register(*r, kReadOnly, "write to the read-only");
        return;
    }
    // A narrow write changes its own lanes; the others keep what they hold, except that
    // write-1-to-clear bits outside the lanes are not written at all.
    const unsigned shift = 8 * (offset & 3);
    const uint32_t lanes = lane_mask(size, shift);
    const uint32_t written = (r->value_ & ~lanes & ~r->clear_on_one_) | ((value << shift) & lanes);
    const uint32_t reserved = ~(r->writable_ | r->read_only_ | r->clear_on_one_);
    if (written & reserved & lanes)
        report_register(*r, kReserved, "reserved bits written to");
    // Zeros there are the usual "leave alone", and a read-modify-write hands back what it read.
    if (written & r->read_only_ & lanes) {
        const uint32_t now = r->on_read_ ? r->on_read_() : r->value_;
        if ((written ^ now) & r->read_only_ & lanes)
            report_register(*r, kReadOnlyField, "write to a read-only field of");
    }
    if (r->before_write_)
        r->before_write_();
    r->value_ = (r->value_ & ~r->writable_) | (written & r->writable_);
    r->value_ &= ~(written & r->clear_on_one_);
    if (r->on_write_)
        r->on_write_(written);
}

} // namespace vorn
