// S3C44B0X UART (UART0 at 0x01D00000, UART1 at 0x01D04000).
//
// Modelled: line timing from UBRDIV and ULCON (16 x (UBRDIV + 1) MCLK cycles a bit, start,
// 5..8 data bits, parity, 1 or 2 stop bits); the 16-byte FIFOs or single holding registers;
// the shift register, one frame per byte; UTRSTAT, UFSTAT and UERSTAT; loop-back with Rx
// overrun; pulse interrupts at the FIFO trigger levels (or per byte without FIFOs) and on
// errors; a host sender on the receive pin at the line rate, flow control off, so that bytes
// finding the Rx FIFO full are lost with an overrun; the clock gate of CLKCON freezing both
// directions.
// Left out (logged once): Rx time-out, level interrupts, IrDA, break, flow control (UMCON
// is kept, UMSTAT reads 0), DMA requests (served as interrupt/polling mode), parity and
// framing errors (the host never makes them), the big-endian data port addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "board/core/fifo.h"
#include "board/core/guest_log.h"
#include "board/core/registers.h"
#include "board/core/scheduler.h"
#include "board/core/signal.h"

namespace vorn {

// Interrupt controller bit numbers of a UART's receive, transmit and error requests.
struct UartSources {
    unsigned rx, tx, error;
};

// A frame on one of the UART's pins: the byte, from `start` on, one bit each `bit_cycles`, in
// the format ULCON gave it (for a trace of the pin's levels).
struct UartFrame {
    uint64_t start;
    uint8_t byte;
    uint32_t ulcon;
    uint64_t bit_cycles;
};

// Sixteen bytes each way.
using ByteFifo = Fifo<uint8_t, 16>;

class Uart : public RegisterBank {
  public:
    static constexpr uint32_t kUart0Base = 0x01D00000, kUart1Base = 0x01D04000;
    static constexpr UartSources kUart0Sources{7, 3, 14}, kUart1Sources{6, 2, 14};
    enum Offset : uint32_t {
        ULCON = 0x00,
        UCON = 0x04,
        UFCON = 0x08,
        UMCON = 0x0C,
        UTRSTAT = 0x10,
        UERSTAT = 0x14,
        UFSTAT = 0x18,
        UMSTAT = 0x1C,
        UTXH = 0x20,
        URXH = 0x24,
        UBRDIV = 0x28,
    };

    Uart(std::string name, UartSources sources, Scheduler &scheduler, GuestLog &log);

    // The chip's registers, FIFOs and line; bytes the host has queued stay queued.
    void reset() override;

    // CLKCON's gate for this block; while off, bytes in flight wait where they are.
    void set_clock_enabled(bool enabled) override;

    // Host side: bytes arriving on the receive pin, sent one frame apart.
    void receive(std::string_view bytes);
    // Host bytes not yet received plus bytes waiting in the Rx FIFO.
    size_t input_pending() const { return host_.size() + rx_.count(); }
    // MCLK cycles of one frame in the current line format.
    uint64_t cycles_per_byte() const;
    bool transmitter_idle() const { return tx_.count() == 0 && !shifting_; }

    // Each byte that has left the transmit pin, at the end of its frame (not in loop-back).
    Signal<uint8_t> tx;
    // A pulse request on the given interrupt source.
    Signal<unsigned> irq;
    // Each frame as it starts on the transmit pin (also in loop-back) and on the receive pin.
    Signal<UartFrame> txd, rxd;

  private:
    void save_model(StateWriter &out) const override;
    void load_model(StateReader &in) override;
    unsigned fifo_capacity() const;
    bool fifo_mode() const { return fifo_enable_.is_set(ufcon_); }
    bool tx_enabled() const;
    bool rx_enabled() const;
    bool host_may_send() const;
    // Starts the next frame at `at` if there is a byte and the line may run.
    void start_tx(uint64_t at);
    void start_rx(uint64_t at);
    void tx_done(uint64_t late);
    void rx_done(uint64_t late);
    void push_rx(uint8_t byte);
    void overrun();
    void interrupt(unsigned source);
    void write_ucon();
    void write_ufcon(uint32_t value);
    void write_utxh(uint32_t value);
    uint32_t read_utrstat() const;
    uint32_t read_uerstat();
    uint32_t read_ufstat() const;
    uint32_t read_urxh();

    UartSources sources_;
    Scheduler &scheduler_;
    Event tx_event_, rx_event_;
    Register &ulcon_, &ucon_, &ufcon_, &umcon_, &ubrdiv_;
    Field word_length_, two_stop_bits_, parity_;
    Field rx_mode_, tx_mode_, send_break_, loop_back_, error_int_;
    Field fifo_enable_, rx_reset_, tx_reset_, rx_trigger_, tx_trigger_;
    uint32_t uerstat_ = 0;
    ByteFifo tx_, rx_;
    bool shifting_ = false;    // a byte is in the transmit shift register
    uint8_t shift_byte_ = 0;   // that byte
    bool receiving_ = false;   // the host's next byte is on the receive pin
    std::deque<uint8_t> host_; // host bytes, the one being received first
    // Cycles left of the frames in flight while the clock is gated.
    uint64_t tx_left_ = 0, rx_left_ = 0;
};

} // namespace vorn
