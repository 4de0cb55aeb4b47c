// The S3CEV40's serial EEPROM on the chip's IIC bus: taken as an 8 Kbit 24C08-type part
// (Samsung's KS24C080 class), 1024 x 8, with A2 tied low.
//
// Which part the board carries is not settled by public sources: a 24C04 or a 24C08. The
// 8 Kbit part is chosen because it answers every device byte a 24C04 does (1010 0 0 P0 R/W,
// its P1 then 0) and the two upper addresses as well, so firmware written for either finds it.
//
// Modelled at the level of bytes on the bus, as the IIC controller sends them: the device
// byte 1010 A2 P1 P0 R/W (P1 P0 the high address bits), a byte write and a 16-byte page
// write (the address wraps within the page), the write cycle starting at STOP and lasting
// kWriteSeconds during which the part does not acknowledge its address (software polls
// for the ACK), current-address, random and sequential reads (the address wraps at the end
// of the memory). Left out: the write-protect pin, the bus's bit timing.
#pragma once

#include <cstdint>
#include <functional>

#include "board/core/clock.h"
#include "board/core/iic_target.h"
#include "board/core/scheduler.h"

namespace vorn {

class StateFields;

class SerialEeprom : public IicTarget {
  public:
    static constexpr uint32_t kSize = 1024, kPageBytes = 16;
    static constexpr double kWriteSeconds = 5e-3;

    // The content is the caller's (a mapped file), kSize bytes.
    SerialEeprom(uint8_t *content, Scheduler &scheduler, const Clock &clock);

    // The bus as the master drives it. A START (or a repeated one) with the device byte:
    // true if the part acknowledges it.
    bool start(uint8_t device_byte) override;
    // A byte to the part after a write address: true if acknowledged.
    bool write(uint8_t byte) override;
    // A byte from the part after a read address; `ack` is the master's answer.
    uint8_t read(bool ack) override;
    void stop() override;

    bool writing() const { return write_cycle_.scheduled(); }
    // For a snapshot, listed once: the content, the bus phase and the write cycle's page.
    void state(StateFields &s);

    // After a write cycle: its first byte and its length.
    std::function<void(uint32_t offset, uint32_t bytes)> on_programmed;

  private:
    enum class Phase : uint8_t { Idle, WordAddress, Writing, Reading, Ignoring };

    void commit();

    uint8_t *content_;
    Scheduler &scheduler_;
    const Clock &clock_;
    Event write_cycle_;

    Phase phase_ = Phase::Idle;
    uint16_t address_ = 0;          // the internal address counter
    uint8_t page_[kPageBytes] = {}; // bytes latched for the write cycle
    uint16_t page_mask_ = 0;        // which of them were written
    uint16_t page_base_ = 0;
};

} // namespace vorn
