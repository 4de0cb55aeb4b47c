/*
 * Plays the flash's bus protocol over a content buffer handed to it. Writes become 16-bit cycles
 * that move cycle_ through the unlock and command sequences; a finished sequence either changes
 * what reads return or starts a program or erase. start only records the operation and schedules
 * done_; the buffer changes in finish, when that event fires. Until then reads return status bits
 * and writes are dropped. reads_array is high only while reads come straight from the buffer.
 */
#include "board/devices/nor_flash.h"

#include <cstdio>
#include <cstring>

#include "board/core/hex_text.h"
#include "board/state/state_fields.h"
#include "board/state/state_stream.h"

namespace vorn {

namespace {

constexpr uint32_t kWords = NorFlash::kSize / 2;
// Command addresses are compared on these bits alone, so word 0xD555 also matches kUnlock1.
constexpr uint32_t kCommandMask = 0x7FFF; // A14..A0
constexpr uint32_t kUnlock1 = 0x5555, kUnlock2 = 0x2AAA;
constexpr uint8_t kDq7 = 0x80, kDq6 = 0x40;

// The CFI query, by word offset: what a query reads at each (0 elsewhere).
struct CfiEntry {
    uint8_t offset;
    uint16_t value;
};
constexpr CfiEntry kCfi[] = {
    {0x10, 'Q'},  {0x11, 'R'},  {0x12, 'Y'},                // the query string
    {0x13, 0x01}, {0x14, 0x07},                             // primary command set: SST
    {0x1B, 0x27}, {0x1C, 0x36},                             // VDD 2.7 .. 3.6 V
    {0x1F, 0x04},                                           // word program 2^4 us typical
    {0x21, 0x04}, {0x22, 0x06},                             // sector 2^4 ms, chip 2^6 ms typical
    {0x23, 0x01}, {0x25, 0x01}, {0x26, 0x01},               // maxima: twice the typical
    {0x27, 0x15},                                           // 2^21 bytes
    {0x28, 0x01},                                           // x16 only
    {0x2C, 0x02},                                           // two erase regions:
    {0x2D, 0xFF}, {0x2E, 0x01}, {0x2F, 0x10}, {0x30, 0x00}, // 512 sectors of 4 KB
    {0x31, 0x1F}, {0x32, 0x00}, {0x33, 0x00}, {0x34, 0x01}, // 32 blocks of 64 KB
};

} // namespace

NorFlash::NorFlash(uint8_t *content, Scheduler &scheduler, const Clock &clock, GuestLog &log)
    : content_(content), scheduler_(scheduler), clock_(clock), log_(log),
      done_(scheduler, "flash.done", [this](uint64_t) { finish(); }) {}

uint16_t NorFlash::content_half(uint32_t word) const {
    return uint16_t(content_[2 * word] | content_[2 * word + 1] << 8);
}

uint32_t NorFlash::read(uint32_t offset, unsigned size) {
    // Offsets beyond kSize wrap round to the start. Byte offset 5 falls in word 2 and, being odd,
    // takes that word's high byte.
    const uint32_t word = (offset % kSize) >> 1;
    if (size == 4)
        return read_half(word) | uint32_t(read_half((word + 1) % kWords)) << 16;
    const uint16_t half = read_half(word);
    return size == 1 ? (offset & 1 ? half >> 8 : half & 0xFF) : half;
}

// Reading has a side effect while an operation runs: each call flips DQ6, the sign of activity
// that polling software looks for.
uint16_t NorFlash::read_half(uint32_t word) {
    if (busy_ != Operation::None) {
        toggle_ = !toggle_;
        // DQ7 shows the inverse of the data's bit 7 during a program, so data 0x0080 polls as 0
        // there. During an erase it stays 0 until the erased word reads 1.
        const bool dq7 = busy_ == Operation::Program ? !(busy_data_ & kDq7) : false;
        return uint16_t((dq7 ? kDq7 : 0) | (toggle_ ? kDq6 : 0));
    }
    switch (mode_) {
    case Mode::SoftwareId:
        return word & 1 ? kDeviceId : kMakerId;
    case Mode::Cfi:
        return cfi_word(word);
    case Mode::Array:
        break;
    }
    return content_half(word);
}

uint16_t NorFlash::cfi_word(uint32_t word) const {
    // Only the low eight bits of the word address are looked up, so the table repeats every 256
    // words.
    for (const CfiEntry &entry : kCfi)
        if (entry.offset == (word & 0xFF))
            return entry.value;
    return 0;
}

void NorFlash::write(uint32_t offset, uint32_t value, unsigned size) {
    const uint32_t word = (offset % kSize) >> 1;
    if (size == 1) {
        // The byte is placed on both halves of the bus: 0xAA arrives as 0xAAAA, of which command
        // uses the low eight bits.
        const uint16_t byte = uint16_t(value & 0xFF);
        write_half(word, uint16_t(byte | byte << 8));
    } else if (size == 2) {
        write_half(word, uint16_t(value));
    } else {
        // One 32-bit write makes two cycles, low half first, and each can advance the sequence.
        write_half(word, uint16_t(value));
        write_half((word + 1) % kWords, uint16_t(value >> 16));
    }
}

void NorFlash::write_half(uint32_t word, uint16_t data) {
    if (busy_ != Operation::None) {
        log_.once("flash: a write of " + hex32(data) + " while a program or erase runs: ignored");
        return;
    }
    // This test must come before command(), because data to be programmed may look like a command,
    // such as 0xF0 or 0xAA. erase_setup_ separates this state from an erase's fourth cycle, where
    // cycle_ is 3 as well.
    if (cycle_ == 3 && !erase_setup_) { // the fourth cycle of a word program: the data
        cycle_ = 0;
        start(Operation::Program, word, data, kProgramSeconds);
        return;
    }
    command(word, uint8_t(data));
}

// A sector erase shows the full path: 0xAA, 0x55, 0x80 bring cycle_ to 3 with erase_setup_ set, a
// second 0xAA, 0x55 bring it to 5, and 0x30 starts the erase.
void NorFlash::command(uint32_t word, uint8_t data) {
    const uint32_t at = word & kCommandMask;
    if (cycle_ == 0 && data == 0xF0) { // one-cycle exit: read-array mode
        set_mode(Mode::Array);
        return;
    }
    if (cycle_ == 0 && at == 0x55 && data == 0x98) { // the CFI standard's one-cycle entry
        set_mode(Mode::Cfi);
        return;
    }
    switch (cycle_) {
    case 0:
    case 3:
        if (at == kUnlock1 && data == 0xAA)
            return void(++cycle_);
        break;
    case 1:
    case 4:
        if (at == kUnlock2 && data == 0x55)
            return void(++cycle_);
        break;
    case 2:
        if (at != kUnlock1)
            break;
        // The sequence counts as over whatever the code is; 0xA0 and 0x80 set cycle_ again to go
        // on.
        cycle_ = 0;
        switch (data) {
        case 0xA0:
            cycle_ = 3;
            return;
        case 0x80:
            cycle_ = 3, erase_setup_ = true;
            return;
        case 0x90:
            set_mode(Mode::SoftwareId);
            return;
        case 0x98:
            set_mode(Mode::Cfi);
            return;
        case 0xF0:
            set_mode(Mode::Array);
            return;
        }
        break;
    case 5:
        cycle_ = 0, erase_setup_ = false;
        // The mask counts words, half the byte size: with 4 KB sectors it clears the low 11 bits,
        // so word 0x1234 becomes the sector start 0x1000.
        if (data == 0x30)
            return start(Operation::EraseSector, word & ~(kSectorBytes / 2 - 1), 0,
                         kSectorEraseSeconds);
        if (data == 0x50)
            return start(Operation::EraseBlock, word & ~(kBlockBytes / 2 - 1), 0,
                         kBlockEraseSeconds);
        // A chip erase needs no target, so its last cycle must carry the unlock address; for a
        // sector or block that address picks the target.
        if (data == 0x10 && at == kUnlock1)
            return start(Operation::EraseChip, 0, 0, kChipEraseSeconds);
        break;
    }
    // In read-array mode with no sequence open there is nothing to undo. The same stray write in
    // the ID or CFI mode goes on to abort_sequence and ends that mode.
    if (cycle_ == 0 && mode_ == Mode::Array) {
        log_.once("flash: a write of " + hex32(data) + " to word " + hex32(word) +
                  " outside a command sequence: the part ignores it");
        return;
    }
    abort_sequence();
}

// A cycle that fits no sequence drops the part back to read-array mode, doing nothing.
void NorFlash::abort_sequence() {
    log_.once("flash: a command sequence broken off by a wrong cycle: back to read-array mode");
    cycle_ = 0;
    erase_setup_ = false;
    set_mode(Mode::Array);
}

// Changing mode also forgets a half-entered sequence, so the next write is taken as a first cycle.
void NorFlash::set_mode(Mode mode) {
    mode_ = mode;
    cycle_ = 0;
    erase_setup_ = false;
    reads_array.set(mode_ == Mode::Array && busy_ == Operation::None);
}

void NorFlash::start(Operation operation, uint32_t word, uint16_t data, double seconds) {
    busy_ = operation;
    busy_word_ = word;
    busy_data_ = data;
    // The first status read flips this to true and so shows DQ6 set.
    toggle_ = false;
    reads_array.set(false);
    scheduler_.schedule_in(done_, clock_.cycles_for(seconds));
}

void NorFlash::finish() {
    uint32_t first = busy_word_ * 2, bytes = 0;
    switch (busy_) {
    case Operation::Program: {
        // Programming only clears bits: a 1 written over a 0 stays 0.
        const uint16_t half = content_half(busy_word_) & busy_data_;
        // Stored low byte first, as content_half reads it. Programming 0xFF00 over 0x0F0F leaves
        // 0x0F00, stored as the bytes 0x00 and 0x0F.
        content_[first] = uint8_t(half);
        content_[first + 1] = uint8_t(half >> 8);
        bytes = 2;
        break;
    }
    case Operation::EraseSector:
        bytes = kSectorBytes;
        break;
    case Operation::EraseBlock:
        bytes = kBlockBytes;
        break;
    case Operation::EraseChip:
        first = 0, bytes = kSize;
        break;
    case Operation::None:
        // With no operation recorded, nothing is changed or reported.
        return;
    }
    if (busy_ != Operation::Program)
        std::memset(content_ + first, 0xFF, bytes);
    // busy_ is cleared before set_mode, which would otherwise keep reads_array low. on_programmed
    // comes last, so its receiver finds the new content and an idle part.
    busy_ = Operation::None;
    set_mode(Mode::Array);
    if (on_programmed)
        on_programmed(first, bytes);
}

void NorFlash::save_state(StateWriter &out) const {
    save_state_of(out, *this);
}

void NorFlash::load_state(StateReader &in) {
    load_state_of(in, "flash", *this);
}

void NorFlash::state(StateFields &s) {
    s.field("mode", mode_);
    s.field("cycle", cycle_);
    s.field("erase set up", erase_setup_);
    s.field("operation", busy_);
    s.field("word", busy_word_);
    s.field("data", busy_data_);
    s.field("toggle", toggle_);
    s.event("done", done_);
    // finish uses busy_word_ as an index into the content, so a loaded value outside the part is
    // refused here.
    s.check(mode_ <= Mode::Cfi && cycle_ <= 5 && busy_ <= Operation::EraseChip &&
                busy_word_ < kWords,
            "the flash's command state is not one the part has");
}

void NorFlash::after_load() {
    // The line is not saved; its level follows from the restored mode and operation.
    reads_array.take(mode_ == Mode::Array && busy_ == Operation::None);
}

} // namespace vorn
