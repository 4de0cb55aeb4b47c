/*
 * Packs fields one after another into bytes, lowest byte first whatever the host's own order, and
 * unpacks them. The stream holds no field types, so the reader must make the same calls in the
 * same order as the writer. Both keep a stack of open parts, and the reader narrows its limit to
 * the innermost one.
 */
#include "board/state/state_stream.h"

namespace vorn {

void StateWriter::put(uint64_t v, unsigned size) {
    for (unsigned i = 0; i < size; ++i)
        bytes_.push_back(uint8_t(v >> (8 * i)));
}

void StateWriter::bytes(const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void StateWriter::text(std::string_view s) {
    u32(uint32_t(s.size()));
    bytes(s.data(), s.size());
}

void StateWriter::blob(const std::vector<uint8_t> &b) {
    u64(b.size());
    bytes(b.data(), b.size());
}

void StateWriter::begin(const char (&tag)[5]) {
    bytes(tag, 4);
    open_.push_back(bytes_.size());
    u64(0);
}

// Fills in the eight bytes that begin() reserved. With the tag at 0, the length at 4 and three
// bytes of content, the size is 15 and the length 15 - 4 - 8 = 3.
void StateWriter::end() {
    const size_t at = open_.back();
    open_.pop_back();
    const uint64_t length = bytes_.size() - at - 8;
    for (unsigned i = 0; i < 8; ++i)
        bytes_[at + i] = uint8_t(length >> (8 * i));
}

void StateReader::fail(const std::string &what) const {
    std::string where = open_.empty() ? std::string("the state") : "part " + open_.back().tag;
    throw StateError(where + ": " + what);
}

void StateReader::need(size_t size) {
    // at_ never passes limit_, so the subtraction cannot wrap, while at_ + size could with a
    // garbled size.
    if (size > limit_ - at_)
        fail("cut short");
}

uint64_t StateReader::get(unsigned size) {
    need(size);
    uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i)
        v |= uint64_t(data_[at_ + i]) << (8 * i);
    at_ += size;
    return v;
}

uint8_t StateReader::u8() {
    return uint8_t(get(1));
}

bool StateReader::boolean() {
    const uint8_t v = u8();
    if (v > 1)
        fail("a flag is neither 0 nor 1");
    return v == 1;
}

void StateReader::bytes(void *out, size_t size) {
    need(size);
    // An empty vector may hand over a null pointer, which memcpy must not get even for no bytes.
    if (size)
        std::memcpy(out, data_ + at_, size);
    at_ += size;
}

std::string StateReader::text() {
    const size_t size = count();
    std::string s(size, '\0');
    bytes(s.data(), size);
    return s;
}

std::vector<uint8_t> StateReader::blob() {
    const uint64_t size = u64();
    // Tested before the vector is made, so a garbled length is refused instead of being asked for
    // as memory.
    if (size > left())
        fail("cut short");
    std::vector<uint8_t> b(size);
    bytes(b.data(), b.size());
    return b;
}

size_t StateReader::count(size_t item_size) {
    const uint32_t n = u32();
    // Dividing avoids an overflowing product: with 100 bytes left and items of 8, a count of 12
    // passes and 13 fails. An item size of 0 turns the check off.
    if (item_size && n > left() / item_size)
        fail("a count of " + std::to_string(n) + " runs past the end");
    return n;
}

uint32_t StateReader::below(uint32_t bound, const char *what) {
    const uint32_t v = u32();
    if (v >= bound)
        fail(std::string(what) + " " + std::to_string(v) + " out of range");
    return v;
}

bool StateReader::at(const char (&tag)[5]) const {
    // Twelve bytes are the tag and its 64-bit length; nothing is consumed.
    return limit_ - at_ >= 12 && std::memcmp(data_ + at_, tag, 4) == 0;
}

void StateReader::begin(const char (&tag)[5]) {
    need(12);
    if (std::memcmp(data_ + at_, tag, 4) != 0)
        fail(std::string("part ") + tag + " expected, found something else");
    at_ += 4;
    const uint64_t length = get(8);
    if (length > limit_ - at_)
        fail(std::string("part ") + tag + " runs past the end");
    open_.push_back({tag, at_ + size_t(length), limit_});
    limit_ = at_ + size_t(length);
}

void StateReader::end() {
    // Tested before the part is popped, so that the message names the part being left.
    if (at_ != limit_)
        fail(std::to_string(limit_ - at_) + " bytes left unread (another layout)");
    limit_ = open_.back().outer_limit;
    open_.pop_back();
}

} // namespace vorn
