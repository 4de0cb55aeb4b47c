#include "tools/vorn/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <CLI/CLI.hpp>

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

} // namespace

ParsedCommand parse_command_line(int argc, const char *const *argv) {
    CLI::App app{"Vorn: the step sequencer's firmware on an emulated S3CEV40 board"};
    app.require_subcommand(1);
    app.failure_message(one_line_failure);
    app.set_version_flag("--version", "vorn " VORN_VERSION ", Unicorn engine " + engine_version());

    RunOptions opt;
    CLI::App *run_cmd = app.add_subcommand(
        "run", "Run the firmware on the board: in a window to play it when there is a display, "
               "else (or with --headless) a scenario (by default the built-in demo) headless, "
               "with its sound and screenshots");
    add_session_options(*run_cmd, opt.session);
    CLI::Option *scenario = run_cmd
                                ->add_option("--scenario", opt.scenario,
                                             "A scenario file (TOML) to play instead of the demo")
                                ->type_name("FILE");
    run_cmd
        ->add_option("--seconds", opt.seconds,
                     "Emulated time to run, from power-up (default: the scenario's length)")
        ->check(finite_range(0.0, 3600.0));
    run_cmd->add_flag("!--no-demo", opt.demo, "Only start the firmware; press nothing")
        ->excludes(scenario);
    run_cmd->add_option("--wav", opt.wav,
                        "Record the codec's output into this WAV file (default OUT/vorn.wav)");
    std::vector<std::string> screenshots;
    run_cmd->add_option("--screenshot", screenshots,
                        "A PNG of the panel at T seconds from power-up: T or T=NAME.png");
    run_cmd->add_flag("--real-time", opt.real_time,
                      "Pace the run to the wall clock (default: as fast as the host allows)");
    run_cmd->add_flag("-q,--quiet", opt.quiet, "Print nothing but errors");
    run_cmd->add_flag("--headless", opt.headless, "No window even with a display");
    run_cmd->add_option("--scale", opt.scale, "Window: screen pixels per panel pixel")
        ->check(CLI::Range(1u, kMaxWindowScale));
    run_cmd->add_flag("!--no-sound", opt.sound,
                      "Window: no live sound (the run is paced to the wall clock)");
    run_cmd->add_flag("--mic", opt.microphone, "Window: the host's microphone as the codec's input")
        ->excludes("--input")
        ->excludes("--input-tone");
    std::vector<std::string> window_shots;
    run_cmd->add_option("--window-shot", window_shots,
                        "Window: a PNG of the whole window at T seconds from power-up: T or "
                        "T=NAME.png");
    run_cmd
        ->add_option("--gdb", opt.gdb_port,
                     "Wait at power-up for gdb on 127.0.0.1:PORT (0: any free port, printed)")
        ->check(CLI::Range(0, 65535));
    run_cmd->add_flag("--profile", opt.profile,
                      "At the end, where the CPU's cycles went by function, and the interrupt "
                      "handlers' cost");

    SoakCommand soak;
    CLI::App *soak_cmd = app.add_subcommand(
        "soak", "Play the firmware like a restless user, from a seed, checking it all along");
    soak_cmd->add_option("--seed", soak.seeds, "Seeds of the users (each one a run)");
    soak_cmd->add_option("--seconds", soak.options.seconds, "Emulated time each user plays")
        ->check(finite_range(1.0, 24 * 3600.0));
    soak_cmd->add_option("--image", soak.options.session.image, "Firmware image (ELF)")
        ->check(CLI::ExistingFile);
    soak_cmd
        ->add_option("--assets", soak.options.session.assets,
                     "Directory of the screens and samples")
        ->check(CLI::ExistingDirectory);
    soak_cmd->add_option("--write-scenario", soak.scenario_file,
                         "Also write the first user's actions as a scenario file");

    CLI::App *scenario_cmd = app.add_subcommand("scenario", "Scenario files");
    scenario_cmd->require_subcommand(1);
    std::string check_file;
    CLI::App *check_cmd = scenario_cmd->add_subcommand(
        "check", "Read a scenario file and print \"ok\" or its first error");
    check_cmd->add_option("FILE", check_file, "The scenario file")->required();

    std::string report_dir = VORN_REPORT_DIR;
    CLI::App *report_cmd = app.add_subcommand(
        "report", "What the soak, the fault paths and the fuzzers covered in their last runs");
    report_cmd->add_option("--dir", report_dir, "Where the runs left their figures");

    ParsedCommand parsed;
    try {
        app.parse(argc, argv);
        for (const std::string &s : screenshots)
            opt.screenshots.push_back(parse_screenshot(s));
        for (const std::string &s : window_shots)
            opt.window_shots.push_back(parse_screenshot(s, "--window-shot", "window"));
    } catch (const CLI::ParseError &e) {
        std::ostringstream out, err;
        parsed.exit_code = app.exit(e, out, err);
        parsed.out = out.str();
        parsed.err = err.str();
        return parsed;
    } catch (const std::logic_error &) {
        // CLI11 reads a flag's "=VALUE" with std::stoll, and lets its out_of_range through.
        parsed.exit_code = int(CLI::ExitCodes::ConversionError);
        parsed.err = one_line_failure(
            &app, CLI::ConversionError(out_of_range_argument(argc, argv) +
                                       ": a flag's value out of range (flags take true, false "
                                       "or a number)"));
        return parsed;
    }
    if (*soak_cmd) {
        parsed.soak = std::move(soak);
    } else if (*check_cmd) {
        parsed.check_scenario = check_file;
    } else if (*report_cmd) {
        parsed.report = report_dir;
    } else {
        opt.session.echo_console = !opt.quiet;
        parsed.run = std::move(opt);
    }
    return parsed;
}

} // namespace vorn
