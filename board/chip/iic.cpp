/*
 * Runs the master side of the two-wire bus one byte at a time. Writes to IICSTAT start a transfer
 * or note what is to follow, and go() lets the attached devices see the byte at once and schedules
 * its end. byte_done() then sets the pending bit, and the bus stalls until software writes IICCON
 * with that bit 0, which leads back to go() for the next step. A closed clock gate parks the
 * byte's remaining cycles instead of losing them.
 */
#include "board/chip/iic.h"

#include "board/machine/s3c44b0x.h"

namespace vorn {

namespace {
// master() tests the mode with >=, so it relies on the two master modes being the highest values
// of the field.
constexpr uint32_t kModeMasterReceive = 2, kModeMasterTransmit = 3;
constexpr unsigned kClocksPerByte = 9; // eight data bits and the ACK
} // namespace

Iic::Iic(Scheduler &scheduler, GuestLog &log)
    : RegisterBank(std::string(chip::kIic.name), log), scheduler_(scheduler),
      byte_event_(scheduler, "iic byte", [this](uint64_t) { byte_done(); }),
      con_(define(IICCON, "IICCON")
               .field("ACKEN", 7)
               .field("TXCLOCK", 6)
               .field("INTENABLE", 5)
               .field("PENDING", 4)
               .field("VALUE", {3, 0})),
      stat_(define(IICSTAT, "IICSTAT")
                .field("MODE", {7, 6})
                .field("BUSY", 5)
                .field("OUTPUT", 4)
                .field("ARBITRATION", 3, Access::ReadOnly)
                .field("ADDRESSED", 2, Access::ReadOnly)
                .field("ADDRESSZERO", 1, Access::ReadOnly)
                .field("LASTBIT", 0, Access::ReadOnly)),
      ds_(define(IICDS, "IICDS").field("DATA", {7, 0})), ack_enable_(con_.field("ACKEN")),
      slow_clock_(con_.field("TXCLOCK")), int_enable_(con_.field("INTENABLE")),
      pending_(con_.field("PENDING")), clock_value_(con_.field("VALUE")),
      mode_(stat_.field("MODE")), busy_(stat_.field("BUSY")), output_enable_(stat_.field("OUTPUT")),
      last_bit_(stat_.field("LASTBIT")) {
    define(IICADD, "IICADD").field("SLAVEADDRESS", {7, 1});
    // Writing the pending bit 1 does nothing; writing it 0 lets the stalled bus go on.
    con_.before_write([this] { was_pending_ = pending_.is_set(con_); })
        .on_write([this](uint32_t written) {
            // The bit stays set only if it was set before and is written 1, so software can clear
            // it but not raise it: 0 before and 1 written still gives 0.
            pending_.set(con_, was_pending_ && pending_.of(written));
            if (was_pending_ && !pending_.of(written))
                write_con();
        });
    stat_.on_write([this](uint32_t written) { write_stat(written); }).on_read([this] {
        // BUSY reads the bus, bit 0 the last ACK (0: acknowledged).
        return (stat_.value() & ~(busy_.mask() | last_bit_.mask())) | busy_.place(busy_flag_) |
               last_bit_.place(!acked_);
    });
    reset();
}

void Iic::reset() {
    RegisterBank::reset();
    // Cancelling keeps a byte begun before the reset from setting the pending bit after it. The
    // attached devices stay on the bus.
    scheduler_.cancel(byte_event_);
    addressed_ = kNobody;
    busy_flag_ = start_asked_ = stop_asked_ = acked_ = was_pending_ = byte_frozen_ = false;
    received_ = 0;
    byte_left_ = 0;
}

void Iic::set_clock_enabled(bool enabled) {
    if (enabled == clock_enabled())
        return;
    RegisterBank::set_clock_enabled(enabled);
    const uint64_t now = scheduler_.now();
    if (!enabled && byte_event_.scheduled()) {
        // With the end due at cycle 1000 and the gate closed at 400, 600 cycles are kept; opened
        // again at 5000, the byte ends at 5600. An end already due leaves 0, as the unsigned
        // subtraction would otherwise wrap.
        byte_left_ = byte_event_.when() > now ? byte_event_.when() - now : 0;
        byte_frozen_ = true;
        scheduler_.cancel(byte_event_);
    } else if (enabled && byte_frozen_) {
        byte_frozen_ = false;
        scheduler_.schedule_in(byte_event_, byte_left_);
    }
}

// SCL and SDA are PF0 and PF1 only in their IIC function; else the devices see nothing.
bool Iic::on_bus() {
    if (pins_routed())
        return true;
    report("a transfer with PF0/PF1 not set to IICSCL/IICSDA in PCONF; no device sees it");
    return false;
}

Line *Iic::output(std::string_view name) {
    return find_output({&interrupt}, name);
}

// With TXCLOCK 0 and a clock value of 15 a byte takes 9 x 16 x 16 = 2304 cycles; with TXCLOCK 1
// and value 0 it takes 9 x 512 = 4608.
uint64_t Iic::byte_cycles() const {
    const uint64_t divider = slow_clock_.is_set(con_) ? 512 : 16;
    return kClocksPerByte * divider * (clock_value_.get(con_) + 1);
}

bool Iic::master() const {
    return mode_.get(stat_) >= kModeMasterReceive;
}

bool Iic::receiving() const {
    return mode_.get(stat_) == kModeMasterReceive;
}

void Iic::write_stat(uint32_t written) {
    if (!output_enable_.of(written))
        return;
    if (!master()) {
        report("IICSTAT: slave mode " + std::to_string(mode_.get(stat_)) + " not modelled");
        return;
    }
    if (busy_.of(written)) {
        if (!busy_flag_)
            go(Next::Start);
        else
            start_asked_ = true; // a repeated START, when the stalled bus goes on
    } else if (busy_flag_) {
        // Only noted here: the STOP goes out when software next clears the pending bit in IICCON.
        stop_asked_ = true;
    }
}

void Iic::write_con() {
    if (!busy_flag_)
        return;
    // STOP wins if a repeated START was asked for as well; go() drops both requests in either
    // case, so neither is left for a later byte.
    if (stop_asked_)
        go(Next::Stop);
    else if (start_asked_)
        go(Next::Start);
    else
        go(receiving() ? Next::Receive : Next::Transmit);
}

// What the byte does on the bus happens as it starts; its end (nine clocks on) sets the
// pending bit.
void Iic::go(Next next) {
    const uint8_t data = uint8_t(ds_.value());
    const bool bus = on_bus();
    switch (next) {
    case Next::Start:
        busy_flag_ = true;
        start_asked_ = stop_asked_ = false;
        addressed_ = kNobody;
        // start() stands first in the condition so that every device sees the START, even after
        // another has acknowledged. The first one in attach order to acknowledge is the one
        // addressed.
        for (size_t i = 0; bus && i < targets_.size(); ++i)
            if (targets_[i]->start(data) && addressed_ == kNobody)
                addressed_ = uint8_t(i);
        acked_ = addressed_ != kNobody;
        break;
    case Next::Transmit:
        acked_ = bus && addressed() && addressed()->write(data);
        break;
    case Next::Receive:
        // Here the ACK is the master's own, and the device is told of it with the read. With ACKEN
        // 0 the byte goes unacknowledged and LASTBIT reads 1.
        acked_ = ack_enable_.is_set(con_);
        // Nobody driving SDA reads as the pull-up.
        received_ = bus && addressed() ? addressed()->read(acked_) : 0xFF;
        break;
    case Next::Stop:
        for (size_t i = 0; bus && i < targets_.size(); ++i)
            targets_[i]->stop();
        // STOP returns without scheduling a byte, so no pending bit and no interrupt follow it.
        busy_flag_ = stop_asked_ = start_asked_ = false;
        addressed_ = kNobody;
        return;
    case Next::None:
        return;
    }
    if (clock_enabled()) {
        scheduler_.schedule_in(byte_event_, byte_cycles());
    } else {
        // With the gate closed the byte is parked at its full length, and set_clock_enabled()
        // schedules it when the gate opens.
        byte_left_ = byte_cycles();
        byte_frozen_ = true;
    }
}

void Iic::byte_done() {
    // A received byte reaches IICDS only now, so software that reads it earlier still finds the
    // old value.
    if (receiving())
        ds_.set(received_);
    // Set whether or not the interrupt is enabled, so software can poll for it, and before the
    // pulse, so a handler finds it set.
    pending_.set(con_, 1);
    if (int_enable_.is_set(con_))
        interrupt.pulse();
}

void Iic::state(StateFields &s) {
    // This is a place in targets_, so a saved state fits only a machine that attaches its devices
    // in the same order.
    s.field("addressed", addressed_);
    s.field("busy", busy_flag_);
    s.field("start asked", start_asked_);
    s.field("stop asked", stop_asked_);
    s.field("acked", acked_);
    s.field("was pending", was_pending_);
    s.field("received", received_);
    s.field("byte left", byte_left_);
    s.field("byte frozen", byte_frozen_);
    s.event("byte", byte_event_);
}

} // namespace vorn
