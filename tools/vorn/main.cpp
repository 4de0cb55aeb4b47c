// vorn: the Vorn firmware on the emulated S3CEV40.
#include <cstdio>
#include <stdexcept>

#include "tools/vorn/command_line.h"
#include "tools/vorn/headless.h"
#include "tools/vorn/session.h"

int main(int argc, char **argv) {
    vorn::ParsedCommand command = vorn::parse_command_line(argc, argv);
    if (!command.run) {
        std::fputs(command.out.c_str(), stdout);
        std::fputs(command.err.c_str(), stderr);
        return command.exit_code;
    }
    const vorn::RunOptions &opt = *command.run;
    try {
        vorn::Session session(opt.session);
        return vorn::run_headless(session, opt);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn: error: %s\n", e.what());
        return 1;
    }
}
