// The session a test runs the firmware in: the image and assets this build made, its files
// written to the test's own directory, the console kept off the test's output.
#pragma once

#include <string>

#include "tools/vorn/session.h"

namespace vorn::testing {

inline SessionOptions built_session(const std::string &out) {
    SessionOptions options;
    options.image = VORN_ELF;
    options.assets = VORN_ASSETS_DIR;
    options.out = out;
    options.echo_console = false;
    return options;
}

} // namespace vorn::testing
