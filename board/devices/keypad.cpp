/*
 * Answers bus reads from a 16-bit mask of held keys. The host's press and release change the mask
 * through set, which then publishes the contacts and the any-key line; read and peek both build
 * their bytes in row_byte. The selected line decides whether the matrix or the pulled-up bus is
 * seen.
 */
#include "board/devices/keypad.h"

#include <stdexcept>

#include "board/state/state_stream.h"
#include <string>

namespace vorn {

Keypad::Keypad(Scheduler &, GuestLog &log) : log_(log) {}

void Keypad::check_key(unsigned key) {
    if (key >= kKeys)
        throw std::out_of_range("keypad: key " + std::to_string(key) +
                                " out of range (keys are 0..15)");
}

uint8_t Keypad::row_byte(uint32_t offset) const {
    // Only A1..A4 reach the matrix; a row is driven while its address line is low.
    uint8_t contacts = 0x0F;
    for (unsigned row = 0; row < kRows; ++row) {
        // Row 0 is tested with 2 and row 3 with 16. Offset 0x1C selects row 0 alone; with key 1
        // down its bit 1 becomes 8 >> 1 = 4, and the byte is 0xFB.
        if (offset & (2u << row))
            continue;
        const unsigned row_keys = (keys_ >> (row * kColumns)) & 0xF;
        // Key 4·row is bit 3 and 4·row + 3 is bit 0: reverse the row's four key bits.
        unsigned closed = 0;
        for (unsigned column = 0; column < kColumns; ++column)
            if (row_keys & (1u << column))
                closed |= 8u >> column;
        contacts &= ~closed;
    }
    return uint8_t(0xF0 | contacts);
}

uint32_t Keypad::read(uint32_t offset, unsigned size) {
    if (size != 1)
        log_.once("keypad: " + std::to_string(size) +
                  "-byte read of the byte-wide keypad, answered as a byte read");
    if (!selected.level()) {
        log_.once("keypad: bus read with PB8 not in its nGCS3 function; the keypad does not "
                  "answer");
        return 0xFF;
    }
    reads.send(offset);
    return row_byte(offset);
}

// Unlike read, this neither logs nor sends on reads, so looking at memory leaves no trace.
bool Keypad::peek(uint32_t offset, unsigned size, uint32_t &value) {
    value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= uint32_t(selected.level() ? row_byte(offset + i) : 0xFF) << (8 * i);
    return true;
}

void Keypad::write(uint32_t, uint32_t, unsigned) {
    log_.once("keypad: write to the read-only keypad, ignored");
}

void Keypad::set(unsigned key, bool pressed) {
    check_key(key);
    if (pressed)
        keys_ |= uint16_t(1u << key);
    else
        keys_ &= uint16_t(~(1u << key));
    // keys_ is already updated here, so a listener that calls down() sees the new state.
    contacts.send(uint16_t(~keys_));
    any_key.set(any_key_line());
}

void Keypad::press(unsigned key) {
    set(key, true);
}
void Keypad::release(unsigned key) {
    set(key, false);
}

bool Keypad::down(unsigned key) const {
    check_key(key);
    return keys_ & (1u << key);
}

void Keypad::state(StateFields &s) {
    s.field("keys", keys_);
    bool selected_level = selected.level();
    s.field("selected", selected_level);
    if (s.loading())
        selected.take(selected_level);
}

void Keypad::save_state(StateWriter &out) const {
    save_state_of(out, *this);
}

void Keypad::load_state(StateReader &in) {
    load_state_of(in, "keypad", *this);
    // The any-key line is not saved; it is derived from the restored keys_.
    any_key.take(any_key_line());
}

} // namespace vorn
