#include "board/devices/console.h"

namespace vorn {

void Console::clear() {
    text_.clear();
    line_.clear();
    lines_.clear();
}

void Console::flush() {
    if (echo_)
        std::fflush(echo_);
}

void Console::byte_in(uint8_t byte) {
    const char c = char(byte);
    text_ += c;
    if (c == '\n') {
        if (!line_.empty() && line_.back() == '\r')
            line_.pop_back();
        lines_.push_back({scheduler_.now(), std::move(line_)});
        line_.clear();
    } else {
        line_ += c;
    }
    if (echo_) {
        std::fputc(byte, echo_);
        if (c == '\n')
            std::fflush(echo_);
    }
    if (on_char)
        on_char(c);
}

void Console::state(StateFields &s) {
    s.field("text", text_);
    s.field("line", line_);
    s.sequence("lines", lines_, 12);
}

} // namespace vorn
