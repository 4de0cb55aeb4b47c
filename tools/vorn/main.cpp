// vorn: the Vorn firmware on the emulated S3CEV40.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/vorn/headless.h"
#include "tools/vorn/run_options.h"
#include "tools/vorn/session.h"
#include "tools/vorn/window/window_front_end.h"

namespace {

using vorn::RunOptions;

// "T" or "T=NAME": a screenshot at T emulated seconds from power-up.
vorn::Screenshot parse_screenshot(const std::string &spec, const char *option = "--screenshot",
                                  const char *prefix = "screen") {
    const size_t eq = spec.find('=');
    const std::string time = spec.substr(0, eq);
    char *end = nullptr;
    const double at = std::strtod(time.c_str(), &end);
    if (time.empty() || *end != '\0' || !(at >= 0 && at <= 3600))
        throw CLI::ValidationError(option, spec + ": expected T or T=NAME.png, T in "
                                                  "seconds from power-up (0..3600)");
    std::string name = eq == std::string::npos ? "" : spec.substr(eq + 1);
    if (name.empty()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s-%.2fs.png", prefix, at);
        name = buf;
    }
    return {at, name};
}

void add_session_options(CLI::App &cmd, vorn::SessionOptions &s) {
    cmd.add_option("--image", s.image, "Firmware image (ELF)")->check(CLI::ExistingFile);
    cmd.add_option("--assets", s.assets, "Directory of the generated screens and samples")
        ->check(CLI::ExistingDirectory);
    cmd.add_option("--screen", s.screens,
                   "A screen of your own: NAME=FILE.bmp (inicio, menu, instrucciones, "
                   "grabando; 320x240, 4 bits per pixel)");
    cmd.add_option("--sample", s.samples,
                   "A preset sample of your own: TRACK=FILE (0..F; any sound file, converted "
                   "and cut or padded to the track's length)");
    cmd.add_option("--out", s.out, "Directory for the WAV file and the screenshots");
    CLI::Option *input = cmd.add_option(
        "--input", s.input, "Sound file the codec records from (any rate; looped)");
    input->check(CLI::ExistingFile);
    cmd.add_option("--input-tone", s.input_tone,
                   "A tone of this frequency (Hz) as the codec's input")
        ->check(CLI::Range(1.0, 7800.0))
        ->excludes(input);
    cmd.add_flag("-v,--verbose", s.verbose,
                 "Also print the board's diagnostics about what the firmware does to it");
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Vorn: the step sequencer's firmware on an emulated S3CEV40 board"};
    app.require_subcommand(1);

    RunOptions opt;
    CLI::App *run_cmd = app.add_subcommand(
        "run", "Run the firmware on the board: in a window to play it when there is a display, "
               "else (or with --headless) the built-in demo headless, with its sound and "
               "screenshots");
    add_session_options(*run_cmd, opt.session);
    run_cmd->add_option("--seconds", opt.seconds, "Emulated time to run, from power-up")
        ->check(CLI::Range(0.0, 3600.0));
    run_cmd->add_flag("!--no-demo", opt.demo, "Only start the firmware; press nothing");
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
        ->check(CLI::Range(1u, vorn::window::BoardLayout::kMaxScale));
    run_cmd->add_flag("!--no-sound", opt.sound,
                      "Window: no live sound (the run is paced to the wall clock)");
    CLI::Option *mic = run_cmd->add_flag("--mic", opt.microphone,
                                         "Window: the host's microphone as the codec's input");
    mic->excludes("--input")->excludes("--input-tone");
    std::vector<std::string> window_shots;
    run_cmd->add_option("--window-shot", window_shots,
                        "Window: a PNG of the whole window at T seconds from power-up: T or "
                        "T=NAME.png");

    try {
        app.parse(argc, argv);
        for (const std::string &s : screenshots)
            opt.screenshots.push_back(parse_screenshot(s));
        for (const std::string &s : window_shots)
            opt.window_shots.push_back(parse_screenshot(s, "--window-shot", "window"));
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    opt.session.echo_console = !opt.quiet;
    if (opt.wav.empty())
        opt.wav = "vorn.wav";
    try {
        vorn::Session session(opt.session);
        return opt.headless ? vorn::run_headless(session, opt) : vorn::run_window(session, opt);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn: error: %s\n", e.what());
        return 1;
    }
}
