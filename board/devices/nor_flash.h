// The S3CEV40's boot flash on bank 0: an SST39VF160, 1 M x 16, on a 16-bit bus.
//
// The part is chosen over the AM29LV160: the board's start-up code in the wild writes its
// unlock cycles to word addresses 0x5555/0x2AAA (CPU offsets 0xAAAA/0x5554), which are the
// SST command addresses, and the SST part's uniform 4 KB sectors and fixed times need no
// table of sector sizes. CPU address A1 drives the part's A0, so word addresses are offsets
// halved. Command addresses are decoded on A14..A0 only (A19..A15 are don't-care).
//
// Modelled: read-array mode (the memory map reads the content itself while the part is in it),
// the JEDEC cycles for word program, sector (4 KB), block (64 KB) and chip erase, software ID
// (maker 0x00BF, device 0x2782) and a CFI query, their exit (the three-cycle form or one F0),
// the status read while a program or erase runs (DQ7 data polling, DQ6 toggling on each
// read), the typical program and erase times in emulated time, a wrong cycle in a sequence
// dropping back to read-array mode, and a program that can only clear bits. The part has no
// byte lanes: a byte store reaches it as a halfword with the byte on both halves, and a word
// store is two halfword cycles, low half first, as the memory controller makes them.
// Left out: erase suspend, the Security ID area, the WP# pin of later parts, and the up to
// 1 us by which bits other than DQ7 settle after an operation.
#pragma once

#include <cstdint>
#include <functional>

#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/mmio_device.h"
#include "board/core/scheduler.h"
#include "board/core/signal.h"

namespace vorn {

class StateFields;

class NorFlash : public MmioDevice {
  public:
    static constexpr uint32_t kSize = 2u << 20;
    static constexpr uint32_t kSectorBytes = 4096, kBlockBytes = 65536;
    static constexpr uint16_t kMakerId = 0x00BF, kDeviceId = 0x2782;
    // Typical times of the SST39VF family (the part's times do not wear).
    static constexpr double kProgramSeconds = 14e-6, kSectorEraseSeconds = 18e-3,
                            kBlockEraseSeconds = 18e-3, kChipEraseSeconds = 70e-3;

    // The content is the caller's (a mapped file): kSize bytes, little-endian halfwords.
    NorFlash(uint8_t *content, Scheduler &scheduler, const Clock &clock, GuestLog &log);

    // Offsets are from the base of bank 0 and wrap at the part's size.
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    // The SST39VF160 has no reset pin: a reset of the chip leaves the part, and an operation
    // it runs, as they are. Power-up is a new part, in read-array mode.
    void reset() override {}
    void save_state(StateWriter &out) const override;
    void load_state(StateReader &in) override;
    // The part's state, listed once: its mode, the command under way, the operation running.
    void state(StateFields &s);
    // After a load: reads_array at its level again, without telling its listeners.
    void after_load();

    // High while reads of the bank see the content: read-array mode with nothing running.
    Line reads_array{"flash.read_array", true};
    // After a program or erase has changed the content: its first byte and its length.
    std::function<void(uint32_t offset, uint32_t bytes)> on_programmed;

  private:
    enum class Mode : uint8_t { Array, SoftwareId, Cfi };
    enum class Operation : uint8_t { None, Program, EraseSector, EraseBlock, EraseChip };

    uint16_t read_half(uint32_t word);
    void write_half(uint32_t word, uint16_t data);
    void command(uint32_t word, uint8_t data);
    void start(Operation operation, uint32_t word, uint16_t data, double seconds);
    void finish();
    void abort_sequence();
    void set_mode(Mode mode);
    uint16_t cfi_word(uint32_t word) const;
    uint16_t content_half(uint32_t word) const;

    uint8_t *content_;
    Scheduler &scheduler_;
    const Clock &clock_;
    GuestLog &log_;
    Event done_;

    Mode mode_ = Mode::Array;
    uint8_t cycle_ = 0;        // cycles of the sequence written so far
    bool erase_setup_ = false; // the 80 of an erase has been written
    Operation busy_ = Operation::None;
    uint32_t busy_word_ = 0; // the word programmed, or the first word erased
    uint16_t busy_data_ = 0; // what is programmed
    bool toggle_ = false;    // DQ6 while busy
};

} // namespace vorn
