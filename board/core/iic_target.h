// A device on an IIC bus, byte by byte as a master drives it: what joins the chip's IIC
// controller and the board's parts on its pins.
#pragma once

#include <cstdint>

namespace vorn {

class IicTarget {
  public:
    virtual ~IicTarget() = default;
    // A START (or a repeated one) and the address byte, which every device on the bus sees:
    // whether this one acknowledges it.
    virtual bool start(uint8_t address_byte) = 0;
    // A byte to the device addressed for writing: whether it acknowledges it.
    virtual bool write(uint8_t byte) = 0;
    // A byte from the device addressed for reading; `ack` is the master's answer.
    virtual uint8_t read(bool ack) = 0;
    // A STOP, which every device sees.
    virtual void stop() = 0;
};

} // namespace vorn
