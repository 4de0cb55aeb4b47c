#include "board/chip/iis.h"

namespace vorn {

namespace {

// Prescaler value to divide factor.
constexpr uint32_t kDivide[16] = {2, 4, 6, 8, 10, 12, 14, 16, 1, 3, 5, 7, 9, 11, 13, 15};

constexpr uint32_t kConEnable = 1u << 0, kConPrescaler = 1u << 1, kConRxIdle = 1u << 2,
                   kConTxIdle = 1u << 3, kConRxDma = 1u << 4, kConTxDma = 1u << 5;
constexpr uint32_t kFconRxEnable = 1u << 8, kFconTxEnable = 1u << 9, kFconRxDma = 1u << 10,
                   kFconTxDma = 1u << 11;

} // namespace

Iis::Iis(Scheduler &scheduler, GuestLog &log)
    : RegisterBank("iis", log), scheduler_(scheduler),
      frame_event_(scheduler, "iis frame", [this](uint64_t late) { frame(late); }),
      // [8:6]: the channel index and the FIFO-ready flags.
      con_(define(IISCON, "IISCON").reset_value(0x100).writable(0x3F).read_only(0x1C0)),
      mod_(define(IISMOD, "IISMOD").writable(0x1FF)), psr_(define(IISPSR, "IISPSR").writable(0xFF)),
      // [7:0]: the FIFO counts.
      fcon_(define(IISFCON, "IISFCON").writable(0xF00).read_only(0xFF)) {
    con_.on_read([this] { return read_con(); });
    for (Register *r : {&con_, &mod_})
        r->on_write([this](uint32_t) { update_clock(); });
    psr_.on_write([this](uint32_t) {
        if ((psr_.value() >> 4) != (psr_.value() & 0xF))
            report("prescalers A and B differ; the codec clock follows prescaler A");
    });
    fcon_.on_read([this] { return fcon_.value() | (tx_.count() << 4) | rx_.count(); })
        .on_write([this](uint32_t) { serve_dma(); });
    define(IISFIF, "IISFIF")
        .widths(kHalf)
        .on_read([this] { return read_fifo(); })
        .on_write([this](uint32_t value) { write_fifo(value); });
    reset();
}

void Iis::reset() {
    RegisterBank::reset();
    tx_.clear();
    rx_.clear();
    tx_underruns_ = rx_overruns_ = frames_sent_ = 0;
    scheduler_.cancel(frame_event_);
    levels_changed();
}

bool Iis::running() const {
    const uint32_t con = con_.value();
    return (con & kConEnable) && (con & kConPrescaler) && clock_enabled();
}

void Iis::set_clock_enabled(bool enabled) {
    if (enabled == clock_enabled())
        return;
    RegisterBank::set_clock_enabled(enabled);
    update_clock();
}

bool Iis::tx_dma() const {
    const uint32_t fcon = fcon_.value();
    return (fcon & kFconTxDma) && (fcon & kFconTxEnable) && (con_.value() & kConTxDma) && running();
}

bool Iis::rx_dma() const {
    const uint32_t fcon = fcon_.value();
    return (fcon & kFconRxDma) && (fcon & kFconRxEnable) && (con_.value() & kConRxDma) && running();
}

// Requests stay up while the FIFO needs service; each served one moves a sample through
// IISFIF, which comes back into this model as a register access.
void Iis::serve_dma() {
    if (serving_dma_)
        return;
    serving_dma_ = true;
    while (tx_dma() && !tx_.full() && on_tx_dma_request && on_tx_dma_request()) {
    }
    while (rx_dma() && rx_.count() > 0 && on_rx_dma_request && on_rx_dma_request()) {
    }
    serving_dma_ = false;
}

uint32_t Iis::frame_period() const {
    const uint32_t fs_ratio = (mod_.value() & (1u << 2)) ? 384 : 256;
    return kDivide[(psr_.value() >> 4) & 0xF] * fs_ratio;
}

bool Iis::transmitting() const {
    return (mod_.value() & 0x80) && (fcon_.value() & kFconTxEnable) && !(con_.value() & kConTxIdle);
}

bool Iis::receiving() const {
    return (mod_.value() & 0x40) && (fcon_.value() & kFconRxEnable) && !(con_.value() & kConRxIdle);
}

void Iis::update_clock() {
    if (!running()) {
        scheduler_.cancel(frame_event_);
        return;
    }
    if (mod_.value() & (1u << 8))
        report("slave mode is not modelled; the interface runs as master");
    if (!frame_event_.scheduled()) {
        frame_start_ = scheduler_.now();
        scheduler_.schedule_in(frame_event_, frame_period());
    }
    serve_dma();
}

void Iis::frame(uint64_t late) {
    IisBusFrame pins{scheduler_.now() - late, frame_period(), mod_.value(), false, false, {}, {}};
    if (transmitting()) {
        const uint32_t mod = mod_.value();
        AudioFrame out{scheduler_.now() - late,
                       0,
                       0,
                       {bool(mod & (1u << 4)), bool(mod & (1u << 2)), bool(mod & (1u << 3))}};
        if (tx_.count() >= 2) {
            out.left = int16_t(tx_.pop());
            out.right = int16_t(tx_.pop());
        } else {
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
        const auto in = frame_in ? frame_in() : std::pair<int16_t, int16_t>{0, 0};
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
    scheduler_.schedule_at(frame_event_, frame_start_ + frame_period());
    serve_dma();
}

uint32_t Iis::read_con() {
    uint32_t status = 0x100; // the right channel's index while stopped
    if (running()) {
        // Left during the first half of the frame, right during the second.
        const uint64_t half = frame_period() / 2;
        const uint64_t into = scheduler_.now() - frame_start_;
        status = into >= half ? 0x100 : 0;
        scheduler_.hold_idle_until(frame_start_ + (into >= half ? 2 * half : half));
    }
    if (tx_.count() > 0)
        status |= 1u << 7;
    if (rx_.count() > 0)
        status |= 1u << 6;
    return con_.value() | status;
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
    if (on_fifo_write)
        on_fifo_write(value);
    if (!(fcon_.value() & kFconTxEnable))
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

void Iis::save_model(StateWriter &out) const {
    tx_.save(out);
    rx_.save(out);
    for (uint64_t v : {tx_underruns_, rx_overruns_, frames_sent_, frame_start_})
        out.u64(v);
    out.boolean(serving_dma_);
}

void Iis::load_model(StateReader &in) {
    tx_.load(in);
    rx_.load(in);
    for (uint64_t *v : {&tx_underruns_, &rx_overruns_, &frames_sent_, &frame_start_})
        *v = in.u64();
    serving_dma_ = in.boolean();
}

} // namespace vorn
