// S3C44B0X IIS bus interface (0x01D18000), master mode.
//
// Modelled: the 8-entry transmit and receive FIFOs of 16-bit samples and their counts in
// IISFCON; the frame clock MCLK / prescaler A / (256 or 384 per IISMOD), running while the
// interface and the prescaler are enabled and the IIS clock gate is on; per frame, two samples
// (channel 0, then 1) leave the transmit FIFO and two arrive in the receive FIFO, in the
// directions IISMOD selects and the FIFO enables and channel-idle bits allow. An empty
// transmit FIFO at a frame sends silence and a full receive FIFO drops the frame; both are
// counted. FIFOs in DMA access mode (IISFCON) with their requests enabled (IISCON) ask the
// DMA for a sample whenever the transmit FIFO has room or the receive FIFO holds one. The
// L/R index reads the channel of the half frame under way (1 while stopped).
// Each frame sent carries the format IISMOD gives it (IIS or MSB-justified, 256 or 384 fs, 8
// or 16 bits), for the codec to check against its own setting.
// Left out: the serial bit clock and slave mode (logged).
// Not settled by public references, kept as they are: the polarity of IISCON's FIFO-ready
// flags (read here as "not empty"), the FIFO depth (8), and IISPSR codes 9..15 (taken as the
// odd divide factors 3..15).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "board/core/fifo.h"
#include "board/core/guest_log.h"
#include "board/core/registers.h"
#include "board/core/signal.h"
#include "board/core/scheduler.h"

namespace vorn {

// Eight 16-bit samples each way.
using SampleFifo = Fifo<uint16_t, 8>;

// One frame of the bus as the pins carry it, for a trace of their levels: from `start` on,
// `period` cycles, framed as IISMOD says; the samples sent and received, if any.
struct IisBusFrame {
    uint64_t start;
    uint32_t period;
    uint32_t mod;
    bool sent, received;
    int16_t out[2], in[2];
};

// The transmit and receive FIFOs' counts.
struct IisFifoLevels {
    unsigned tx, rx;
};

class Iis : public RegisterBank {
  public:
    enum Offset : uint32_t {
        IISCON = 0x00,
        IISMOD = 0x04,
        IISPSR = 0x08,
        IISFCON = 0x0C,
        IISFIF = 0x10
    };

    Iis(Scheduler &scheduler, GuestLog &log);

    void reset() override;

    bool running() const;
    // The IIS clock gate (CLKCON bit 14): the frame clock stops while it is off.
    void set_clock_enabled(bool enabled) override;
    // MCLK cycles per frame, from prescaler A and the codec clock ratio.
    uint32_t frame_period() const;

    unsigned tx_count() const { return tx_.count(); }
    unsigned rx_count() const { return rx_.count(); }
    uint64_t tx_underruns() const { return tx_underruns_; }
    uint64_t rx_overruns() const { return rx_overruns_; }
    uint64_t frames_sent() const { return frames_sent_; }

    // Each frame sent to the codec.
    Signal<AudioFrame> frames{"iis.out"};
    // Each frame on the bus's pins, as it starts; and each change of the FIFOs' counts.
    Signal<IisBusFrame> bus{"iis.bus"};
    Signal<IisFifoLevels> fifo_levels{"iis.fifo"};
    // The codec's next input frame (IISDI); silence when unconnected.
    Pull<std::pair<int16_t, int16_t>> frame_in{"iis.sdi"};
    // Every word the processor writes to IISFIF, before the FIFO keeps its low half.
    Signal<uint32_t> fifo_writes{"iis.fifo_writes"};
    // DMA requests: the DMA serves one by moving a sample through IISFIF and answers whether
    // it did. Asked again while the FIFO still needs service.
    Pull<bool> tx_dma_request{"iis.tx_dma"}, rx_dma_request{"iis.rx_dma"};

  private:
    void state(StateFields &s) override;
    void update_clock();
    void frame(uint64_t late);
    void serve_dma();
    bool tx_dma() const;
    bool rx_dma() const;
    bool transmitting() const;
    bool receiving() const;
    uint32_t read_con();
    uint32_t con_now() const;
    uint32_t read_fifo();
    void write_fifo(uint32_t value);
    void levels_changed() const {
        if (fifo_levels.heard())
            fifo_levels.send({tx_.count(), rx_.count()});
    }

    Scheduler &scheduler_;
    Event frame_event_;
    Register &con_, &mod_, &psr_, &fcon_;
    struct {
        Field enable, prescaler, rx_idle, tx_idle, rx_dma, tx_dma, rx_ready, tx_ready, lr_index;
    } con_bits_;
    struct {
        Field fs384, bits16, msb_justified, receive, transmit;
    } mod_bits_;
    Field psa_, psb_;
    struct {
        Field rx_count, tx_count, rx_enable, tx_enable, rx_dma, tx_dma;
    } fcon_bits_;
    SampleFifo tx_, rx_;
    uint64_t tx_underruns_ = 0, rx_overruns_ = 0, frames_sent_ = 0;
    uint64_t frame_start_ = 0; // cycle at which the frame under way began
    bool serving_dma_ = false;
};

} // namespace vorn
