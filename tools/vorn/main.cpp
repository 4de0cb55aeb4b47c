// vorn: the Vorn firmware on the emulated S3CEV40.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/vorn/headless.h"
#include "tools/vorn/run_options.h"
#include "tools/vorn/scenario/scenario_runner.h"
#include "tools/vorn/session.h"
#include "tools/vorn/soak/soak_run.h"

namespace {

using vorn::RunOptions;

// "T" or "T=NAME": a screenshot at T emulated seconds from power-up.
vorn::Screenshot parse_screenshot(const std::string &spec) {
    const size_t eq = spec.find('=');
    const std::string time = spec.substr(0, eq);
    char *end = nullptr;
    const double at = std::strtod(time.c_str(), &end);
    if (time.empty() || *end != '\0' || !(at >= 0 && at <= 3600))
        throw CLI::ValidationError("--screenshot", spec + ": expected T or T=NAME.png, T in "
                                                          "seconds from power-up (0..3600)");
    std::string name = eq == std::string::npos ? "" : spec.substr(eq + 1);
    if (name.empty()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "screen-%.2fs.png", at);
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
    CLI::Option *input =
        cmd.add_option("--input", s.input, "Sound file the codec records from (any rate; looped)");
    input->check(CLI::ExistingFile);
    cmd.add_option("--input-tone", s.input_tone,
                   "A tone of this frequency (Hz) as the codec's input")
        ->check(CLI::Range(1.0, 7800.0))
        ->excludes(input);
    cmd.add_flag("-v,--verbose", s.verbose,
                 "Also print the board's diagnostics about what the firmware does to it");
}

int check_scenario(const std::string &file) {
    try {
        vorn::load_scenario(file);
    } catch (const vorn::ScenarioError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}

// vorn soak: each seed's user in turn, with the report of each; fails if any found a problem.
int soak_command(vorn::soak::SoakOptions soak, const std::vector<uint64_t> &seeds,
                 const std::string &scenario_file) {
    try {
        if (!scenario_file.empty()) {
            std::FILE *f = std::fopen(scenario_file.c_str(), "w");
            if (!f)
                throw std::runtime_error(scenario_file + ": cannot create");
            const std::string text =
                vorn::soak::to_scenario(vorn::soak::restless_user(seeds.front(), soak.seconds),
                                        seeds.front(), soak.seconds);
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
        bool passed = true;
        soak.progress = true;
        for (uint64_t seed : seeds) {
            soak.seed = seed;
            const vorn::soak::SoakReport report = vorn::soak::run_soak(soak);
            std::printf("%s", vorn::soak::format_report(report).c_str());
            passed = passed && report.passed();
        }
        return passed ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn: error: %s\n", e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Vorn: the step sequencer's firmware on an emulated S3CEV40 board"};
    app.require_subcommand(1);

    RunOptions opt;
    CLI::App *run_cmd = app.add_subcommand(
        "run", "Run the firmware on the board headless, playing a scenario (by default the "
               "built-in demo) with its sound and screenshots");
    add_session_options(*run_cmd, opt.session);
    CLI::Option *scenario = run_cmd
                                ->add_option("--scenario", opt.scenario,
                                             "A scenario file (TOML) to play instead of the demo")
                                ->type_name("FILE");
    run_cmd
        ->add_option("--seconds", opt.seconds,
                     "Emulated time to run, from power-up (default: the scenario's length)")
        ->check(CLI::Range(0.0, 3600.0));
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

    vorn::soak::SoakOptions soak;
    std::vector<uint64_t> soak_seeds = {1};
    std::string soak_scenario;
    CLI::App *soak_cmd = app.add_subcommand(
        "soak", "Play the firmware like a restless user, from a seed, checking it all along");
    soak_cmd->add_option("--seed", soak_seeds, "Seeds of the users (each one a run)");
    soak_cmd->add_option("--seconds", soak.seconds, "Emulated time each user plays")
        ->check(CLI::Range(1.0, 24 * 3600.0));
    soak_cmd->add_option("--image", soak.session.image, "Firmware image (ELF)")
        ->check(CLI::ExistingFile);
    soak_cmd->add_option("--assets", soak.session.assets, "Directory of the screens and samples")
        ->check(CLI::ExistingDirectory);
    soak_cmd->add_option("--write-scenario", soak_scenario,
                         "Also write the first user's actions as a scenario file");

    CLI::App *scenario_cmd = app.add_subcommand("scenario", "Scenario files");
    scenario_cmd->require_subcommand(1);
    std::string check_file;
    CLI::App *check_cmd = scenario_cmd->add_subcommand(
        "check", "Read a scenario file and print \"ok\" or its first error");
    check_cmd->add_option("FILE", check_file, "The scenario file")->required();

    try {
        app.parse(argc, argv);
        for (const std::string &s : screenshots)
            opt.screenshots.push_back(parse_screenshot(s));
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    if (*soak_cmd)
        return soak_command(soak, soak_seeds, soak_scenario);

    if (*check_cmd)
        return check_scenario(check_file);

    opt.session.echo_console = !opt.quiet;
    try {
        const vorn::Scenario played = vorn::scenario_for_run(opt);
        // One WAV file at a time: a scenario that captures decides when.
        if (played.captures() && !opt.wav.empty())
            throw std::invalid_argument("--wav: " + played.file +
                                        " starts and stops its own captures");
        if (!played.captures() && opt.wav.empty())
            opt.wav = "vorn.wav";
        vorn::Session session(opt.session);
        return vorn::run_headless(session, opt, played);
    } catch (const vorn::ScenarioError &e) {
        std::fprintf(stderr, "vorn: %s\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn: error: %s\n", e.what());
        return 1;
    }
}
