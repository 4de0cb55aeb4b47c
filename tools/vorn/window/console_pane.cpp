/*
 * Appends bytes to the last line in the deque, which put reaches through back() without a check,
 * so rows_ must be at least 1.
 */
#include "tools/vorn/window/console_pane.h"

namespace vorn::window {

void ConsolePane::new_line() {
    ++revision_;
    lines_.emplace_back();
    while (lines_.size() > rows_)
        lines_.pop_front();
}

void ConsolePane::put(char c) {
    if (c == '\n') {
        new_line();
        return;
    }
    if (c == '\t') {
        do
            put(' ');
        while (lines_.back().size() % 8 != 0);
        return;
    }
    if (uint8_t(c) < 0x20 || c == 0x7F)
        return;
    // Wrapping waits for the next character, so a full line followed by a line feed leaves no
    // blank line.
    if (lines_.back().size() >= columns_)
        new_line();
    lines_.back().push_back(c);
    ++revision_;
}

} // namespace vorn::window
