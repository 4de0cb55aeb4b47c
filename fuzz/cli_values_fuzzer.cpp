// Any text as the arguments of `vorn` (one a line, after the program's name): the command
// line is parsed in-process. Either it gives options that hold what the user asked for, or
// help, or one line of error with a non-zero status.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vorn/asset_options.h"
#include "tools/vorn/command_line.h"
#include "support/fuzz_input.h"

namespace {

constexpr const char *kTarget = "cli_values";

void expect(bool ok, const std::string &what) {
    if (!ok)
        vorn::fuzz::finding(kTarget, what);
}

bool is_decimal(const std::string &s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The track a TRACK=FILE value names, as the help text has it: one hex digit, or 0..15 in
// decimal; -1 for anything else.
int track_named(const std::string &name) {
    if (name.size() == 1 && std::isxdigit(static_cast<unsigned char>(name[0])))
        return int(std::strtol(name.c_str(), nullptr, 16));
    if (name.size() == 2 && is_decimal(name) && std::atoi(name.c_str()) <= 15)
        return std::atoi(name.c_str());
    return -1;
}

void check_accepted(const vorn::RunOptions &opt) {
    static const std::string kScreens[] = {"inicio", "menu", "instrucciones", "grabando"};
    for (const std::string &arg : opt.session.screens) {
        const size_t eq = arg.find('=');
        expect(eq != std::string::npos, "--screen accepted without NAME=: " + arg);
        const std::string name = arg.substr(0, eq), file = arg.substr(eq + 1);
        unsigned index = 4;
        for (unsigned i = 0; i < 4; ++i)
            if (name == kScreens[i])
                index = i;
        expect(index < 4 && vorn::screen_of_option(arg) == index,
               "--screen accepted for an unknown screen: " + arg);
        expect(!file.empty(), "--screen accepted without a file: " + arg);
    }
    for (const std::string &arg : opt.session.samples) {
        const size_t eq = arg.find('=');
        expect(eq != std::string::npos, "--sample accepted without TRACK=: " + arg);
        const int track = track_named(arg.substr(0, eq));
        expect(track >= 0 && vorn::track_of_option(arg) == unsigned(track),
               "--sample accepted for a track it does not name: " + arg);
        expect(!vorn::file_of_option(arg).empty(), "--sample accepted without a file: " + arg);
    }
    for (const vorn::Screenshot &s : opt.screenshots)
        expect(s.at >= 0 && s.at <= 3600 && !s.name.empty(), "a screenshot out of range");
    expect(opt.seconds >= 0 && opt.seconds <= 3600, "--seconds out of range");
    expect(opt.session.input.empty() || opt.session.input_tone == 0,
           "--input and --input-tone together");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Arguments end at line feeds; or, in an input holding a NUL, at NULs, so that they can
    // hold line feeds as real ones can.
    const bool nul_separated = std::memchr(data, 0, size) != nullptr;
    const uint8_t separator = nul_separated ? 0 : '\n';
    std::vector<std::string> args{"vorn"};
    std::string arg;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == separator) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += char(data[i]);
        }
    }
    if (!arg.empty())
        args.push_back(arg);
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    const vorn::ParsedCommand parsed = vorn::parse_command_line(int(args.size()), argv.data());
    if (parsed.run) {
        check_accepted(*parsed.run);
        return 0;
    }
    if (parsed.soak || parsed.check_scenario || parsed.report)
        return 0; // the other commands, accepted
    if (parsed.exit_code == 0) {
        expect(!parsed.out.empty() && parsed.err.empty(), "exit 0 without help");
        return 0;
    }
    // One line, ending in its line feed.
    const std::string &err = parsed.err;
    expect(!err.empty() && err.back() == '\n', "an error without a message");
    vorn::fuzz::expect_one_line(err.substr(0, err.size() - 1).c_str(), kTarget);
    return 0;
}
