#include "board/devices/console.h"

#include <algorithm>

namespace vorn {

void Console::clear() {
    text_.clear();
    line_.clear();
    lines_.clear();
    echoed_ = 0;
}

void Console::flush() {
    if (!echo_)
        return;
    if (!mark_.empty() && echoed_ < line_.size()) {
        marked_line(line_.c_str() + echoed_);
        echoed_ = line_.size();
    }
    std::fflush(echo_->out);
}

// A line after the mark, on a line of the stream of its own.
void Console::marked_line(const char *text) {
    if (echo_->mid_line)
        std::fputc('\n', echo_->out);
    std::fprintf(echo_->out, "%s%s\n", mark_.c_str(), text);
    echo_->mid_line = false;
}

// Unmarked, each byte as it comes; marked, each line whole as it ends (the part flush() wrote
// already left out, the rest on a marked line of its own).
void Console::echo(char c) {
    if (mark_.empty()) {
        std::fputc(c, echo_->out);
        echo_->mid_line = c != '\n';
        if (c == '\n')
            std::fflush(echo_->out);
        return;
    }
    if (c != '\n')
        return;
    const std::string &line = lines_.back().text;
    if (echoed_ == 0 || echoed_ < line.size())
        marked_line(line.c_str() + std::min(echoed_, line.size()));
    echoed_ = 0;
    std::fflush(echo_->out);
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
    if (echo_)
        echo(c);
    if (on_char)
        on_char(c);
}

void Console::state(StateFields &s) {
    s.field("text", text_);
    s.field("line", line_);
    s.sequence("lines", lines_, 12);
}

} // namespace vorn
