/*
 * Turns the board's signals into trace variables. Each group has a function that declares its
 * variables with their present or idle values, then adds listeners that pass later changes to the
 * recorder. Plain lines go through follow, while UART and IIS frames arrive whole and are spread
 * into bit edges with computed cycles, which the recorder queues until they are due. The table
 * near the end links names to functions, and both the list of names and the attaching go by it.
 */
#include "board/trace/trace_groups.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "board/core/monitor.h"

namespace vorn {

namespace {

using Recorder = std::shared_ptr<TraceRecorder>;
using Kind = TraceRecorder::Kind;

// A wire following a line of the board; a pulse shows as a high that ends at once.
void follow(TraceRecorder &r, const Recorder &keep, const char *scope, const char *name,
            Line &line) {
    // The level at attach time becomes the starting value. For a pulse both sets carry the same
    // cycle, and the recorder keeps ties in the order reported, so the high comes out before the
    // low.
    const unsigned var = r.declare(scope, name, Kind::Wire, line.level());
    line.listen([keep, var, &line](bool level) {
        keep->set(var, level);
        if (line.pulsed(level))
            keep->set(var, false);
    });
}

// A UART frame at bit level: start bit, data bits LSB first, parity, stop bits, then idle
// (high) until the next frame.
void uart_frame(TraceRecorder &r, unsigned var, const UartFrame &f) {
    // With ULCON 0x2B this gives 8 data bits and parity mode 5. For a frame starting at cycle 1000
    // with 100 cycles a bit, the start bit falls at 1000, the data bits begin at 1100 to 1800,
    // parity at 1900 and the stop level at 2000.
    const unsigned data = 5 + (f.ulcon & 3);
    const unsigned parity = (f.ulcon >> 3) & 7;
    uint64_t t = f.start;
    r.set_at(t, var, 0);
    unsigned ones = 0;
    for (unsigned i = 0; i < data; ++i) {
        t += f.bit_cycles;
        const unsigned bit = (f.byte >> i) & 1;
        ones += bit;
        r.set_at(t, var, bit);
    }
    // Modes below 4 send no parity bit. Mode 4 makes the number of ones odd and mode 5 makes it
    // even: byte 0x41 has two ones, so the bit is 1 in mode 4 and 0 in mode 5. Modes 6 and 7 force
    // 1 and 0 whatever the data.
    if (parity >= 4) {
        t += f.bit_cycles;
        static constexpr bool kForced[2] = {true, false}; // modes 110, 111
        const bool bit = parity == 4 ? !(ones & 1) : parity == 5 ? (ones & 1) : kForced[parity & 1];
        r.set_at(t, var, bit);
    }
    // The stop level is also the idle level, so one edge serves for both and the number of stop
    // bits does not matter here.
    r.set_at(t + f.bit_cycles, var, 1);
}

void uart0(Board &board, const Recorder &keep) {
    TraceRecorder &r = *keep;
    // Both wires start at 1, the idle level, so the first edge shown is a start bit.
    const unsigned txd = r.declare("uart0", "txd", Kind::Wire, 1);
    const unsigned rxd = r.declare("uart0", "rxd", Kind::Wire, 1);
    board.uart0().txd.listen([keep, txd](const UartFrame &f) { uart_frame(*keep, txd, f); });
    board.uart0().rxd.listen([keep, rxd](const UartFrame &f) { uart_frame(*keep, rxd, f); });
}

void l3(Board &board, const Recorder &keep) {
    using Port = IoPorts::Port;
    follow(*keep, keep, "l3", "l3mode", board.ports().pin_line(Port::B, Uda1341::kModePin));
    follow(*keep, keep, "l3", "l3clock", board.ports().pin_line(Port::B, Uda1341::kClockPin));
    follow(*keep, keep, "l3", "l3data", board.ports().pin_line(Port::A, Uda1341::kDataPin));
}

struct IisVars {
    unsigned lrck, sclk, sdo, sdi, tx_fifo, rx_fifo;
};

// One frame at bit level, master mode: IISCLK falls at each bit slot's start (when the data
// changes) and rises in its middle (when it is taken); IISLRCK marks the channel of each
// half. An IIS-compatible frame starts its MSB one slot after the LRCK edge, so the right
// channel's LSB falls on the next frame's first slot.
void iis_frame(TraceRecorder &r, const IisVars &v, const IisBusFrame &f) {
    // The low two bits of the mode pick the slots in a frame, shared equally by the two channels;
    // code 3 is drawn with 32, like code 1.
    static constexpr unsigned kSlots[4] = {16, 32, 48, 32};
    const unsigned slots = kSlots[f.mod & 3];
    const unsigned half = slots / 2;
    const unsigned bits = (f.mod & (1u << 3)) ? 16 : 8;
    const bool left_level = f.mod & (1u << 5);
    const unsigned delay = (f.mod & (1u << 4)) ? 0 : 1;
    // Time is counted in half slots so that both clock edges fall on whole steps. Multiplying
    // before dividing keeps rounding from adding up: with 32 slots and a period of 1000, steps 1,
    // 2 and 64 fall 15, 31 and exactly 1000 cycles after the start.
    const auto at = [&](unsigned half_slots) {
        return f.start + uint64_t(half_slots) * f.period / (2 * slots);
    };
    // The n-th data slot of the frame: MSB first, zeros after a channel's bits.
    const auto bit = [&](const int16_t samples[2], unsigned n) {
        // The first half of the slots takes samples[0], the second samples[1]. The unsigned cast
        // keeps a negative sample's sign out of the shift. With 8 bits the low byte is sent, so
        // 0x1234 goes out as 0x34.
        const uint16_t sample = uint16_t(samples[n / half]);
        const unsigned j = n % half;
        return j < bits ? (sample >> (bits - 1 - j)) & 1 : 0;
    };
    // In time order, as the recorder takes them fastest.
    for (unsigned k = 0; k <= slots; ++k) {
        if (k == 0 || k == half)
            r.set_at(at(2 * k), v.lrck, k == 0 ? left_level : !left_level);
        if (k < slots)
            r.set_at(at(2 * k), v.sclk, 0);
        // With a delay of 1 and 32 slots, slot 16 carries data bit 15, the first channel's last
        // slot, just after the LRCK edge. The extra turn at k = 32 draws data bit 31 alone,
        // leaving the clock and LRCK edges there to the next frame. Without a delay that turn
        // draws nothing.
        if (k >= delay && k - delay < slots) {
            if (f.sent)
                r.set_at(at(2 * k), v.sdo, bit(f.out, k - delay));
            if (f.received)
                r.set_at(at(2 * k), v.sdi, bit(f.in, k - delay));
        }
        if (k < slots)
            r.set_at(at(2 * k + 1), v.sclk, 1);
    }
}

void iis(Board &board, const Recorder &keep) {
    TraceRecorder &r = *keep;
    IisVars v;
    v.lrck = r.declare("iis", "lrck", Kind::Wire, 0);
    v.sclk = r.declare("iis", "sclk", Kind::Wire, 0);
    v.sdo = r.declare("iis", "sdata_out", Kind::Wire, 0);
    v.sdi = r.declare("iis", "sdata_in", Kind::Wire, 0);
    v.tx_fifo = r.declare("iis", "tx_fifo", Kind::Number, board.iis().tx_count());
    v.rx_fifo = r.declare("iis", "rx_fifo", Kind::Number, board.iis().rx_count());
    board.iis().bus.listen([keep, v](const IisBusFrame &f) { iis_frame(*keep, v, f); });
    // Both levels are reported together; the recorder drops the one that has not changed.
    board.iis().fifo_levels.listen([keep, v](const IisFifoLevels &levels) {
        keep->set(v.tx_fifo, levels.tx);
        keep->set(v.rx_fifo, levels.rx);
    });
}

void leds(Board &board, const Recorder &keep) {
    follow(*keep, keep, "leds", "left", board.leds().lit_left);
    follow(*keep, keep, "leds", "right", board.leds().lit_right);
}

void seg(Board &board, const Recorder &keep) {
    SegmentDisplay &display = board.segments();
    const unsigned var = keep->declare("seg", "latch", Kind::Number, display.latch());
    display.latched.listen([keep, var](uint8_t segments) { keep->set(var, segments); });
}

void keypad(Board &board, const Recorder &keep) {
    Keypad &pad = board.keypad();
    static const char *const kNames[Keypad::kKeys] = {
        "key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7",
        "key8", "key9", "keyA", "keyB", "keyC", "keyD", "keyE", "keyF"};
    std::vector<unsigned> vars;
    // The wires are active low: a key held down when the trace is attached starts at 0.
    for (unsigned k = 0; k < Keypad::kKeys; ++k)
        vars.push_back(keep->declare("keypad", kNames[k], Kind::Wire, !pad.down(k)));
    pad.contacts.listen([keep, vars](uint16_t contacts) {
        // Bit k of the mask is key k's wire level. All keys are set each time, and the recorder
        // filters out those that kept their level.
        for (unsigned k = 0; k < vars.size(); ++k)
            keep->set(vars[k], (contacts >> k) & 1);
    });
    follow(*keep, keep, "keypad", "any_key", pad.any_key);
}

void buttons(Board &board, const Recorder &keep) {
    follow(*keep, keep, "buttons", "left", board.buttons().left);
    follow(*keep, keep, "buttons", "right", board.buttons().right);
}

void eint(Board &board, const Recorder &keep) {
    static const char *const kNames[8] = {"eint0", "eint1", "eint2", "eint3",
                                          "eint4", "eint5", "eint6", "eint7"};
    // Pins 0 to 7 of port G, in order, are the eight external interrupt inputs.
    for (unsigned n = 0; n < 8; ++n)
        follow(*keep, keep, "eint", kNames[n], board.ports().pin_line(IoPorts::Port::G, n));
}

// INTPND's bits by source name, and the core's IRQ and FIQ inputs.
void irq(Board &board, const Recorder &keep) {
    InterruptController &intc = board.intc();
    std::vector<unsigned> pending;
    for (unsigned s = 0; s < InterruptController::kSources; ++s)
        pending.push_back(
            keep->declare("irq", interrupt_source_name(s), Kind::Wire, (intc.pending() >> s) & 1));
    // The listener carries the previous mask with it, starting from the one the wires were
    // declared with. Going from 0101 to 0110 leaves 0011 in changed, so source 0 falls and source
    // 1 rises. Each turn clears the lowest set bit, and the loop ends when none is left.
    intc.pending_changed.listen([keep, pending, last = intc.pending()](uint32_t bits) mutable {
        for (uint32_t changed = bits ^ last; changed; changed &= changed - 1) {
            const unsigned s = unsigned(__builtin_ctz(changed));
            // Bits past the declared sources have no variable and are passed over.
            if (s < pending.size())
                keep->set(pending[s], (bits >> s) & 1);
        }
        last = bits;
    });
    follow(*keep, keep, "irq", "irq_in", board.cpu().irq);
    follow(*keep, keep, "irq", "fiq_in", board.cpu().fiq);
}

// Each timer's zero event, where it reloads, and TOUT0..4 as the compare value makes it.
void timers(Board &board, const Recorder &keep) {
    Timers &chip = board.timers();
    static const char *const kReload[Timers::kTimers] = {"reload0", "reload1", "reload2",
                                                         "reload3", "reload4", "reload5"};
    static const char *const kOut[Timers::kTimers - 1] = {"tout0", "tout1", "tout2", "tout3",
                                                          "tout4"};
    std::vector<unsigned> reload, out;
    for (unsigned t = 0; t < Timers::kTimers; ++t)
        reload.push_back(keep->declare("timers", kReload[t], Kind::Event, 0));
    // The last timer has no output pin, so out is one shorter than reload and the listener returns
    // early for that timer.
    for (unsigned t = 0; t + 1 < Timers::kTimers; ++t)
        out.push_back(keep->declare("timers", kOut[t], Kind::Wire, 0));
    for (unsigned t = 0; t < Timers::kTimers; ++t)
        chip.zero[t].listen([keep, reload, out, &chip, t](bool) {
            // The edges are placed by the cycle in the timing, not by when the listener happens to
            // run, so a late event still lands where the timer reached zero.
            const Timers::OutputTiming timing = chip.output_timing(t);
            keep->set_at(timing.zero, reload[t], 1);
            if (t >= out.size())
                return;
            // Without inversion, a zero at cycle 5000 and a match 300 cycles later give low from
            // 5000 and high from 5300. A match_after of 0 adds no second edge, and the output
            // holds its level from the zero on.
            keep->set_at(timing.zero, out[t], timing.inverted);
            if (timing.match_after)
                keep->set_at(timing.zero + timing.match_after, out[t], !timing.inverted);
        });
}

// The core's mode (CPSR[4:0]: 16 USR, 17 FIQ, 18 IRQ, 19 SVC, 23 ABT, 27 UND, 31 SYS), read
// as each interrupt handler is entered and left, and a wire high while one runs.
void cpu(Board &board, const Recorder &keep) {
    Cpu &core = board.cpu();
    const unsigned mode = keep->declare("cpu", "mode", Kind::Number, core.cpsr() & Cpu::kModeMask);
    const unsigned handler = keep->declare("cpu", "handler", Kind::Wire, core.handler.level());
    // The mode is sampled only on these edges, so a switch made inside a handler or in ordinary
    // code does not show until the next one.
    core.handler.listen([keep, mode, handler, &core](bool running) {
        keep->set(mode, core.cpsr() & Cpu::kModeMask);
        keep->set(handler, running);
    });
}

struct Group {
    const char *name;
    void (*attach)(Board &, const Recorder &);
};

// The row order is the order of the scopes in the file. A new group needs its function and a row
// here; the name list and the lookup follow from it.
constexpr Group kGroups[] = {
    {"uart0", &uart0}, {"l3", &l3},         {"iis", &iis},         {"leds", &leds},
    {"seg", &seg},     {"keypad", &keypad}, {"buttons", &buttons}, {"eint", &eint},
    {"irq", &irq},     {"timers", &timers}, {"cpu", &cpu},
};

} // namespace

const std::vector<std::string> &trace_group_names() {
    // Built on the first call and kept for the rest of the program, so callers may hold the
    // reference.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const Group &g : kGroups)
            all.push_back(g.name);
        return all;
    }();
    return names;
}

bool is_trace_group(std::string_view name) {
    const auto &names = trace_group_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

void attach_trace_group(std::string_view name, Board &board, const Recorder &recorder) {
    for (const Group &g : kGroups)
        if (name == g.name)
            return g.attach(board, recorder);
    // Reached when a caller has not checked the name with is_trace_group first.
    throw std::invalid_argument("no signal group '" + std::string(name) + "'");
}

} // namespace vorn
