// The built vorn started as a child process, for the tests that signal it or talk to it
// while it runs.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char **environ;

namespace vorn::testing {

// Starts VORN_CLI with `args` (argv[0] first) and the streams `actions` sets, which are
// destroyed here; returns posix_spawn's result (0 when the child started, its pid in `pid`).
inline int spawn_vorn(pid_t &pid, std::vector<std::string> &args,
                      posix_spawn_file_actions_t &actions) {
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int result = ::posix_spawn(&pid, VORN_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

} // namespace vorn::testing
