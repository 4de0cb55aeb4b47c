#include "board/devices/serial_eeprom.h"

#include "board/state/state_stream.h"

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

void SerialEeprom::save_state(StateWriter &out) const {
    out.u8(uint8_t(phase_));
    out.u16(address_);
    out.bytes(page_, kPageBytes);
    out.u16(page_mask_);
    out.u16(page_base_);
}

void SerialEeprom::load_state(StateReader &in) {
    const uint8_t phase = in.u8();
    if (phase > uint8_t(Phase::Ignoring))
        throw StateError("the EEPROM's bus state is not one the part has");
    phase_ = Phase(phase);
    address_ = uint16_t(in.u16() % kSize);
    in.bytes(page_, kPageBytes);
    page_mask_ = in.u16();
    page_base_ = uint16_t(in.u16() % kSize & ~(kPageBytes - 1));
}

} // namespace vorn
