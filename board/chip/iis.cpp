/*
 * Moves 16-bit samples between two FIFOs and the codec, one stereo frame per scheduled event.
 * update_clock() starts or stops that event whenever the enables or the clock gate change, and
 * frame() empties and fills the FIFOs, then schedules its successor. Software and the DMA both
 * reach the samples through IISFIF; serve_dma() keeps asking the DMA for transfers while a FIFO
 * needs them and the DMA answers. The FIFO counts, the ready flags and the channel index are
 * worked out at each read from the FIFOs and from the cycle at which the frame began.
 */
#include "board/chip/iis.h"

#include "board/machine/s3c44b0x.h"

namespace vorn {

namespace {

// Prescaler value to divide factor.
constexpr uint32_t kDivide[16] = {2, 4, 6, 8, 10, 12, 14, 16, 1, 3, 5, 7, 9, 11, 13, 15};

} // namespace

Iis::Iis(Scheduler &scheduler, GuestLog &log)
    : RegisterBank(std::string(chip::kIis.name), log), scheduler_(scheduler),
      frame_event_(scheduler, "iis frame", [this](uint64_t late) { frame(late); }),
      con_(define(IISCON, "IISCON")
               .reset_value(0x100)
               .field("ENABLE", 0)
               .field("PRESCALER", 1)
               .field("RXIDLE", 2)
               .field("TXIDLE", 3)
               .field("RXDMA", 4)
               .field("TXDMA", 5)
               .field("RXREADY", 6, Access::ReadOnly)
               .field("TXREADY", 7, Access::ReadOnly)
               .field("LRINDEX", 8, Access::ReadOnly)),
      mod_(define(IISMOD, "IISMOD")
               .field("SCLK", {1, 0})
               .field("FS384", 2)
               .field("BITS16", 3)
               .field("MSBJUSTIFIED", 4)
               .field("LRLEVEL", 5)
               .field("RECEIVE", 6)
               .field("TRANSMIT", 7)
               .unmodelled("slave mode", 8, {0}, "the interface runs as master")),
      psr_(define(IISPSR, "IISPSR").field("PSB", {3, 0}).field("PSA", {7, 4})),
      fcon_(define(IISFCON, "IISFCON")
                .field("RXCOUNT", {3, 0}, Access::ReadOnly)
                .field("TXCOUNT", {7, 4}, Access::ReadOnly)
                .field("RXENABLE", 8)
                .field("TXENABLE", 9)
                .field("RXDMA", 10)
                .field("TXDMA", 11)),
      con_bits_{con_.field("ENABLE"),  con_.field("PRESCALER"), con_.field("RXIDLE"),
                con_.field("TXIDLE"),  con_.field("RXDMA"),     con_.field("TXDMA"),
                con_.field("RXREADY"), con_.field("TXREADY"),   con_.field("LRINDEX")},
      mod_bits_{mod_.field("FS384"), mod_.field("BITS16"), mod_.field("MSBJUSTIFIED"),
                mod_.field("RECEIVE"), mod_.field("TRANSMIT")},
      psa_(psr_.field("PSA")),
      psb_(psr_.field("PSB")), fcon_bits_{fcon_.field("RXCOUNT"),  fcon_.field("TXCOUNT"),
                                          fcon_.field("RXENABLE"), fcon_.field("TXENABLE"),
                                          fcon_.field("RXDMA"),    fcon_.field("TXDMA")} {
    // The second function gives the same value as the first but leaves the scheduler alone.
    con_.on_read([this] { return read_con(); }, [this] { return con_now(); });
    for (Register *r : {&con_, &mod_})
        r->on_write([this](uint32_t) { update_clock(); });
    psr_.on_write([this](uint32_t) {
        if (psa_.get(psr_) != psb_.get(psr_))
            report("prescalers A and B differ; the codec clock follows prescaler A");
    });
    fcon_
        .on_read([this] {
            // The counts are merged in at the read: 8 samples to send and 3 received add 0x83.
            return fcon_.value() | fcon_bits_.tx_count.place(tx_.count()) |
                   fcon_bits_.rx_count.place(rx_.count());
        })
        .on_write([this](uint32_t) { serve_dma(); });
    // The first read function takes a sample out of the receive FIFO; the second only looks at the
    // front one, and gives 0 when there is none.
    define(IISFIF, "IISFIF")
        .widths(kHalf)
        .on_read([this] { return read_fifo(); },
                 [this] { return rx_.count() ? uint32_t(rx_.front()) : 0u; })
        .on_write([this](uint32_t value) { write_fifo(value); });
    reset();
}

void Iis::reset() {
    RegisterBank::reset();
    tx_.clear();
    rx_.clear();
    tx_underruns_ = rx_overruns_ = frames_sent_ = frame_start_ = 0;
    scheduler_.cancel(frame_event_);
    levels_changed();
}

bool Iis::running() const {
    return con_bits_.enable.is_set(con_) && con_bits_.prescaler.is_set(con_) && clock_enabled();
}

void Iis::set_clock_enabled(bool enabled) {
    if (enabled == clock_enabled())
        return;
    RegisterBank::set_clock_enabled(enabled);
    update_clock();
}

// Four switches must agree: DMA access and the FIFO enable in IISFCON, the request enable in
// IISCON, and a running frame clock.
bool Iis::tx_dma() const {
    return fcon_bits_.tx_dma.is_set(fcon_) && fcon_bits_.tx_enable.is_set(fcon_) &&
           con_bits_.tx_dma.is_set(con_) && running();
}

bool Iis::rx_dma() const {
    return fcon_bits_.rx_dma.is_set(fcon_) && fcon_bits_.rx_enable.is_set(fcon_) &&
           con_bits_.rx_dma.is_set(con_) && running();
}

// Requests stay up while the FIFO needs service; each served one moves a sample through
// IISFIF, which comes back into this model as a register access.
void Iis::serve_dma() {
    // A served request comes back as register accesses, which can lead here again. The nested call
    // returns at once and the loop already running carries on.
    if (serving_dma_)
        return;
    serving_dma_ = true;
    // The condition does all the work: each request moves one sample, so an empty FIFO takes eight
    // before full() ends the loop. A DMA that answers false ends it sooner, and the switches are
    // tested again each time round.
    while (tx_dma() && !tx_.full() && tx_dma_request()) {
    }
    while (rx_dma() && rx_.count() > 0 && rx_dma_request()) {
    }
    serving_dma_ = false;
}

// PSA 1 divides by 4, so at 256 fs a frame lasts 1024 cycles; PSA 8 divides by 1, which at 384 fs
// gives 384 cycles.
uint32_t Iis::frame_period() const {
    const uint32_t fs_ratio = mod_bits_.fs384.is_set(mod_) ? 384 : 256;
    return kDivide[psa_.get(psr_)] * fs_ratio;
}

bool Iis::transmitting() const {
    return mod_bits_.transmit.is_set(mod_) && fcon_bits_.tx_enable.is_set(fcon_) &&
           !con_bits_.tx_idle.is_set(con_);
}

bool Iis::receiving() const {
    return mod_bits_.receive.is_set(mod_) && fcon_bits_.rx_enable.is_set(fcon_) &&
           !con_bits_.rx_idle.is_set(con_);
}

void Iis::update_clock() {
    if (!running()) {
        // Stopping drops the frame under way; a later start begins a whole new frame instead of
        // finishing this one.
        scheduler_.cancel(frame_event_);
        return;
    }
    // A frame already under way is left alone, so rewriting IISCON or IISMOD does not restart it;
    // a changed period counts from the next frame on.
    if (!frame_event_.scheduled()) {
        frame_start_ = scheduler_.now();
        scheduler_.schedule_in(frame_event_, frame_period());
    }
    serve_dma();
}

void Iis::frame(uint64_t late) {
    // `late` is how far past its due cycle the event runs, so now minus late is the cycle the
    // frame belongs to.
    IisBusFrame pins{scheduler_.now() - late, frame_period(), mod_.value(), false, false, {}, {}};
    if (transmitting()) {
        AudioFrame out{scheduler_.now() - late,
                       0,
                       0,
                       {mod_bits_.msb_justified.is_set(mod_), mod_bits_.fs384.is_set(mod_),
                        mod_bits_.bits16.is_set(mod_)}};
        if (tx_.count() >= 2) {
            out.left = int16_t(tx_.pop());
            out.right = int16_t(tx_.pop());
        } else {
            // A lone sample goes out on the left with silence on the right. That empties the FIFO,
            // so the next sample written is a left one again. The frame still counts as sent.
            ++tx_underruns_;
            if (tx_.count() == 1)
                out.left = int16_t(tx_.pop());
        }
        ++frames_sent_;
        pins.sent = true;
        pins.out[0] = out.left;
        pins.out[1] = out.right;
        frames.send(out);
    }
    if (receiving()) {
        // The codec is asked for its frame even if there is no room, so its input moves on in step
        // with the bus. A frame is dropped whole: with 7 samples held, storing just one would swap
        // the channels from then on.
        const auto in = frame_in();
        if (SampleFifo::kDepth - rx_.count() >= 2) {
            rx_.push(uint16_t(in.first));
            rx_.push(uint16_t(in.second));
        } else {
            ++rx_overruns_;
        }
        pins.received = true;
        pins.in[0] = in.first;
        pins.in[1] = in.second;
    }
    if (bus.heard())
        bus.send(pins);
    levels_changed();
    // Keep the frame clock's phase even when the event ran late.
    frame_start_ = scheduler_.now() - late;
    // Counting from the due cycle keeps lateness from adding up: due at 5000, run at 5012 with a
    // period of 1024, the next frame falls at 6024 and not at 6036.
    scheduler_.schedule_at(frame_event_, frame_start_ + frame_period());
    serve_dma();
}

// The status fields are computed; what is stored there (the reset value's index) is not read.
// A loop polling the channel index is not passed over beyond its next change.
uint32_t Iis::read_con() {
    if (running()) {
        // For a frame of 1024 cycles, a read 100 cycles in gives the change at 512, and one 600
        // cycles in gives the frame's end at 1024.
        const uint64_t half = frame_period() / 2;
        const uint64_t into = scheduler_.now() - frame_start_;
        scheduler_.hold_idle_until(frame_start_ + (into >= half ? 2 * half : half));
    }
    return con_now();
}

uint32_t Iis::con_now() const {
    unsigned right = 1; // the right channel's index while stopped
    // With a period of 1024, cycles 0 to 511 read index 0 and the rest read 1.
    if (running())      // left during the first half of the frame, right during the second
        right = scheduler_.now() - frame_start_ >= frame_period() / 2;
    return (con_.value() & ~con_.read_only_bits()) | con_bits_.lr_index.place(right) |
           con_bits_.tx_ready.place(tx_.count() > 0) | con_bits_.rx_ready.place(rx_.count() > 0);
}

uint32_t Iis::read_fifo() {
    if (rx_.count() == 0) {
        report("read of IISFIF with the receive FIFO empty");
        return 0;
    }
    const uint32_t sample = rx_.pop();
    levels_changed();
    return sample;
}

void Iis::write_fifo(uint32_t value) {
    // Listeners get the word even when the FIFO then refuses it. Only the FIFO enable is checked
    // below, not the running clock, so software can fill the FIFO before it starts the interface.
    fifo_writes.send(value);
    if (!fcon_bits_.tx_enable.is_set(fcon_))
        report("write to IISFIF with the transmit FIFO disabled",
               " (" + written_value(value, 2) + ")");
    else if (tx_.full())
        report("write to IISFIF with the transmit FIFO full; sample lost",
               " (" + written_value(value, 2) + ")");
    else {
        tx_.push(uint16_t(value));
        levels_changed();
    }
}

void Iis::state(StateFields &s) {
    tx_.state(s, "tx fifo");
    rx_.state(s, "rx fifo");
    s.field("tx underruns", tx_underruns_);
    s.field("rx overruns", rx_overruns_);
    s.field("frames sent", frames_sent_);
    // Saved beside the event because the channel index is worked out from the distance to this
    // cycle.
    s.field("frame start", frame_start_);
    s.field("serving dma", serving_dma_);
    s.event("frame", frame_event_);
}

} // namespace vorn
