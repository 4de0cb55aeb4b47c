// The `vorn` command line, parsed in-process without starting a board: what to run, or what
// to print and the exit status (help on stdout, or a one-line error on stderr).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/vorn/run_options.h"
#include "tools/vorn/soak/soak_run.h"

namespace vorn {

// vorn soak: the users to play, and where to write the first one's actions.
struct SoakCommand {
    soak::SoakOptions options;
    std::vector<uint64_t> seeds = {1};
    std::string scenario_file;
};

struct ParsedCommand {
    std::optional<RunOptions> run;             // vorn run: set when the board is to run
    std::optional<SoakCommand> soak;           // vorn soak
    std::optional<std::string> check_scenario; // vorn scenario check FILE
    std::optional<std::string> report;         // vorn report: the figures' directory
    int exit_code = 0;                         // otherwise the command's exit status
    std::string out, err;                      // and what to print on stdout and stderr
};

// The status of every refused command line.
constexpr int kExitUsage = 1;

ParsedCommand parse_command_line(int argc, const char *const *argv);

// A soak's seed: a whole number in decimal that fits 64 bits. Throws std::invalid_argument
// naming it otherwise.
uint64_t parse_seed(const std::string &text);

} // namespace vorn
