/*
 * Simulates a serial port frame by frame instead of bit by bit: a byte from tx_ or the host's
 * queue occupies its line until one scheduler event marks the frame's end. That event hands the
 * byte on and starts the next frame, so a direction runs itself until it has no byte, is disabled
 * or is gated. Whatever may lift such a stop, be it a register write, new host bytes or the clock
 * returning, must call start_tx or start_rx again; both do nothing when a frame is already under
 * way.
 */
#include "board/chip/uart.h"

#include <cctype>

namespace vorn {

namespace {

constexpr uint32_t kUerstatOverrun = 1u << 0;
constexpr const char *kDmaMode = "no DMA requests; served as interrupt or polling mode";

// Trigger levels of UFCON[7:6] (Tx) and UFCON[5:4] (Rx).
constexpr unsigned kTxTrigger[4] = {0, 4, 8, 12};
constexpr unsigned kRxTrigger[4] = {4, 8, 12, 16};

// Signal names are lower case, as a trace lists them.
std::string lower(std::string name) {
    for (char &c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

// The field handles are looked up by name in registers defined earlier in the list, so the header
// must declare the registers before the fields.
Uart::Uart(std::string name, Scheduler &scheduler, GuestLog &log)
    : RegisterBank(name, log), tx(lower(name) + ".tx"), rx_interrupt(lower(name) + ".rx_interrupt"),
      tx_interrupt(lower(name) + ".tx_interrupt"),
      error_interrupt(lower(name) + ".error_interrupt"), txd(lower(name) + ".txd"),
      rxd(lower(name) + ".rxd"), scheduler_(scheduler),
      tx_event_(scheduler, name + " tx", [this](uint64_t late) { tx_done(late); }),
      rx_event_(scheduler, name + " rx", [this](uint64_t late) { rx_done(late); }),
      ulcon_(define(ULCON, "ULCON")
                 .field("WORDLENGTH", {1, 0})
                 .field("STOPBITS", 2)
                 .field("PARITY", {5, 3})
                 .unmodelled("infra-red mode", 6, {0}, "normal mode used")),
      ucon_(define(UCON, "UCON")
                .unmodelled("receive mode", {1, 0}, {0, 1}, kDmaMode)
                .unmodelled("transmit mode", {3, 2}, {0, 1}, kDmaMode)
                .unmodelled("send break", 4, {0}, "the bit clears as after the break")
                .field("LOOPBACK", 5)
                .field("RXERRORINT", 6)
                .unmodelled("Rx time-out", 7)
                .unmodelled("Rx interrupt type", 8, {0}, "pulses are sent")
                .unmodelled("Tx interrupt type", 9, {0}, "pulses are sent")),
      // The FIFO resets act and clear themselves.
      ufcon_(define(UFCON, "UFCON")
                 .field("FIFOENABLE", 0)
                 .field("RXRESET", 1, Access::WriteOnly)
                 .field("TXRESET", 2, Access::WriteOnly)
                 .field("RXTRIGGER", {5, 4})
                 .field("TXTRIGGER", {7, 6})),
      umcon_(define(UMCON, "UMCON")
                 .field("RTS", 0)
                 .unmodelled("automatic flow control", 4, {0}, "UMSTAT reads 0")),
      ubrdiv_(define(UBRDIV, "UBRDIV").field("UBRDIV", {15, 0})),
      word_length_(ulcon_.field("WORDLENGTH")), two_stop_bits_(ulcon_.field("STOPBITS")),
      parity_(ulcon_.field("PARITY")), rx_mode_(ucon_.field("receive mode")),
      tx_mode_(ucon_.field("transmit mode")), send_break_(ucon_.field("send break")),
      loop_back_(ucon_.field("LOOPBACK")), error_int_(ucon_.field("RXERRORINT")),
      fifo_enable_(ufcon_.field("FIFOENABLE")), rx_reset_(ufcon_.field("RXRESET")),
      tx_reset_(ufcon_.field("TXRESET")), rx_trigger_(ufcon_.field("RXTRIGGER")),
      tx_trigger_(ufcon_.field("TXTRIGGER")) {
    ucon_.on_write([this](uint32_t) { write_ucon(); });
    ufcon_.on_write([this](uint32_t value) { write_ufcon(value); });
    define(UTRSTAT, "UTRSTAT").read_only().reset_value(0x6).on_read([this] {
        return read_utrstat();
    });
    // Errors clear as they are read.
    define(UERSTAT, "UERSTAT")
        .read_only()
        .on_read([this] { return read_uerstat(); }, [this] { return uerstat_; });
    define(UFSTAT, "UFSTAT").read_only().on_read([this] { return read_ufstat(); });
    define(UMSTAT, "UMSTAT").read_only();
    define(UTXH, "UTXH").widths(kByte).write_only().on_write([this](uint32_t value) {
        write_utxh(value);
    });
    // The first reader takes the byte out; the second only looks at the front one, and gives 0
    // without a log entry when there is none.
    define(URXH, "URXH")
        .widths(kByte)
        .read_only()
        .on_read([this] { return read_urxh(); },
                 [this] { return rx_.count() ? uint32_t(rx_.front()) : 0u; });
    reset();
}

// A host byte that was arriving is still at the front of host_, so once the receiver runs again it
// comes in from its start bit.
void Uart::reset() {
    RegisterBank::reset();
    scheduler_.cancel(tx_event_);
    scheduler_.cancel(rx_event_);
    uerstat_ = 0;
    tx_.clear();
    rx_.clear();
    shifting_ = receiving_ = false;
    shift_byte_ = 0;
    tx_left_ = rx_left_ = 0;
}

uint64_t Uart::cycles_per_byte() const {
    const uint64_t data = 5 + word_length_.get(ulcon_);
    const uint64_t parity = parity_.get(ulcon_) >> 2; // 0xx: none
    const uint64_t stop = two_stop_bits_.is_set(ulcon_) ? 2 : 1;
    // At UBRDIV 25 with 8 data bits, no parity and one stop bit, a bit takes 16 * 26 = 416 cycles
    // and the frame of 10 bits 4160.
    return 16ull * (ubrdiv_.value() + 1) * (1 + data + parity + stop);
}

// Without FIFOs the same ByteFifo serves as a one-byte holding register. Switching FIFOs off does
// not drop bytes, so a count may exceed the capacity, which is why callers test with >=.
unsigned Uart::fifo_capacity() const {
    return fifo_mode() ? ByteFifo::kDepth : 1;
}

// Modes 10 and 11 ask for DMA; the data still moves as in mode 01.
bool Uart::tx_enabled() const {
    return tx_mode_.is_set(ucon_);
}

bool Uart::rx_enabled() const {
    return rx_mode_.is_set(ucon_);
}

// Flow control is off: the terminal sends at the line rate whatever the FIFO holds.
bool Uart::host_may_send() const {
    return clock_enabled() && rx_enabled() && !loop_back_.is_set(ucon_) && !host_.empty();
}

Line *Uart::output(std::string_view name) {
    return find_output({&rx_interrupt, &tx_interrupt, &error_interrupt}, name);
}

void Uart::set_clock_enabled(bool enabled) {
    if (enabled == clock_enabled())
        return;
    RegisterBank::set_clock_enabled(enabled);
    const uint64_t now = scheduler_.now();
    if (!enabled) {
        // Freeze the frames in flight: they finish the same number of cycles after ungating.
        if (tx_event_.scheduled())
            tx_left_ = tx_event_.when() > now ? tx_event_.when() - now : 0;
        if (rx_event_.scheduled())
            rx_left_ = rx_event_.when() > now ? rx_event_.when() - now : 0;
        scheduler_.cancel(tx_event_);
        scheduler_.cancel(rx_event_);
        return;
    }
    // shifting_ and receiving_ stay true while gated and mark what to resume: a frame due at 5000,
    // gated at 3200 and released at 9000 ends at 10800.
    if (shifting_)
        scheduler_.schedule_in(tx_event_, tx_left_);
    if (receiving_)
        scheduler_.schedule_in(rx_event_, rx_left_);
    start_tx(scheduler_.now());
    start_rx(scheduler_.now());
}

void Uart::receive(std::string_view bytes) {
    host_.insert(host_.end(), bytes.begin(), bytes.end());
    start_rx(scheduler_.now());
}

// The next byte moves from the FIFO (or holding register) into the shift register.
void Uart::start_tx(uint64_t at) {
    if (shifting_ || !clock_enabled() || !tx_enabled() || tx_.count() == 0)
        return;
    // The pop comes first, so the level test below sees the count after it. Testing for equality
    // pulses once as the level falls: a full FIFO with trigger 4 pulses when its twelfth byte
    // leaves.
    shift_byte_ = tx_.pop();
    shifting_ = true;
    if (txd.heard())
        txd.send({at, shift_byte_, ulcon_.value(), 16ull * (ubrdiv_.value() + 1)});
    scheduler_.schedule_at(tx_event_, at + cycles_per_byte());
    if (!fifo_mode() || tx_.count() == kTxTrigger[tx_trigger_.get(ufcon_)])
        tx_interrupt.pulse();
}

void Uart::tx_done(uint64_t late) {
    shifting_ = false;
    // The loop-back bit is read as the frame ends, so a change during the frame decides where its
    // byte goes.
    if (loop_back_.is_set(ucon_)) {
        if (!rx_enabled())
            report("loop-back byte sent with the receiver off; byte lost");
        else if (rx_.count() >= fifo_capacity())
            overrun();
        else
            push_rx(shift_byte_);
    } else {
        tx.send(shift_byte_);
    }
    // Back to back: the next frame starts where this one ended.
    start_tx(scheduler_.now() - late);
}

void Uart::start_rx(uint64_t at) {
    if (receiving_ || !host_may_send())
        return;
    // The byte stays at the front of host_ until rx_done, so a frame abandoned by write_ucon loses
    // nothing.
    receiving_ = true;
    if (rxd.heard())
        rxd.send({at, host_.front(), ulcon_.value(), 16ull * (ubrdiv_.value() + 1)});
    scheduler_.schedule_at(rx_event_, at + cycles_per_byte());
}

void Uart::rx_done(uint64_t late) {
    receiving_ = false;
    if (host_.empty())
        return;
    // A byte that finds the FIFO (or the holding register) full is lost.
    if (rx_.count() >= fifo_capacity())
        overrun();
    else
        push_rx(host_.front());
    host_.pop_front();
    // An event due at 4160 that runs at 4200 has `late` 40, so the next frame still starts at
    // 4160.
    start_rx(scheduler_.now() - late);
}

// Callers check the capacity first. With trigger 8 the eighth byte pulses and the ninth does not;
// a new pulse needs the FIFO read below 8 and filled again.
void Uart::push_rx(uint8_t byte) {
    rx_.push(byte);
    if (!fifo_mode() || rx_.count() == kRxTrigger[rx_trigger_.get(ufcon_)])
        rx_interrupt.pulse();
}

// The waiting bytes are kept and the new one is dropped. The flag is set even with the error
// interrupt off, so polling can find it.
void Uart::overrun() {
    uerstat_ |= kUerstatOverrun;
    if (error_int_.is_set(ucon_))
        error_interrupt.pulse();
}

// Bit 1 covers tx_ only, bit 2 the shifter too: during the last frame, with nothing received, this
// reads 0x2, and after it 0x6.
uint32_t Uart::read_utrstat() const {
    uint32_t v = 0;
    if (rx_.count() > 0)
        v |= 1u << 0;
    if (tx_.count() == 0)
        v |= 1u << 1;
    if (tx_.count() == 0 && !shifting_)
        v |= 1u << 2;
    return v;
}

uint32_t Uart::read_uerstat() {
    const uint32_t v = uerstat_;
    uerstat_ = 0;
    return v;
}

uint32_t Uart::read_ufstat() const {
    // Without FIFOs the bytes sit in the holding registers and the FIFOs read empty.
    if (!fifo_mode())
        return 0;
    // A count of 16 does not fit the four-bit field, so a full FIFO sets its own flag and leaves
    // the count at 0: 5 bytes to send and 16 received read 0x150.
    const uint32_t txs = tx_.count() == ByteFifo::kDepth ? 1u << 9 : tx_.count() << 4;
    const uint32_t rxs = rx_.count() == ByteFifo::kDepth ? 1u << 8 : rx_.count();
    return txs | rxs;
}

uint32_t Uart::read_urxh() {
    if (rx_.count() == 0) {
        report("read of URXH with no received data");
        return 0;
    }
    const uint8_t byte = rx_.pop();
    start_rx(scheduler_.now());
    return byte;
}

void Uart::write_ucon() {
    // Break frames are not sent; the bit clears itself as after one.
    send_break_.set(ucon_, 0);
    // Loop-back disconnects the receive pin; the host's byte in flight is sent again later.
    if (receiving_ && (!rx_enabled() || loop_back_.is_set(ucon_))) {
        scheduler_.cancel(rx_event_);
        receiving_ = false;
    }
    // A frame already in the shifter runs to its end even if the transmit mode is now off; only
    // the next start is held back.
    start_tx(scheduler_.now());
    start_rx(scheduler_.now());
}

void Uart::write_ufcon(uint32_t value) {
    // The FIFO resets act and clear themselves.
    tx_reset_.set(ufcon_, 0);
    rx_reset_.set(ufcon_, 0);
    // The reset bits are tested in the written value, as the register's copies are now clear.
    // Emptying tx_ does not touch the frame in the shifter, nor does emptying rx_ touch a byte
    // still arriving.
    if (tx_reset_.of(value))
        tx_.clear();
    if (rx_reset_.of(value))
        rx_.clear();
    start_tx(scheduler_.now());
    start_rx(scheduler_.now());
}

void Uart::write_utxh(uint32_t value) {
    if (tx_.count() >= fifo_capacity()) {
        report(fifo_mode() ? "write to UTXH with the Tx FIFO full; byte lost"
                           : "write to UTXH with the holding register full; byte lost",
               " (" + written_value(value, 1) + ")");
        return;
    }
    // An idle, enabled transmitter takes the byte out at once, so even without FIFOs two bytes can
    // be written in a row, one shifting and one held.
    tx_.push(uint8_t(value));
    start_tx(scheduler_.now());
}

void Uart::state(StateFields &s) {
    s.field("uerstat", uerstat_);
    tx_.state(s, "tx fifo");
    rx_.state(s, "rx fifo");
    s.field("shifting", shifting_);
    s.field("shift byte", shift_byte_);
    s.field("receiving", receiving_);
    // Bytes the host has sent that the receiver has not taken yet: outside the chip.
    const auto byte = [&s](uint8_t &b) { s.field("byte", b); };
    s.sequence("host", host_, 1, byte, kKeptOverReset);
    // These have meaning only while the clock is gated; otherwise the events carry the time of the
    // frame's end.
    s.field("tx left", tx_left_);
    s.field("rx left", rx_left_);
    s.event("tx", tx_event_);
    s.event("rx", rx_event_);
}

} // namespace vorn
