#include "tools/vorn/terminal_input.h"

#include <poll.h>
#include <unistd.h>

namespace vorn {

TerminalInput::TerminalInput() : enabled_(isatty(STDIN_FILENO)) {}

void TerminalInput::poll(Console &console) {
    if (!enabled_)
        return;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
        char bytes[256];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) {
            enabled_ = false; // end of input
            return;
        }
        console.type(std::string_view(bytes, size_t(n)));
    }
}

} // namespace vorn
