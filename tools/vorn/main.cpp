// vorn: the Vorn firmware on the emulated S3CEV40.
#include <algorithm>
#include <chrono>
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
#include "board/audio/tone_source.h"
#include "board/audio/wav_source.h"
#include "tools/vorn/test_tones.h"

namespace {

// The codec's frame rate at the firmware's settings: 64 MHz / 16 / 256.
constexpr unsigned kCodecFrameRate = 15625;

struct RunOptions {
    std::string image = VORN_DEFAULT_ELF;
    double seconds = 8.0;
    std::string wav = "vorn-out.wav";
    std::vector<unsigned> tracks = {0, 2, 9, 12};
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

// The firmware from power-up: its start-up prints the banner on the terminal, sets up the
// codec and the IIS and starts the tick, which plays test tones from the preset sample slots.
int run(const RunOptions &opt) {
    using namespace vorn;
    BoardOptions options;
    options.image = opt.image;
    options.capture_audio = false;
    options.echo_log = opt.verbose;
    options.echo_console = !opt.quiet;
    Board board(options);
    WavSink wav(opt.wav, kCodecFrameRate);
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
    place_test_tones(board);
    bring_up::boot(board);
    bring_up::skip_opening_screens(board);
    bring_up::run_to_main_flow(board);
    bring_up::switch_on(board, opt.tracks);

    RunResult result = RunResult::Completed;
    constexpr double kSlice = 0.02;
    while (result != RunResult::Faulted && board.seconds() < opt.seconds) {
        terminal.poll(board.console());
        result = board.run_for(std::min(kSlice, opt.seconds - board.seconds()));
    }
    board.console().flush();
    const double host =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!opt.quiet)
        std::printf(
            "\nvorn: %.2f s emulated in %.2f s (%.1fx), %llu frames to %s, %llu underruns\n",
            board.seconds(), host, board.seconds() / host, (unsigned long long)wav.frames(),
            opt.wav.c_str(), (unsigned long long)board.iis().tx_underruns());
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
    CLI::App *run_cmd = app.add_subcommand("run", "Run the firmware headless and record its sound");
    run_cmd->add_option("--image", opt.image, "Firmware image (ELF)")->check(CLI::ExistingFile);
    run_cmd->add_option("--seconds", opt.seconds, "Emulated time to run")
        ->check(CLI::Range(0.0, 3600.0));
    run_cmd->add_option("--wav", opt.wav, "Where to write the codec's output");
    run_cmd->add_option("--tracks", opt.tracks, "Tracks switched on (0..15)")
        ->check(CLI::Range(0u, 15u))
        ->delimiter(',');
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
