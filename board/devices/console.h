// The terminal on the board's serial port: keeps every byte that arrives from the UART's
// transmit pin, split into lines with the cycle each one ended, optionally echoed to a host
// stream, and sends typed bytes towards the UART's receive pin (both joined by the Board). No
// end-of-line translation: a line ends at a line feed, and a carriage return just before it is
// dropped from the line's text (kept in text()).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/core/scheduler.h"
#include "board/core/signal.h"
#include "board/state/state_fields.h"

namespace vorn {

struct ConsoleLine {
    uint64_t cycle; // when its line feed finished its frame
    std::string text;
    void state(StateFields &s) {
        s.field("cycle", cycle);
        s.field("text", text);
    }
};

class Console {
  public:
    // `rx` names the wire typed bytes go out on (the UART's receive pin).
    explicit Console(Scheduler &scheduler, std::string rx = "uart0.rx")
        : typed(std::move(rx)), scheduler_(scheduler) {}

    // A byte from the UART's transmit pin.
    void byte_in(uint8_t byte);

    // Every byte received so far, in order.
    const std::string &text() const { return text_; }
    // The lines ended so far; a line still being sent is not among them.
    const std::vector<ConsoleLine> &lines() const { return lines_; }
    bool contains(std::string_view fragment) const {
        return text_.find(fragment) != std::string::npos;
    }
    void clear();
    // For a snapshot, listed once: what it holds, set back without telling its listeners.
    void state(StateFields &s);

    // Each byte is written to `out` as it arrives (nullptr: no echo, the default). With a
    // `mark`, each line instead as it ends, after the mark, so that it stands apart from
    // another console's text on the same stream.
    void set_echo(std::FILE *out, std::string mark = "") {
        echo_ = out ? std::make_shared<EchoStream>(EchoStream{out}) : nullptr;
        mark_ = std::move(mark);
    }
    // Echoed, marked, on the stream `other` echoes to (if it does): a marked line breaks a
    // line of the other's left open, so that each stays readable.
    void share_echo(const Console &other, std::string mark) {
        echo_ = other.echo_;
        mark_ = std::move(mark);
    }
    // The echo's stream flushed; a marked line not yet ended is written as it is.
    void flush();

    // Bytes to the UART's receive pin.
    void type(std::string_view bytes) {
        for (char c : bytes)
            typed.send(uint8_t(c));
    }
    // What the terminal sends, byte by byte.
    Signal<uint8_t> typed;

    // Each byte as it arrives, for front ends.
    std::function<void(char)> on_char;

  private:
    Scheduler &scheduler_;
    std::string text_;
    std::string line_; // the line being sent
    std::vector<ConsoleLine> lines_;
    // A host stream consoles echo to, and whether its last line is still open.
    struct EchoStream {
        std::FILE *out;
        bool mid_line = false;
    };
    std::shared_ptr<EchoStream> echo_;
    std::string mark_;
    size_t echoed_ = 0; // of a marked echo: bytes of line_ already written
    void echo(char c);
    void marked_line(const char *text);
};

} // namespace vorn
