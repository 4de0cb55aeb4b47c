// The board's state as bytes: a writer and a bounds-checked reader of little-endian fields,
// grouped in tagged parts. Each part carries its length, so a reader that takes more or
// less than its writer wrote is caught at the part's end instead of reading on into the next
// one; a short or garbled stream is a StateError naming the part, never a read past the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// The layouts of the state, as a snapshot's format version names them: format 3 puts before
// each declared model's fields the fingerprint of their declaration; format 2 has the same
// fields without it. Format 4 has the blocks modelled since (the memory controller, UART1, the
// IIC controller, the RTC) where the older ones have the words an unmodelled block kept, the
// cache's tag memory, UART1's console and the EEPROM, and the fields that came with them and
// with STOP mode and the codec's L3MODE stop check (StateFields::since marks each).
constexpr uint32_t kOldestStateFormat = 2;
constexpr uint32_t kFingerprintedStateFormat = 3;
constexpr uint32_t kModelledBlocksStateFormat = 4;
constexpr uint32_t kStateFormat = 4;

class StateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class StateWriter {
  public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void i64(int64_t v) { u64(uint64_t(v)); }
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u64(bits);
    }
    void bytes(const void *data, size_t size);
    void text(std::string_view s);
    // A blob with its length in front.
    void blob(const std::vector<uint8_t> &b);

    // A part: a four-letter tag and its length, filled in at its end.
    void begin(const char (&tag)[5]);
    void end();

    const std::vector<uint8_t> &data() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    void put(uint64_t v, unsigned size);
    std::vector<uint8_t> bytes_;
    std::vector<size_t> open_; // where each open part's length goes
};

class StateReader {
  public:
    StateReader(const uint8_t *data, size_t size) : data_(data), size_(size), limit_(size) {}
    explicit StateReader(const std::vector<uint8_t> &b) : StateReader(b.data(), b.size()) {}

    uint8_t u8();
    bool boolean();
    uint16_t u16() { return uint16_t(get(2)); }
    uint32_t u32() { return uint32_t(get(4)); }
    uint64_t u64() { return get(8); }
    int64_t i64() { return int64_t(u64()); }
    double f64() {
        const uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    void bytes(void *out, size_t size);
    std::string text();
    std::vector<uint8_t> blob();
    // A count of items of at least `item_size` bytes each, checked against what is left.
    size_t count(size_t item_size = 1);
    // A value that must be below `bound` (an index, an enum).
    uint32_t below(uint32_t bound, const char *what);

    // Enters the part with this tag (the next thing in the stream), and leaves it, checking
    // that all of it was read.
    void begin(const char (&tag)[5]);
    void end();
    // Whether the next thing is a part with this tag.
    bool at(const char (&tag)[5]) const;
    bool done() const { return at_ == size_; }
    size_t left() const { return limit_ - at_; }
    // The layout being read: this board's own unless an older snapshot's.
    uint32_t format() const { return format_; }
    void set_format(uint32_t format) { format_ = format; }

  private:
    uint64_t get(unsigned size);
    void need(size_t size);
    [[noreturn]] void fail(const std::string &what) const;

    const uint8_t *data_;
    size_t size_, at_ = 0, limit_;
    uint32_t format_ = kStateFormat;
    struct Open {
        std::string tag;
        size_t end, outer_limit;
    };
    std::vector<Open> open_;
};

} // namespace vorn
