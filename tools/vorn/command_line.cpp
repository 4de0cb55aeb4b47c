#include "tools/vorn/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <CLI/CLI.hpp>
#include <unistd.h>

#include "board/core/cpu.h"
#include "tools/vorn/asset_options.h"

namespace vorn {

namespace {

// "T" or "T=NAME": a screenshot at T emulated seconds from power-up.
Screenshot parse_screenshot(const std::string &arg, const char *option = "--screenshot",
                            const char *prefix = "screen") {
    const size_t eq = arg.find('=');
    const std::string time = arg.substr(0, eq);
    char *end = nullptr;
    const double at = std::strtod(time.c_str(), &end);
    if (time.empty() || *end != '\0' || !(at >= 0 && at <= 3600))
        throw CLI::ValidationError(option, arg + ": expected T or T=NAME.png, T in seconds "
                                                 "from power-up (0..3600)");
    std::string name = eq == std::string::npos ? "" : arg.substr(eq + 1);
    if (name.empty()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s-%.2fs.png", prefix, at);
        name = buf;
    }
    return {at, name};
}

// A CLI11 check from a arg parser that throws std::invalid_argument.
template <typename Parse> CLI::Validator option_check(const char *name, Parse parse) {
    return CLI::Validator(
        [parse](std::string &arg) -> std::string {
            try {
                parse(arg);
                return "";
            } catch (const std::invalid_argument &e) {
                // CLI11 names the option itself.
                const std::string why = e.what();
                return why.rfind("--", 0) == 0 ? why.substr(why.find(' ') + 1) : why;
            }
        },
        "", name);
}

// A number in [min, max]; unlike CLI::Range, NaN is outside.
CLI::Validator finite_range(double min, double max) {
    return CLI::Validator(
        [min, max](std::string &text) -> std::string {
            double v = 0;
            if (!CLI::detail::lexical_cast(text, v) || !(v >= min && v <= max))
                return "Value " + text + " not in range " + CLI::detail::to_string(min) + " to " +
                       CLI::detail::to_string(max);
            return "";
        },
        "NUMBER in [" + CLI::detail::to_string(min) + " - " + CLI::detail::to_string(max) + "]");
}

void add_session_options(CLI::App &cmd, SessionOptions &s) {
    cmd.add_option("--image", s.image, "Firmware image (ELF)")->check(CLI::ExistingFile);
    cmd.add_option("--assets", s.assets, "Directory of the generated screens and samples")
        ->check(CLI::ExistingDirectory);
    cmd.add_option("--screen", s.screens,
                   "A screen of your own: NAME=FILE.bmp (inicio, menu, instrucciones, "
                   "grabando; 320x240, 4 bits per pixel)")
        ->check(option_check("SCREEN", screen_of_option));
    cmd.add_option("--sample", s.samples,
                   "A preset sample of your own: TRACK=FILE (0..F; any sound file, converted "
                   "and cut or padded to the track's length)")
        ->check(option_check("SAMPLE", track_of_option));
    cmd.add_option("--out", s.out, "Directory for the WAV file and the screenshots");
    CLI::Option *input =
        cmd.add_option("--input", s.input, "Sound file the codec records from (any rate; looped)");
    input->check(CLI::ExistingFile);
    cmd.add_option("--input-tone", s.input_tone,
                   "A tone of this frequency (Hz) as the codec's input")
        ->check(finite_range(1.0, 7800.0))
        ->excludes(input);
    cmd.add_flag("-v,--verbose", s.verbose,
                 "Also print the board's diagnostics about what the firmware does to it");
}

// CLI11's messages, on one line: the reason and where to find the options.
std::string one_line_failure(const CLI::App *, const CLI::Error &e) {
    std::string reason = e.what();
    for (char &c : reason)
        if (c == '\n' || c == '\r')
            c = ' ';
    return "vorn: error: " + reason + " (--help lists the options)\n";
}

// The first NAME=NUMBER argument whose number overflows a long long.
std::string out_of_range_argument(int argc, const char *const *argv) {
    for (int i = 1; i < argc; ++i) {
        const char *eq = std::strchr(argv[i], '=');
        if (!eq)
            continue;
        errno = 0;
        std::strtoll(eq + 1, nullptr, 0);
        if (errno == ERANGE)
            return argv[i];
    }
    return "a flag";
}

// What the subcommands' options fill in as the command line is parsed.
struct Choices {
    RunOptions run;
    std::vector<std::string> screenshots, window_shots; // as given: T or T=NAME.png
    SoakCommand soak;
    std::string check_file;
    std::string report_dir = VORN_REPORT_DIR;
    CLI::Option *coverage = nullptr; // given, even as ""
};

void add_run_options(CLI::App &cmd, Choices &c) {
    RunOptions &opt = c.run;
    add_session_options(cmd, opt.session);
    CLI::Option *scenario = cmd.add_option("--scenario", opt.scenario,
                                           "A scenario file (TOML) to play instead of the demo")
                                ->type_name("FILE");
    cmd.add_option("--seconds", opt.seconds,
                   "Emulated time to run, from power-up (default: the scenario's length)")
        ->check(finite_range(0.0, 3600.0));
    cmd.add_flag("!--no-demo", opt.demo, "Only start the firmware; press nothing")
        ->excludes(scenario);
    cmd.add_option("--wav", opt.wav,
                   "Record the codec's output into this WAV file (default OUT/vorn.wav)");
    cmd.add_option("--screenshot", c.screenshots,
                   "A PNG of the panel at T seconds from power-up: T or T=NAME.png");
    cmd.add_flag("--real-time", opt.real_time,
                 "Pace the run to the wall clock (default: as fast as the host allows)");
    cmd.add_flag("-q,--quiet", opt.quiet, "Print nothing but errors");
    cmd.add_flag("--headless", opt.headless, "No window even with a display");
    cmd.add_option("--scale", opt.scale, "Window: screen pixels per panel pixel")
        ->check(CLI::Range(1u, kMaxWindowScale));
    cmd.add_flag("!--no-sound", opt.sound,
                 "Window: no live sound (the run is paced to the wall clock)");
    cmd.add_flag("--mic", opt.microphone, "Window: the host's microphone as the codec's input")
        ->excludes("--input")
        ->excludes("--input-tone");
    cmd.add_option("--window-shot", c.window_shots,
                   "Window: a PNG of the whole window at T seconds from power-up: T or "
                   "T=NAME.png");
    cmd.add_option("--gdb", opt.gdb_port,
                   "Wait at power-up for gdb on 127.0.0.1:PORT (0: any free port, printed)")
        ->check(CLI::Range(0, 65535));
    cmd.add_flag("--profile", opt.profile,
                 "At the end, where the CPU's cycles went by function, and the interrupt "
                 "handlers' cost");
    c.coverage =
        cmd.add_option("--coverage", opt.coverage,
                       "At the end, write the firmware's source lines and functions that ran as an "
                       "lcov tracefile (merge runs with lcov -a, view with genhtml)")
            ->type_name("FILE.info");
}

// Why a file could not be written at `path`, without creating it ("" if it could): an
// existing file must be writable, a new one needs a directory to be created in.
std::string unwritable_reason(const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status)) {
        if (fs::is_directory(status))
            return "is a directory";
        if (::access(path.c_str(), W_OK) != 0)
            return "not writable";
        return "";
    }
    if (path.empty() || path.back() == '/')
        return "no file name";
    fs::path directory = fs::path(path).parent_path();
    if (directory.empty())
        directory = ".";
    if (!fs::is_directory(directory, error))
        return "no directory " + directory.string();
    if (::access(directory.c_str(), W_OK | X_OK) != 0)
        return "cannot create files in " + directory.string();
    return "";
}

// An output file that cannot be written, refused with status 1 before the board starts.
struct UnwritableOutput : CLI::ParseError {
    explicit UnwritableOutput(std::string message)
        : CLI::ParseError("UnwritableOutput", std::move(message), 1) {}
};

void check_writable(const CLI::Option *option, const std::string &path) {
    if (!option || option->count() == 0)
        return;
    const std::string why = unwritable_reason(path);
    if (!why.empty())
        throw UnwritableOutput(option->get_name() + ": " + (path.empty() ? "" : path + ": ") + why);
}

// The run, with its screenshot times read (throws CLI::ValidationError for a bad one).
void take_run(Choices &c, ParsedCommand &parsed) {
    for (const std::string &s : c.screenshots)
        c.run.screenshots.push_back(parse_screenshot(s));
    for (const std::string &s : c.window_shots)
        c.run.window_shots.push_back(parse_screenshot(s, "--window-shot", "window"));
    check_writable(c.coverage, c.run.coverage);
    c.run.session.echo_console = !c.run.quiet;
    parsed.run = std::move(c.run);
}

void add_soak_options(CLI::App &cmd, Choices &c) {
    SoakCommand &soak = c.soak;
    cmd.add_option("--seed", soak.seeds, "Seeds of the users (each one a run)");
    cmd.add_option("--seconds", soak.options.seconds, "Emulated time each user plays")
        ->check(finite_range(1.0, 24 * 3600.0));
    cmd.add_option("--image", soak.options.session.image, "Firmware image (ELF)")
        ->check(CLI::ExistingFile);
    cmd.add_option("--assets", soak.options.session.assets, "Directory of the screens and samples")
        ->check(CLI::ExistingDirectory);
    cmd.add_option("--write-scenario", soak.scenario_file,
                   "Also write the first user's actions as a scenario file");
}

void add_scenario_commands(CLI::App &cmd, Choices &c) {
    cmd.require_subcommand(1);
    CLI::App *check =
        cmd.add_subcommand("check", "Read a scenario file and print \"ok\" or its first error");
    check->add_option("FILE", c.check_file, "The scenario file")->required();
}

void add_report_options(CLI::App &cmd, Choices &c) {
    cmd.add_option("--dir", c.report_dir, "Where the runs left their figures");
}

// The subcommands: each one's options, and what the parse asks for when it is given.
struct Subcommand {
    const char *name, *help;
    void (*add)(CLI::App &, Choices &);
    void (*take)(Choices &, ParsedCommand &);
};
constexpr Subcommand kSubcommands[] = {
    {"run",
     "Run the firmware on the board: in a window to play it when there is a display, else (or "
     "with --headless) a scenario (by default the built-in demo) headless, with its sound and "
     "screenshots",
     &add_run_options, &take_run},
    {"soak", "Play the firmware like a restless user, from a seed, checking it all along",
     &add_soak_options, [](Choices &c, ParsedCommand &p) { p.soak = std::move(c.soak); }},
    {"scenario", "Scenario files", &add_scenario_commands,
     [](Choices &c, ParsedCommand &p) { p.check_scenario = c.check_file; }},
    {"report", "What the soak, the fault paths and the fuzzers covered in their last runs",
     &add_report_options, [](Choices &c, ParsedCommand &p) { p.report = c.report_dir; }},
};

} // namespace

ParsedCommand parse_command_line(int argc, const char *const *argv) {
    CLI::App app{"Vorn: the step sequencer's firmware on an emulated S3CEV40 board"};
    app.require_subcommand(1);
    app.failure_message(one_line_failure);
    app.set_version_flag("--version", "vorn " VORN_VERSION ", Unicorn engine " + engine_version());
    Choices choices;
    for (const Subcommand &s : kSubcommands)
        s.add(*app.add_subcommand(s.name, s.help), choices);

    ParsedCommand parsed;
    try {
        app.parse(argc, argv);
        for (const Subcommand &s : kSubcommands)
            if (app.got_subcommand(s.name))
                s.take(choices, parsed);
    } catch (const CLI::ParseError &e) {
        std::ostringstream out, err;
        parsed.exit_code = app.exit(e, out, err);
        parsed.out = out.str();
        parsed.err = err.str();
    } catch (const std::logic_error &) {
        // CLI11 reads a flag's "=VALUE" with std::stoll, and lets its out_of_range through.
        parsed.exit_code = int(CLI::ExitCodes::ConversionError);
        parsed.err = one_line_failure(
            &app, CLI::ConversionError(out_of_range_argument(argc, argv) +
                                       ": a flag's value out of range (flags take true, false "
                                       "or a number)"));
    }
    return parsed;
}

} // namespace vorn
