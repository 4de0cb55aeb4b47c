/*
 * Follows the bus through phase_: start() decodes the device byte, write() takes a word address
 * and then fills a page buffer, stop() schedules the write cycle, and commit() copies the buffer
 * into the content when that cycle ends. The buffer must not change during the cycle, so start()
 * refuses each device byte until it is over.
 */
#include "board/devices/serial_eeprom.h"

#include "board/state/state_fields.h"

namespace vorn {

namespace {
constexpr uint8_t kDeviceCode = 0xA0; // 1010, then A2 = 0
constexpr uint8_t kDeviceMask = 0xF8;
} // namespace

SerialEeprom::SerialEeprom(uint8_t *content, Scheduler &scheduler, const Clock &clock)
    : content_(content), scheduler_(scheduler), clock_(clock),
      write_cycle_(scheduler, "eeprom.write", [this](uint64_t) { commit(); }) {}

bool SerialEeprom::start(uint8_t device_byte) {
    if ((device_byte & kDeviceMask) != kDeviceCode || writing()) {
        phase_ = Phase::Ignoring;
        return false;
    }
    // Bytes latched for a write that a repeated START cuts short are never written.
    page_mask_ = 0;
    // A read keeps the address counter and ignores the high address bits of its device byte. A
    // random read therefore sends a write START and a word address first, then a repeated START
    // for reading.
    if (device_byte & 1) {
        phase_ = Phase::Reading;
    } else {
        phase_ = Phase::WordAddress;
        // The high address bits come with the device byte.
        address_ = uint16_t((device_byte >> 1 & 3) << 8 | (address_ & 0xFF));
    }
    return true;
}

bool SerialEeprom::write(uint8_t byte) {
    switch (phase_) {
    case Phase::WordAddress:
        address_ = uint16_t((address_ & 0x300) | byte);
        page_base_ = uint16_t(address_ & ~(kPageBytes - 1));
        page_mask_ = 0;
        phase_ = Phase::Writing;
        return true;
    case Phase::Writing:
        page_[address_ % kPageBytes] = byte;
        page_mask_ |= uint16_t(1u << (address_ % kPageBytes));
        // Within a page the address rolls over.
        address_ = uint16_t(page_base_ | ((address_ + 1) % kPageBytes));
        return true;
    default:
        return false;
    }
}

uint8_t SerialEeprom::read(bool) {
    if (phase_ != Phase::Reading)
        return 0xFF; // nobody drives SDA: the pull-up
    const uint8_t byte = content_[address_];
    address_ = uint16_t((address_ + 1) % kSize);
    return byte;
}

void SerialEeprom::stop() {
    // With no data byte after the word address the mask is zero, and no write cycle starts.
    if (phase_ == Phase::Writing && page_mask_)
        scheduler_.schedule_in(write_cycle_, clock_.cycles_for(kWriteSeconds));
    phase_ = Phase::Idle;
}

void SerialEeprom::commit() {
    for (uint32_t i = 0; i < kPageBytes; ++i)
        if (page_mask_ & (1u << i))
            content_[page_base_ + i] = page_[i];
    page_mask_ = 0;
    if (on_programmed)
        on_programmed(page_base_, kPageBytes);
}

void SerialEeprom::state(StateFields &s) {
    s.bytes("content", content_, kSize);
    s.field("phase", phase_);
    s.check(phase_ <= Phase::Ignoring, "the EEPROM's bus state is not one the part has");
    s.field("address", address_);
    s.check(address_ < kSize, "the EEPROM's address counter is past its end");
    s.array("page", page_);
    s.field("page mask", page_mask_);
    s.field("page base", page_base_);
    s.check(page_base_ < kSize && page_base_ % kPageBytes == 0,
            "the EEPROM's page is not one of its pages");
    s.event("write cycle", write_cycle_);
}

} // namespace vorn
