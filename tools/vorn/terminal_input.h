// Bytes typed on the terminal, when there is one, go to UART0's receiver as they come.
#pragma once

#include "board/devices/console.h"

namespace vorn {

class TerminalInput {
  public:
    TerminalInput();
    // Passes on what has been typed since the last call; never blocks.
    void poll(Console &console);

  private:
    bool enabled_;
};

} // namespace vorn
