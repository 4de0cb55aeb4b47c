// S3C44B0X bridge DMA (0x01F80000): channels 0 and 1, 0x20 apart.
//
// Modelled: the initial registers BDISRC/BDIDES/BDICNT and the current ones they load into on
// a start (BDICNT written with EN); one unit (byte, halfword or word) moved per request of the
// peripheral BDICNT's QSC names, read from the current source and written to the current
// destination through the board's bus, so the peripheral's own registers (IISFIF) see the
// access; increment, decrement and fixed addresses; terminal count with its STE state, the
// interrupt per unit or at terminal count (BDMA0 source 17, BDMA1 source 16), auto-reload from
// the initial registers or the stop (EN cleared in BDICNT as read back); CMD cancel; the BDMA
// clock gate of CLKCON (requests refused while off).
// A transfer costs no CPU time and takes no bus cycles here: the unit moves at the request.
// Left out: the transfer modes of TMD (every one served as handshake), QDS and the INT field
// (kept, no effect). TDM must match the source and destination (a register of the chip
// being a peripheral, the rest memory), or the start moves nothing and is reported. Reserved
// codes, counts that are not a multiple of the unit and an empty count are logged once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "board/core/guest_log.h"
#include "board/core/registers.h"
#include "board/core/scheduler.h"
#include "board/core/signal.h"

namespace vorn {

// What a channel moves data through: the board's bus, memory and peripheral registers alike.
struct DmaBus {
    std::function<uint32_t(uint32_t address, unsigned size)> read;
    std::function<void(uint32_t address, uint32_t value, unsigned size)> write;
};

class Bdma : public RegisterBank {
  public:
    static constexpr uint32_t kBase = 0x01F80000;
    static constexpr unsigned kChannels = 2;
    static constexpr uint32_t kChannelStride = 0x20;
    // Offsets within a channel; channel 1 adds kChannelStride.
    enum Offset : uint32_t {
        BDCON = 0x00,
        BDISRC = 0x04,
        BDIDES = 0x08,
        BDICNT = 0x0C,
        BDCSRC = 0x10,
        BDCDES = 0x14,
        BDCCNT = 0x18,
    };
    // BDICNT's QSC codes 00..11; Uart is UART0 for channel 0 and UART1 for channel 1.
    enum class RequestSource { None, Iis, Uart, Sio };

    Bdma(DmaBus bus, Scheduler &scheduler, GuestLog &log);

    // The registers and the unit counts; the clock gate is an input and keeps its level.
    void reset() override;

    // CLKCON bit 7 (RegisterBank::set_clock_enabled): requests are refused while it is off.

    // A peripheral asks the channel for one unit; true when the channel moved it.
    bool request(unsigned channel, RequestSource who);

    uint64_t units(unsigned channel) const { return ch_[channel].units; }
    // Started, not stopped or cancelled, with a unit left to move.
    bool active(unsigned channel) const { return ch_[channel].running; }
    // Bytes left in the current pass (BDCCNT[19:0]).
    uint32_t current_count(unsigned channel) const;

    // The channel's interrupt request, as interrupt controller source 17 - channel.
    Signal<unsigned> irq{"bdma.irq"};

  private:
    void save_model(StateWriter &out) const override;
    void load_model(StateReader &in) override;
    struct Channel {
        uint32_t con = 0;                      // QDS and INT; CMD reads 0 and STE lives in `ste`
        uint32_t isrc = 0, ides = 0, icnt = 0; // as written (BDICNT's EN cleared at a stop)
        uint32_t csrc = 0, cdes = 0, ccnt = 0; // the current registers, mode bits included
        unsigned ste = 0;
        bool running = false;
        uint64_t units = 0;
    };

    void start(unsigned c);
    void stop(unsigned c);
    void write_con(unsigned c, uint32_t value);
    void write_cnt(unsigned c, uint32_t value);
    void log_channel(unsigned c, const char *what);
    void define_channel(unsigned c);
    void define_address(uint32_t offset, const char *name, const char *top, const char *address,
                        uint32_t &stored);

    DmaBus bus_;
    [[maybe_unused]] Scheduler &scheduler_; // transfers take no time in this model
    std::array<Channel, kChannels> ch_;
};

} // namespace vorn
