// The terminal on the board's serial port: keeps every byte the UART sends, split into
// lines with the cycle each one ended, optionally echoed to a host stream, and types host
// bytes into the UART's receiver. No end-of-line translation: a line ends at a line feed,
// and a carriage return just before it is dropped from the line's text (kept in text()).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board/chip/uart.h"
#include "board/core/scheduler.h"

namespace vorn {

struct ConsoleLine {
    uint64_t cycle; // when its line feed finished its frame
    std::string text;
};

class Console {
  public:
    // Takes over the UART's on_byte_out.
    Console(Uart &uart, Scheduler &scheduler);

    // Every byte received so far, in order.
    const std::string &text() const { return text_; }
    // The lines ended so far; a line still being sent is not among them.
    const std::vector<ConsoleLine> &lines() const { return lines_; }
    bool contains(std::string_view fragment) const {
        return text_.find(fragment) != std::string::npos;
    }
    void clear();

    // Each byte is written to `out` as it arrives (nullptr: no echo, the default).
    void set_echo(std::FILE *out) { echo_ = out; }
    void flush();

    // Bytes to the UART's receive pin.
    void type(std::string_view bytes) { uart_.receive(bytes); }

    // Each byte as it arrives, for front ends.
    std::function<void(char)> on_char;

  private:
    void byte_out(uint8_t byte);

    Uart &uart_;
    Scheduler &scheduler_;
    std::string text_;
    std::string line_; // the line being sent
    std::vector<ConsoleLine> lines_;
    std::FILE *echo_ = nullptr;
};

} // namespace vorn
