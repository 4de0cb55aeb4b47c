// The S3CEV40's 16-key matrix keypad, read as bytes on external bank 3 (0x06000000).
//
// Modelled: keys 0..F in four rows of four; a byte read drives the rows whose address bit
// (A1 row 0 .. A4 row 3) is 0 and returns their contacts, ANDed, in the low nibble (0 =
// pressed; bit 3 is the row's first key, bit 0 its last). The upper nibble is not driven by
// the keypad and reads as the pulled-up bus, 1111. The any-key line (port G pin 1 on the
// board) is low while any key is down. The keypad answers only while its chip select is
// there (PB8 in its nGCS3 function on the board): otherwise a read finds the pulled-up bus,
// 0xFF, and is reported.
// Left out: key ghosting of the real matrix (several keys in several rows read exactly), the
// bus timing of bank 3. Wider reads answer as a byte read and writes are ignored, both logged.
// Contact bounce is not made here: whoever presses (the input schedule) chatters the contact.
#pragma once

#include <cstdint>
#include <functional>

#include "board/core/guest_log.h"
#include "board/core/mmio_device.h"
#include "board/core/scheduler.h"
#include "board/core/signal.h"
#include "board/state/state_fields.h"
#include "board/machine/s3c44b0x.h"

namespace vorn {

class Keypad : public MmioDevice {
  public:
    static constexpr unsigned kKeys = 16, kRows = 4, kColumns = 4;
    static constexpr unsigned kAnyKeyPin = s3cev40::kKeypadAnyKey.pin; // port G

    // The keypad changes only when keys are pressed, so it schedules nothing of its own.
    Keypad(Scheduler &scheduler, GuestLog &log);

    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    // Every byte of the window answers as a byte read there would.
    bool peek(uint32_t offset, unsigned size, uint32_t &value) override;
    // The keys are the user's fingers: a reset of the board leaves them as they are.
    void reset() override {}
    void save_state(StateWriter &out) const override;
    void load_state(StateReader &in) override;
    // Listed once, for the snapshot and the reset check.
    void state(StateFields &s);

    // Host side. All three throw std::out_of_range for a key outside 0..15.
    void press(unsigned key);
    void release(unsigned key);
    bool down(unsigned key) const;

    // The row byte for the rows selected by the given offset, as a read returns it.
    uint8_t row_byte(uint32_t offset) const;
    // High while no key is down.
    bool any_key_line() const { return keys_ == 0; }

    // High while no key is down.
    Line any_key{"keypad.any_key", true};
    // nGCS3 reaching the keypad, as the board joins it.
    Line selected{"keypad.selected", true};
    // The sixteen contacts on each change, bit k low while key k is down.
    Signal<uint16_t> contacts{"keypad.keys"};
    // Each bus read's offset in the bank (for traces of the rows read).
    Signal<uint32_t> reads{"keypad.reads"};

  private:
    static void check_key(unsigned key);
    void set(unsigned key, bool pressed);

    GuestLog &log_;
    uint16_t keys_ = 0; // bit k set while key k is down
};

} // namespace vorn
