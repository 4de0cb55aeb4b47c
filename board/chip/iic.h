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
// Left out: slave modes (reported), arbitration (one master), the pins' own levels (PF0/PF1
// as IICSCL/IICSDA are assumed), IICADD (kept).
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
};

} // namespace vorn
