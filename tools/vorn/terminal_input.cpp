/*
 * Drains whatever a terminal has ready into the board, and stops looking for good once a read
 * brings nothing.
 */
#include "tools/vorn/terminal_input.h"

#include <poll.h>

namespace vorn {

TerminalInput::TerminalInput(int fd) : fd_(fd), enabled_(isatty(fd)) {}

std::string TerminalInput::poll(FrontFace &board) {
    std::string typed;
    if (!enabled_)
        return typed;
    pollfd fd{fd_, POLLIN, 0};
    // The zero timeout makes this a question, not a wait; read() is called only when bytes are
    // ready.
    while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
        char bytes[256];
        const ssize_t n = ::read(fd_, bytes, sizeof bytes);
        if (n <= 0) {
            enabled_ = false; // end of input
            break;
        }
        board.type(std::string_view(bytes, size_t(n)));
        typed.append(bytes, size_t(n));
    }
    return typed;
}

} // namespace vorn
