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

void Console::save_state(StateWriter &out) const {
    out.text(text_);
    out.text(line_);
    out.u32(uint32_t(lines_.size()));
    for (const ConsoleLine &line : lines_) {
        out.u64(line.cycle);
        out.text(line.text);
    }
}

void Console::load_state(StateReader &in) {
    text_ = in.text();
    line_ = in.text();
    lines_.resize(in.count(12));
    for (ConsoleLine &line : lines_) {
        line.cycle = in.u64();
        line.text = in.text();
    }
}

} // namespace vorn
