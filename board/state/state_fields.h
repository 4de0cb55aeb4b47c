// A model's state, listed once. The model's one `state(StateFields &)` names each field in
// order, and that walk saves it, loads it, lists it by name for the reset check and gives the
// fingerprint of its declaration that a snapshot carries, so that a state saved with another
// list of fields is refused by name instead of being read askew.
//
// A field is read back into the model's own variable as the walk goes; a model that checks
// what it loaded does so with check(), and one that derives more from it does so after the
// walk. The bytes are the ones StateWriter writes for the field's width, in list order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "board/state/state_stream.h"

namespace vorn {

class Event;

// Whether the chip's reset brings a field back to its power-on value, or leaves it: what
// is outside the chip (an input's level, the host's bytes), what has been reported already,
// what counts the resets themselves.
enum class OverReset : uint8_t { Restored, Kept };
constexpr OverReset kKeptOverReset = OverReset::Kept;

// A value that a load refuses at or above `bound` (an index, an enum); kept as 32 bits.
struct Below {
    uint32_t bound;
};

// A field as the reset check sees it: its name in the model, its bytes.
struct StateEntry {
    std::string name;
    std::vector<uint8_t> bytes;
    OverReset over;
};
using StateListing = std::vector<StateEntry>;

class StateFields {
  public:
    explicit StateFields(StateWriter &out) : mode_(Mode::Save), out_(&out) {}
    explicit StateFields(StateReader &in) : mode_(Mode::Load), in_(&in) {}
    explicit StateFields(StateListing &listing) : mode_(Mode::List), listing_(&listing) {}
    // The walk that hashes the declaration as a state of `format` has it: names and widths,
    // not values.
    struct Fingerprint {
        uint32_t format = kStateFormat;
    };
    explicit StateFields(Fingerprint f) : mode_(Mode::Hash), hashed_format_(f.format) {}

    bool loading() const { return mode_ == Mode::Load; }
    // Whether the state walked has what came with `format`: a save and a listing always, a
    // load or a fingerprint as old as the state's own format.
    bool holds(uint32_t format) const {
        return mode_ == Mode::Load   ? in_->format() >= format
               : mode_ == Mode::Hash ? hashed_format_ >= format
                                     : true;
    }
    // What came with `format` (a field, a part, a model): walked when the state holds it; a
    // load of an older state runs `absent()` instead, which sets what the part would have at
    // power-on.
    template <typename Walk, typename Absent>
    void since(uint32_t format, Walk &&walk, Absent &&absent) {
        if (holds(format))
            walk();
        else if (mode_ == Mode::Load)
            absent();
    }
    uint64_t fingerprint() const { return hash_; }

    template <typename T> void field(const char *name, T &v, OverReset over = {}) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "a scalar field");
        if constexpr (std::is_same_v<T, bool>) {
            flag(name, v, over);
        } else {
            uint64_t x = uint64_t(v);
            scalar(name, x, sizeof(T), over);
            v = T(x);
        }
    }
    void field(const char *name, uint32_t &v, Below below, OverReset over = {});
    void field(const char *name, double &v, OverReset over = {});
    void field(const char *name, std::string &v, OverReset over = {});

    // A fixed number of scalars (a FIFO's slots, a table), as one entry.
    template <typename T, size_t N> void array(const char *name, T (&items)[N], OverReset o = {}) {
        scalars(name, items, N, o);
    }
    template <typename Array> void array(const char *name, Array &items, OverReset o = {}) {
        scalars(name, items.data(), items.size(), o);
    }

    // A varying number of items, each walked by `each(item)`; the count goes first, checked
    // against what is left at `least_bytes` an item.
    template <typename Items, typename Each>
    void sequence(const char *name, Items &items, size_t least_bytes, Each &&each,
                  OverReset over = {}) {
        size_t n = items.size();
        count(name, n, least_bytes, over);
        if (mode_ == Mode::Hash) {
            typename Items::value_type probe{};
            each(probe);
            return;
        }
        if (mode_ == Mode::Load)
            items.resize(n);
        size_t i = 0;
        for (auto &item : items) {
            const Scope in = scope(name, i++);
            each(item);
        }
    }

    // The same for items that list themselves, with their own state(StateFields &).
    template <typename Items>
    void sequence(const char *name, Items &items, size_t least_bytes, OverReset over = {}) {
        sequence(
            name, items, least_bytes, [this](auto &item) { item.state(*this); }, over);
    }

    // A value that may be absent: a flag, then the value's own fields.
    template <typename T, typename Each>
    void optional(const char *name, std::optional<T> &v, Each &&each, OverReset over = {}) {
        bool present = v.has_value();
        flag(name, present, over);
        if (mode_ == Mode::Load) {
            v.reset();
            if (present)
                v.emplace();
        }
        if (mode_ == Mode::Hash) {
            T probe{};
            each(probe);
        } else if (v) {
            const Scope in = scope(name);
            each(*v);
        }
    }
    // Bytes as they are (a memory).
    void bytes(const char *name, uint8_t *data, size_t n, OverReset over = {}) {
        byte_run(name, data, n, over);
    }

    // A tagged part of the stream around what `walk()` lists (StateWriter::begin).
    template <typename Walk> void part(const char (&tag)[5], Walk &&walk) {
        if (mode_ == Mode::Save)
            out_->begin(tag);
        else if (mode_ == Mode::Load)
            in_->begin(tag);
        walk();
        if (mode_ == Mode::Save)
            out_->end();
        else if (mode_ == Mode::Load)
            in_->end();
    }
    // A model with its own list (its public state()), with its fingerprint; `owner` names it.
    template <typename Model> void declared(const char *owner, Model &model) {
        if (mode_ == Mode::Save)
            save_state_of(*out_, model);
        else if (mode_ == Mode::Load)
            load_state_of(*in_, owner, model);
    }
    // Something that saves and loads itself (the CPU, the scheduler); not listed.
    template <typename T> void nested(T &object) {
        if (mode_ == Mode::Save)
            object.save_state(*out_);
        else if (mode_ == Mode::Load)
            object.load_state(*in_);
    }

    // A value this board has and the saved one must have too (a count of registers, an
    // offset): written, and a load that finds another is refused with `mismatch`.
    void constant(const char *name, uint32_t value, const std::string &mismatch);
    // A condition on what was loaded; a load that breaks it is refused with `what`.
    void check(bool ok, const std::string &what) const;
    // A scheduled event of the model's: its time goes with the scheduler's queue, which keeps
    // the order of events due at the same cycle; listed for the reset check only.
    void event(const char *name, const Event &e, OverReset over = {});

    // The names of the fields walked meanwhile begin with `name` (and `index`).
    class Scope {
      public:
        Scope(StateFields &s, std::string prefix);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

      private:
        StateFields &s_;
        size_t length_;
    };
    Scope scope(const std::string &name) { return Scope(*this, name); }
    Scope scope(const std::string &name, size_t index) {
        return Scope(*this, name + " " + std::to_string(index));
    }

  private:
    enum class Mode : uint8_t { Save, Load, List, Hash };
    void scalar(const char *name, uint64_t &v, unsigned width, OverReset over);
    void flag(const char *name, bool &v, OverReset over);
    void count(const char *name, size_t &n, size_t least_bytes, OverReset over);
    template <typename T> void scalars(const char *name, T *items, size_t n, OverReset over) {
        static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "scalar items");
        if constexpr (sizeof(T) == 1) {
            byte_run(name, reinterpret_cast<uint8_t *>(items), n, over); // a picture is large
            return;
        }
        std::vector<uint64_t> values(items, items + n);
        scalar_run(name, values.data(), n, sizeof(T), over);
        if (mode_ == Mode::Load)
            for (size_t i = 0; i < n; ++i)
                items[i] = T(values[i]);
    }
    void scalar_run(const char *name, uint64_t *values, size_t n, unsigned width, OverReset over);
    void byte_run(const char *name, uint8_t *bytes, size_t n, OverReset over);
    template <typename Save, typename Load, typename List>
    void walk(const char *name, unsigned width, OverReset over, Save &&save, Load &&load,
              List &&list);
    void hash(const char *name, unsigned width);
    void listed(const char *name, std::vector<uint8_t> bytes, OverReset over);

    Mode mode_;
    StateWriter *out_ = nullptr;
    StateReader *in_ = nullptr;
    StateListing *listing_ = nullptr;
    std::string prefix_;
    uint64_t hash_ = 0xcbf29ce484222325ull;
    uint32_t hashed_format_ = kStateFormat;
};

// The walks over a model's list, `list(StateFields &)`. A snapshot of format 3 on carries the
// fingerprint of the declaration as its format has it (what came since left out) before the
// fields; one of format 2 has the same fields without it.
template <typename List> uint64_t state_fingerprint(List &&list, uint32_t format = kStateFormat) {
    StateFields s{StateFields::Fingerprint{format}};
    list(s);
    return s.fingerprint();
}
template <typename List> void save_fields(StateWriter &out, List &&list) {
    out.u64(state_fingerprint(list));
    StateFields s(out);
    list(s);
}
// `owner` names the model in a refusal.
template <typename List> void load_fields(StateReader &in, const std::string &owner, List &&list) {
    if (in.format() >= kFingerprintedStateFormat &&
        in.u64() != state_fingerprint(list, in.format()))
        throw StateError(owner + ": saved with another list of fields");
    StateFields s(in);
    list(s);
}
// The same for a model whose list is its public state(StateFields &). Saving walks the list for
// reading only.
template <typename Model> void save_state_of(StateWriter &out, const Model &model) {
    auto &m = const_cast<Model &>(model);
    save_fields(out, [&m](StateFields &s) { m.state(s); });
}
// A model that derives more from what it loaded (the levels it drives) has after_load().
template <typename Model>
void load_state_of(StateReader &in, const std::string &owner, Model &model) {
    load_fields(in, owner, [&model](StateFields &s) { model.state(s); });
    if constexpr (requires { model.after_load(); })
        model.after_load();
}
template <typename List> StateListing list_fields(List &&list) {
    StateListing listing;
    StateFields s(listing);
    list(s);
    return listing;
}

} // namespace vorn
