// The session a test runs the firmware in: the image and assets this build made, the console
// kept off the test's output, unaligned accesses a fault (see checked_board.h); and for
// built_session() its files written to the test's own directory.
#pragma once

#include <string>

#include "support/checked_board.h"
#include "tools/vorn/session.h"

namespace vorn::testing {

inline SessionOptions firmware_session() {
    SessionOptions options;
    options.image = VORN_ELF;
    options.assets = VORN_ASSETS_DIR;
    options.echo_console = false;
    options.unaligned = kTestUnaligned;
    options.rtc_power_on = kTestRtcPowerOn;
    return options;
}

inline SessionOptions built_session(const std::string &out) {
    SessionOptions options = firmware_session();
    options.out = out;
    return options;
}

} // namespace vorn::testing
