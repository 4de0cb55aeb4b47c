/*
 * Carries out one pass over a model's list of fields in one of four modes: save, load, list or
 * hash. The typed entry points hand walk() one action each for saving, loading and listing, and it
 * runs the one the mode calls for, or hashes the name and width. The name prefix, grown and cut by
 * Scope, and the running hash are shared by the whole pass. Because the stream holds no field
 * names, saving and loading must visit the same fields in the same order.
 */
#include "board/state/state_fields.h"

#include "board/core/scheduler.h"

namespace vorn {

namespace {

// Keeps the low bytes only. An int16_t of -2 arrives as 0xFFFFFFFFFFFFFFFE, is written as 0xFFFE,
// and becomes -2 again when field() casts it back to its type.
void put(StateWriter &out, uint64_t v, unsigned width) {
    switch (width) {
    case 1:
        out.u8(uint8_t(v));
        break;
    case 2:
        out.u16(uint16_t(v));
        break;
    case 4:
        out.u32(uint32_t(v));
        break;
    default:
        out.u64(v);
    }
}

// The widths must pair up with put(): anything other than 1, 2 or 4 is read as eight bytes.
uint64_t get(StateReader &in, unsigned width) {
    switch (width) {
    case 1:
        return in.u8();
    case 2:
        return in.u16();
    case 4:
        return in.u32();
    default:
        return in.u64();
    }
}

// Lowest byte first: 0x1234 at width 2 gives 34 12. The width may not exceed 8, as the shift would
// then pass the 64 bits.
std::vector<uint8_t> little_endian(const uint64_t *values, size_t n, unsigned width) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < n; ++i)
        for (unsigned b = 0; b < width; ++b)
            bytes.push_back(uint8_t(values[i] >> (8 * b)));
    return bytes;
}

} // namespace

// Remembers the prefix's length, not its text. A scope "fifo" with index 2 makes the field "level"
// appear as "fifo 2.level".
StateFields::Scope::Scope(StateFields &s, std::string prefix) : s_(s), length_(s.prefix_.size()) {
    s_.prefix_ += prefix + ".";
}

// Cuts the prefix back to its earlier length, so nested scopes must end in the reverse order of
// their making.
StateFields::Scope::~Scope() {
    s_.prefix_.resize(length_);
}

// FNV-1a over the field's full name and its width.
void StateFields::hash(const char *name, unsigned width) {
    // hash_ runs on from field to field, so the order counts as well as the names: renaming or
    // moving a field changes the fingerprint.
    const auto mix = [this](uint8_t byte) {
        hash_ ^= byte;
        hash_ *= 0x100000001b3ull;
    };
    for (const char c : prefix_)
        mix(uint8_t(c));
    for (const char *c = name; *c; ++c)
        mix(uint8_t(*c));
    // A zero byte cannot occur in a C string, so it marks where the name ends and the width
    // begins.
    mix(0);
    for (unsigned i = 0; i < 4; ++i)
        mix(uint8_t(width >> (8 * i)));
}

void StateFields::listed(const char *name, std::vector<uint8_t> bytes, OverReset over) {
    listing_->push_back({prefix_ + name, std::move(bytes), over});
}

// The one switch on the mode: what saving, loading and listing do with a field of `width`.
template <typename Save, typename Load, typename List>
void StateFields::walk(const char *name, unsigned width, OverReset over, Save &&save, Load &&load,
                       List &&list) {
    // Only one of the three actions runs, which matters because the stream and listing pointers of
    // the other modes are null.
    switch (mode_) {
    case Mode::Save:
        save();
        break;
    case Mode::Load:
        load();
        break;
    case Mode::List:
        listed(name, list(), over);
        break;
    case Mode::Hash:
        hash(name, width);
        break;
    }
}

// Changes v only when loading; in the other modes the caller gets back the value it passed.
void StateFields::scalar(const char *name, uint64_t &v, unsigned width, OverReset over) {
    walk(
        name, width, over, [&] { put(*out_, v, width); }, [&] { v = get(*in_, width); },
        [&] { return little_endian(&v, 1, width); });
}

// The fingerprint gets the size of the whole run: 16 items of 2 bytes count as 32, so lengthening
// the array changes it.
void StateFields::scalar_run(const char *name, uint64_t *values, size_t n, unsigned width,
                             OverReset over) {
    walk(
        name, unsigned(n * width), over,
        [&] {
            for (size_t i = 0; i < n; ++i)
                put(*out_, values[i], width);
        },
        [&] {
            for (size_t i = 0; i < n; ++i)
                values[i] = get(*in_, width);
        },
        [&] { return little_endian(values, n, width); });
}

void StateFields::byte_run(const char *name, uint8_t *bytes, size_t n, OverReset over) {
    walk(
        name, unsigned(n), over, [&] { out_->bytes(bytes, n); }, [&] { in_->bytes(bytes, n); },
        [&] { return std::vector<uint8_t>(bytes, bytes + n); });
}

void StateFields::flag(const char *name, bool &v, OverReset over) {
    walk(
        name, 1, over, [&] { out_->boolean(v); }, [&] { v = in_->boolean(); },
        [&] { return std::vector<uint8_t>{uint8_t(v)}; });
}

// The bound is not hashed, so changing it keeps the fingerprint; a stored value that no longer
// fits is refused on reading.
void StateFields::field(const char *name, uint32_t &v, Below below, OverReset over) {
    uint64_t x = v;
    walk(
        name, 4, over, [&] { out_->u32(v); }, [&] { v = in_->below(below.bound, name); },
        [&] { return little_endian(&x, 1, 4); });
}

// Listed through a StateWriter, so the reset check compares the same bytes a save would write.
void StateFields::field(const char *name, double &v, OverReset over) {
    walk(
        name, 8, over, [&] { out_->f64(v); }, [&] { v = in_->f64(); },
        [&] {
            StateWriter bytes;
            bytes.f64(v);
            return bytes.take();
        });
}

// Hashed with width 0, since the length belongs to the value and not to the declaration.
void StateFields::field(const char *name, std::string &v, OverReset over) {
    walk(
        name, 0, over, [&] { out_->text(v); }, [&] { v = in_->text(); },
        [&] { return std::vector<uint8_t>(v.begin(), v.end()); });
}

// Entered under its own name, so a sequence "slots" starts with "slots count". On loading, n
// becomes the stored count, which sequence() then resizes to.
void StateFields::count(const char *name, size_t &n, size_t least_bytes, OverReset over) {
    const uint64_t x = n;
    const std::string counted = std::string(name) + " count";
    walk(
        counted.c_str(), 4, over, [&] { out_->u32(uint32_t(n)); },
        [&] { n = in_->count(least_bytes); }, [&] { return little_endian(&x, 1, 4); });
}

void StateFields::constant(const char *name, uint32_t value, const std::string &mismatch) {
    switch (mode_) {
    case Mode::Save:
        out_->u32(value);
        break;
    case Mode::Load:
        if (in_->u32() != value)
            throw StateError(mismatch);
        break;
    case Mode::List:
        break; // the same on every board
    case Mode::Hash:
        // The value takes the width's place, so a changed constant also changes the fingerprint.
        hash(name, value);
        break;
    }
}

// Silent outside a load: a hashing pass walks default-made items, which need not meet a model's
// conditions.
void StateFields::check(bool ok, const std::string &what) const {
    if (mode_ == Mode::Load && !ok)
        throw StateError(what);
}

// Neither saved nor hashed, so adding one leaves the stream and the fingerprint as they were. An
// event not scheduled is listed as kNever, whatever time it last had.
void StateFields::event(const char *name, const Event &e, OverReset over) {
    if (mode_ != Mode::List)
        return;
    const uint64_t when = e.scheduled() ? e.when() : kNever;
    listed(name, little_endian(&when, 1, 8), over);
}

} // namespace vorn
