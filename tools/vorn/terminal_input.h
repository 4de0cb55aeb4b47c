// Bytes typed on the terminal, when there is one, go to UART0's receiver as they come.
#pragma once

#include <string>

#include <unistd.h>

#include "board/front_face.h"

namespace vorn {

class TerminalInput {
  public:
    // `fd`: where the typing comes from, when it is a terminal.
    explicit TerminalInput(int fd = STDIN_FILENO);
    // Passes on what has been typed since the last call; never blocks. Returns those bytes.
    std::string poll(FrontFace &board);

  private:
    int fd_;
    bool enabled_;
};

} // namespace vorn
