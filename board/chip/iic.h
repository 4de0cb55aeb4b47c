// S3C44B0X IIC-bus controller (0x01D60000), as a master.
//
// Modelled: master transmit and receive as start-up code drives them. IICSTAT written with
// BUSY set and the output on sends a START and the address byte in IICDS; each byte then
// takes nine SCL clocks (SCL = MCLK / 16 or / 512, over IICCON's value + 1), after which
// IICCON's pending bit is set, the bus stalls, IICSTAT bit 0 holds the ACK seen (0: acked),
// and INT_IIC is raised if enabled. Writing IICCON with the pending bit 0 goes on: the next
// byte of IICDS out (transmit), the next byte in with an ACK as ACKEN says (receive), a
// repeated START if IICSTAT asked for one meanwhile, or the STOP if IICSTAT's BUSY was
// written 0. Bytes reach the devices on the bus through IicTarget.
// The controller reaches its bus only through PF0 and PF1 in their IIC function (PCONF):
// with either pin in another one, bytes still take their time but no device sees them (no
// ACK, 0xFF read), reported once. CLKCON's gate freezes a byte on the bus where it is.
// Left out: slave modes (reported), arbitration (one master), the pins' own levels, IICADD
// (kept).
#pragma once

#include <cstdint>
#include <vector>

#include "board/core/guest_log.h"
#include "board/core/iic_target.h"
#include "board/core/registers.h"
#include "board/core/scheduler.h"
#include "board/core/signal.h"

namespace vorn {

class Iic : public RegisterBank {
  public:
    enum Offset : uint32_t { IICCON = 0x0, IICSTAT = 0x4, IICADD = 0x8, IICDS = 0xC };

    Iic(Scheduler &scheduler, GuestLog &log);
    void reset() override;

    // The bus's devices; each answers the address bytes it decodes.
    void attach(IicTarget &target) { targets_.push_back(&target); }
    // The MCLK cycles one byte with its ACK takes on the bus now.
    uint64_t byte_cycles() const;
    // CLKCON's gate for this block; while off, a byte on the bus waits where it is.
    void set_clock_enabled(bool enabled) override;

    // Whether SCL and SDA reach the bus (the port's functions); unconnected, they do.
    Pull<bool> pins_routed{"iic.pins", true};

    Line interrupt{"iic.interrupt"};
    Line *output(std::string_view name) override;

  private:
    enum class Next : uint8_t { None, Start, Transmit, Receive, Stop };
    void state(StateFields &s) override;
    void write_stat(uint32_t written);
    void write_con();
    void go(Next next);
    void byte_done();
    bool master() const;
    bool receiving() const;
    bool on_bus();
    IicTarget *addressed() const {
        return addressed_ < targets_.size() ? targets_[addressed_] : nullptr;
    }

    Scheduler &scheduler_;
    Event byte_event_;
    Register &con_, &stat_, &ds_;
    Field ack_enable_, slow_clock_, int_enable_, pending_, clock_value_;
    Field mode_, busy_, output_enable_, last_bit_;
    std::vector<IicTarget *> targets_;

    static constexpr uint8_t kNobody = 0xFF;
    uint8_t addressed_ = kNobody; // the device that acknowledged the address: its place
    bool busy_flag_ = false;      // a START has gone out and no STOP yet
    bool start_asked_ = false;    // IICSTAT asked for a (repeated) START while stalled
    bool stop_asked_ = false;     // IICSTAT's BUSY written 0 while busy
    bool acked_ = false;          // the last byte's ACK
    bool was_pending_ = false;    // IICCON's pending bit before a write
    uint8_t received_ = 0;        // the byte the running receive brings in
    uint64_t byte_left_ = 0;      // cycles left of the byte on the bus while the clock is off
    bool byte_frozen_ = false;    // a byte waits for the clock
};

} // namespace vorn
