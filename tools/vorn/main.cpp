// vorn: the Vorn firmware on the emulated S3CEV40.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "board/audio/wav_sink.h"
#include "board/board.h"
#include "board/bring_up.h"
#include "board/assets/asset_loader.h"
#include "board/audio/tone_source.h"
#include "board/audio/wav_source.h"
#include "tools/vorn/demo.h"

namespace {

// The codec's frame rate at the firmware's settings: 64 MHz / 16 / 256.
constexpr unsigned kCodecFrameRate = 15625;

struct RunOptions {
    std::string image = VORN_DEFAULT_ELF;
    std::string assets = VORN_ASSETS_DIR;
    std::vector<std::string> screens; // NAME=FILE
    std::vector<std::string> samples; // TRACK=FILE
    std::string out = "vorn-out";
    std::string wav;    // default: OUT/vorn.wav
    double seconds = 0; // default: the demo's length
    bool demo = true;
    std::string input;     // a sound file as the codec's input
    double input_tone = 0; // or a tone of this frequency
    bool quiet = false;
    bool verbose = false;
};

// Bytes typed on the terminal, when there is one, go to UART0's receiver as they come.
class TerminalInput {
  public:
    TerminalInput() : enabled_(isatty(STDIN_FILENO)) {}
    void poll(vorn::Console &console) {
        if (!enabled_)
            return;
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
            char bytes[256];
            const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (n <= 0) {
                enabled_ = false; // end of input
                return;
            }
            console.type(std::string_view(bytes, size_t(n)));
        }
    }

  private:
    bool enabled_;
};

// The four screens by the names users give them, in the order of the asset set.
constexpr const char *kScreenNames[4] = {"inicio", "menu", "instrucciones", "grabando"};

// The asset set: the generated one, with the user's own files in place of any of its parts.
vorn::AssetSet asset_set(const RunOptions &opt) {
    vorn::AssetSet set = vorn::default_assets(opt.assets);
    for (const std::string &s : opt.screens) {
        const size_t eq = s.find('=');
        const std::string name = s.substr(0, eq);
        unsigned i = 0;
        while (i < 4 && name != kScreenNames[i])
            ++i;
        if (eq == std::string::npos || i == 4)
            throw std::invalid_argument("--screen " + s +
                                        ": expected NAME=FILE with NAME one of inicio, menu, "
                                        "instrucciones, grabando");
        set.screens[i] = s.substr(eq + 1);
    }
    for (const std::string &s : opt.samples) {
        const size_t eq = s.find('=');
        unsigned track = 16;
        if (eq != std::string::npos && eq > 0) {
            const std::string n = s.substr(0, eq);
            track = unsigned(std::strtoul(n.c_str(), nullptr, n.size() == 1 ? 16 : 10));
            if (n.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                track = 16;
        }
        if (track > 15)
            throw std::invalid_argument("--sample " + s +
                                        ": expected TRACK=FILE with TRACK 0..15 (or 0..F)");
        set.samples[track] = s.substr(eq + 1);
    }
    return set;
}

// The firmware from power-up with its assets: the banner on the terminal, the opening
// screens, then the built-in demo playing, the codec's output into a WAV file and screenshots
// of the panel along the way.
int run(const RunOptions &opt) {
    using namespace vorn;
    BoardOptions options;
    options.image = opt.image;
    options.capture_audio = false;
    options.echo_log = opt.verbose;
    options.echo_console = !opt.quiet;
    Board board(options);
    load_assets(board.memory(), asset_set(opt));

    std::filesystem::create_directories(opt.out);
    const std::string wav_path = opt.wav.empty() ? opt.out + "/vorn.wav" : opt.wav;
    WavSink wav(wav_path, kCodecFrameRate);
    std::function<std::pair<int16_t, int16_t>()> input;
    if (!opt.input.empty()) {
        auto source = std::make_shared<WavSource>(opt.input, kCodecFrameRate, /*loop*/ true);
        input = [source] { return source->next(); };
    } else if (opt.input_tone > 0) {
        auto source = std::make_shared<ToneSource>(opt.input_tone, 0.5, kCodecFrameRate);
        input = [source] { return source->next(); };
    }
    if (input)
        board.codec().set_input(input);
    board.on_audio_frame = [&](const AudioFrame &frame) { wav.write(frame.left, frame.right); };
    TerminalInput terminal;

    const auto start = std::chrono::steady_clock::now();
    bring_up::boot(board);
    const double t0 = board.seconds();
    std::vector<const DemoStep *> shots;
    if (opt.demo) {
        for (const DemoStep &step : demo_steps()) {
            if (step.kind == DemoStep::Kind::Key)
                board.input().tap_key(step.key, t0 + step.at, step.hold);
            else if (step.kind == DemoStep::Kind::Button)
                board.input().tap_button(step.button, t0 + step.at, step.hold);
            else
                shots.push_back(&step);
        }
    }
    const double end = opt.seconds > 0 ? opt.seconds : t0 + (opt.demo ? demo_length() : 10.0);

    std::vector<std::string> written;
    RunResult result = RunResult::Completed;
    constexpr double kSlice = 0.02;
    size_t next_shot = 0;
    while (result != RunResult::Faulted && board.seconds() < end) {
        terminal.poll(board.console());
        double until = end;
        if (next_shot < shots.size())
            until = std::min(until, t0 + shots[next_shot]->at);
        result = board.run_for(std::min(kSlice, until - board.seconds()));
        if (next_shot < shots.size() && board.seconds() >= t0 + shots[next_shot]->at - 1e-9) {
            const std::string png = opt.out + "/" + shots[next_shot]->name + ".png";
            board.panel().write_png(png, 2);
            written.push_back(png);
            ++next_shot;
        }
    }
    board.console().flush();
    wav.close();
    const double host =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!opt.quiet) {
        std::printf("\nvorn: %.1f s emulated in %.1f s (%.1fx real time)\n", board.seconds(), host,
                    board.seconds() / host);
        std::printf("vorn: sound: %s (%.1f s at %u frames a second)\n", wav_path.c_str(),
                    double(wav.frames()) / kCodecFrameRate, kCodecFrameRate);
        if (!written.empty()) {
            std::printf("vorn: screenshots:");
            for (const std::string &png : written)
                std::printf(" %s", png.c_str());
            std::printf("\n");
        }
    }
    if (result == RunResult::Faulted) {
        std::fprintf(stderr, "vorn: board fault: %s\n", board.fault()->message.c_str());
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Vorn: the step sequencer's firmware on an emulated S3CEV40 board"};
    app.require_subcommand(1);

    RunOptions opt;
    CLI::App *run_cmd = app.add_subcommand(
        "run", "Run the firmware headless: the built-in demo, its sound and screenshots");
    run_cmd->add_option("--image", opt.image, "Firmware image (ELF)")->check(CLI::ExistingFile);
    run_cmd->add_option("--assets", opt.assets, "Directory of the generated screens and samples")
        ->check(CLI::ExistingDirectory);
    run_cmd->add_option("--screen", opt.screens,
                        "A screen of your own: NAME=FILE.bmp (inicio, menu, instrucciones, "
                        "grabando; 320x240, 4 bits per pixel)");
    run_cmd->add_option("--sample", opt.samples,
                        "A preset sample of your own: TRACK=FILE (0..F; any sound file, "
                        "converted and cut or padded to the track's length)");
    run_cmd->add_option("--out", opt.out, "Directory for the WAV file and the screenshots");
    run_cmd->add_option("--wav", opt.wav,
                        "Where to write the codec's output (default OUT/vorn.wav)");
    run_cmd->add_option("--seconds", opt.seconds, "Emulated time to run, from power-up")
        ->check(CLI::Range(0.0, 3600.0));
    run_cmd->add_flag("!--no-demo", opt.demo, "Only start the firmware; press nothing");
    CLI::Option *input = run_cmd->add_option(
        "--input", opt.input, "Sound file the codec records from (any rate; looped)");
    input->check(CLI::ExistingFile);
    run_cmd
        ->add_option("--input-tone", opt.input_tone,
                     "A tone of this frequency (Hz) as the codec's input")
        ->check(CLI::Range(1.0, 7800.0))
        ->excludes(input);
    run_cmd->add_flag("-q,--quiet", opt.quiet, "Print nothing but errors");
    run_cmd->add_flag("-v,--verbose", opt.verbose,
                      "Also print the board's diagnostics about what the firmware does to it");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e);
    }
    try {
        return run(opt);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn: error: %s\n", e.what());
        return 1;
    }
}
