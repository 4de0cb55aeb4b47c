// What joins the chip and the board's devices: a named signal with any number of listeners.
// A Signal carries values (the bytes on a UART's pins, the frames on the IIS bus); a Line is
// a wire with a level, whose listeners hear each change. The Board wires them; their names
// are the ones a trace of the board shows ("uart0.tx", "l3.clock", "leds.left", ...).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

// How the IIS bus frames its samples (IISMOD), which the codec must be set to take.
struct IisFormat {
    bool msb_justified = false; // else IIS-compatible
    bool fs384 = false;         // master clock 384 fs, else 256 fs
    bool bits16 = true;         // else 8 bits a channel
};

// A frame of the IIS bus: what left (or entered) the interface, when, and in what format.
struct AudioFrame {
    uint64_t cycle;
    int16_t left, right;
    IisFormat format{};
};

template <typename T> class Signal {
  public:
    explicit Signal(std::string name) : name_(std::move(name)) {}
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;

    const std::string &name() const { return name_; }
    // Returns the listener's number, for a listener that goes before the signal (forget).
    unsigned listen(std::function<void(const T &)> listener) {
        listeners_.push_back({next_, std::move(listener)});
        return next_++;
    }
    // Not from inside a send.
    void forget(unsigned listener) {
        std::erase_if(listeners_, [listener](const Listener &l) { return l.number == listener; });
    }
    bool heard() const { return !listeners_.empty(); }
    void send(const T &value) const {
        for (const Listener &listener : listeners_)
            listener.hear(value);
    }

  private:
    struct Listener {
        unsigned number;
        std::function<void(const T &)> hear;
    };
    std::string name_;
    std::vector<Listener> listeners_;
    unsigned next_ = 0;
};

// A value the reader asks for and one connection answers (the codec's next ADC frame to
// the IIS, a DMA channel serving a request): a Signal's listeners cannot answer, and two
// answers would have no meaning. Unconnected, it answers `idle`.
template <typename T> class Pull {
  public:
    explicit Pull(std::string name, T idle = T{}) : name_(std::move(name)), idle_(idle) {}
    Pull(const Pull &) = delete;
    Pull &operator=(const Pull &) = delete;

    const std::string &name() const { return name_; }
    // The one connection, in place of any before it.
    void connect(std::function<T()> answer) { answer_ = std::move(answer); }
    bool connected() const { return bool(answer_); }
    T operator()() const { return answer_ ? answer_() : idle_; }

  private:
    std::string name_;
    T idle_;
    std::function<T()> answer_;
};

class Line : public Signal<bool> {
  public:
    explicit Line(std::string name, bool level = false)
        : Signal<bool>(std::move(name)), level_(level) {}

    bool level() const { return level_; }
    // Listeners hear the new level only when it changes.
    void set(bool level) {
        if (level == level_)
            return;
        level_ = level;
        send(level);
    }

    // For wires that change at the same instant: every new level taken first, then told,
    // so that a listener reading the others sees them all as they now are.
    bool take(bool level) {
        const bool changed = level != level_;
        level_ = level;
        return changed;
    }
    void announce() const { send(level_); }

    // A request that lasts no time (a timer's zero event): listeners hear a high that the
    // level never holds (level() still reads low). On a line held high it is not seen, as
    // on a wire.
    void pulse() const {
        if (!level_)
            send(true);
    }
    // What a listener heard: a pulse, rather than the level rising.
    bool pulsed(bool heard) const { return heard && !level_; }

  private:
    bool level_;
};

// `to` follows `from` from now on, levels and pulses: a wire between an output and an input.
inline void connect(Line &from, Line &to) {
    to.set(from.level());
    from.listen([&from, &to](bool level) {
        if (from.pulsed(level))
            to.pulse();
        else
            to.set(level);
    });
}

// `to` is the OR of `from` from now on: high while any of them is, and a pulse of one seen
// unless another holds it high. Outputs sharing one input (UART0's and UART1's errors on
// UERR01), as on a wired-OR line.
inline void connect_any(std::span<Line *const> from, Line &to) {
    const auto lines = std::make_shared<const std::vector<Line *>>(from.begin(), from.end());
    const auto any_high = [lines] {
        for (const Line *line : *lines)
            if (line->level())
                return true;
        return false;
    };
    to.set(any_high());
    for (Line *line : *lines)
        line->listen([line, any_high, &to](bool level) {
            if (line->pulsed(level))
                to.pulse();
            else
                to.set(any_high());
        });
}

// A block's output by its name in the machine table: the line whose name is the block's
// prefix, a dot, and that name ("timers.timer0" for "timer0"); null if none is.
inline bool is_output(const Line &line, std::string_view output) {
    const std::string_view name = line.name();
    const size_t dot = name.find('.');
    return dot != std::string_view::npos && name.substr(dot + 1) == output;
}
inline Line *find_output(std::span<Line> lines, std::string_view output) {
    for (Line &line : lines)
        if (is_output(line, output))
            return &line;
    return nullptr;
}
inline Line *find_output(std::initializer_list<Line *> lines, std::string_view output) {
    for (Line *line : lines)
        if (is_output(*line, output))
            return line;
    return nullptr;
}

} // namespace vorn
