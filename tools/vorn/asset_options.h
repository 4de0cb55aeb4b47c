// The user's own screens and samples as given on the command line: NAME=FILE and TRACK=FILE.
#pragma once

#include <string>

namespace vorn {

// The screen slot named in "NAME=FILE" (inicio, menu, instrucciones, grabando: 0..3), FILE
// not empty.
// Throws std::invalid_argument with a one-line message otherwise.
unsigned screen_of_option(const std::string &arg);
// The track in "TRACK=FILE": 0..15 in decimal or one hex digit, and a non-empty FILE.
// Throws std::invalid_argument with a one-line message otherwise.
unsigned track_of_option(const std::string &arg);
// FILE in "NAME=FILE" or "TRACK=FILE".
std::string file_of_option(const std::string &arg);

} // namespace vorn
