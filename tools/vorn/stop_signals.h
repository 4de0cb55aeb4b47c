// SIGINT, SIGTERM and SIGHUP end a run as its end would (every output written), rather than
// killing it with nothing finished. The handler only notes the signal; the run loop looks
// between slices. A second one, while the run is finishing, kills it as usual.
#pragma once

#include <string>

namespace vorn {

void catch_stop_signals();
// The signal that asked the run to stop (0 while none has).
int stop_signal();
// "SIGINT", "SIGTERM", "SIGHUP" (the number for any other).
std::string stop_signal_name(int signal);

} // namespace vorn
