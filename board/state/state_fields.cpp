#include "board/state/state_fields.h"

#include "board/core/scheduler.h"

namespace vorn {

namespace {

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

void append(std::vector<uint8_t> &bytes, uint64_t v, unsigned width) {
    for (unsigned i = 0; i < width; ++i)
        bytes.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

StateFields::Scope::Scope(StateFields &s, std::string prefix) : s_(s), length_(s.prefix_.size()) {
    s_.prefix_ += prefix + ".";
}

StateFields::Scope::~Scope() {
    s_.prefix_.resize(length_);
}

// FNV-1a over the field's full name and its width.
void StateFields::hash(const char *name, unsigned width) {
    const auto mix = [this](uint8_t byte) {
        hash_ ^= byte;
        hash_ *= 0x100000001b3ull;
    };
    for (const char c : prefix_)
        mix(uint8_t(c));
    for (const char *c = name; *c; ++c)
        mix(uint8_t(*c));
    mix(0);
    for (unsigned i = 0; i < 4; ++i)
        mix(uint8_t(width >> (8 * i)));
}

void StateFields::listed(const char *name, std::vector<uint8_t> bytes, OverReset over) {
    listing_->push_back({prefix_ + name, std::move(bytes), over});
}

void StateFields::scalar(const char *name, uint64_t &v, unsigned width, OverReset over) {
    switch (mode_) {
    case Mode::Save:
        put(*out_, v, width);
        break;
    case Mode::Load:
        v = get(*in_, width);
        break;
    case Mode::List: {
        std::vector<uint8_t> bytes;
        append(bytes, v, width);
        listed(name, std::move(bytes), over);
        break;
    }
    case Mode::Hash:
        hash(name, width);
        break;
    }
}

void StateFields::scalar_run(const char *name, uint64_t *values, size_t n, unsigned width,
                             OverReset over) {
    switch (mode_) {
    case Mode::Save:
        for (size_t i = 0; i < n; ++i)
            put(*out_, values[i], width);
        break;
    case Mode::Load:
        for (size_t i = 0; i < n; ++i)
            values[i] = get(*in_, width);
        break;
    case Mode::List: {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < n; ++i)
            append(bytes, values[i], width);
        listed(name, std::move(bytes), over);
        break;
    }
    case Mode::Hash:
        hash(name, unsigned(n * width));
        break;
    }
}

void StateFields::byte_run(const char *name, uint8_t *bytes, size_t n, OverReset over) {
    switch (mode_) {
    case Mode::Save:
        out_->bytes(bytes, n);
        break;
    case Mode::Load:
        in_->bytes(bytes, n);
        break;
    case Mode::List:
        listed(name, {bytes, bytes + n}, over);
        break;
    case Mode::Hash:
        hash(name, unsigned(n));
        break;
    }
}

void StateFields::flag(const char *name, bool &v, OverReset over) {
    switch (mode_) {
    case Mode::Save:
        out_->boolean(v);
        break;
    case Mode::Load:
        v = in_->boolean();
        break;
    case Mode::List:
        listed(name, {uint8_t(v)}, over);
        break;
    case Mode::Hash:
        hash(name, 1);
        break;
    }
}

void StateFields::field(const char *name, uint32_t &v, Below below, OverReset over) {
    if (mode_ == Mode::Load) {
        v = in_->below(below.bound, name);
        return;
    }
    uint64_t x = v;
    scalar(name, x, 4, over);
}

void StateFields::field(const char *name, double &v, OverReset over) {
    switch (mode_) {
    case Mode::Save:
        out_->f64(v);
        break;
    case Mode::Load:
        v = in_->f64();
        break;
    case Mode::List: {
        StateWriter bytes;
        bytes.f64(v);
        listed(name, bytes.take(), over);
        break;
    }
    case Mode::Hash:
        hash(name, 8);
        break;
    }
}

void StateFields::field(const char *name, std::string &v, OverReset over) {
    switch (mode_) {
    case Mode::Save:
        out_->text(v);
        break;
    case Mode::Load:
        v = in_->text();
        break;
    case Mode::List:
        listed(name, {v.begin(), v.end()}, over);
        break;
    case Mode::Hash:
        hash(name, 0);
        break;
    }
}

void StateFields::count(const char *name, size_t &n, size_t least_bytes, OverReset over) {
    switch (mode_) {
    case Mode::Save:
        out_->u32(uint32_t(n));
        break;
    case Mode::Load:
        n = in_->count(least_bytes);
        break;
    case Mode::List: {
        std::vector<uint8_t> bytes;
        append(bytes, n, 4);
        listed((std::string(name) + " count").c_str(), std::move(bytes), over);
        break;
    }
    case Mode::Hash:
        hash(name, 4);
        break;
    }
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
        hash(name, value);
        break;
    }
}

void StateFields::check(bool ok, const std::string &what) const {
    if (mode_ == Mode::Load && !ok)
        throw StateError(what);
}

void StateFields::event(const char *name, const Event &e, OverReset over) {
    if (mode_ != Mode::List)
        return;
    std::vector<uint8_t> bytes{uint8_t(e.scheduled())};
    append(bytes, e.scheduled() ? e.when() : 0, 8);
    listed(name, std::move(bytes), over);
}

} // namespace vorn
