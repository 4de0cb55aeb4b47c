// The `vorn` command line, parsed in-process without starting a board: what to run, or what
// to print and the exit status (help on stdout, or a one-line error on stderr).
#pragma once

#include <optional>
#include <string>

#include "tools/vorn/run_options.h"

namespace vorn {

struct ParsedCommand {
    std::optional<RunOptions> run; // set when the board is to run
    int exit_code = 0;             // otherwise the command's exit status
    std::string out, err;          // and what to print on stdout and stderr
};

ParsedCommand parse_command_line(int argc, const char *const *argv);

} // namespace vorn
