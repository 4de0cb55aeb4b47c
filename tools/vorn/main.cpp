// vorn: the Vorn firmware on the emulated S3CEV40.
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "board/board.h"
#include "board/bring_up.h"
#include "tools/vorn/test_tones.h"
#include "tools/vorn/wav_writer.h"

namespace {

struct RunOptions {
    std::string image = VORN_DEFAULT_ELF;
    double seconds = 8.0;
    std::string wav = "vorn-out.wav";
    std::vector<unsigned> tracks = {0, 2, 9, 12};
    bool quiet = false;
};

// The tick on the board: the start-up code and the drivers that set up the clock, the IIS
// and timer 0 are not in the image yet, so the board is configured with the values they
// write, and timer 0's request is raised at 16 kHz.
int run(const RunOptions &opt) {
    using namespace vorn;
    Board board({opt.image, false, false, !opt.quiet});
    WavWriter wav(opt.wav, 15625);
    board.on_audio_frame = [&](const AudioFrame &frame) { wav.write(frame); };

    place_test_tones(board);
    bring_up::prepare_tick(board);
    bring_up::switch_on(board, opt.tracks);
    board.cpu().set_cpsr(board.cpu().cpsr() & ~Cpu::kIrqDisable);
    bring_up::PeriodicInterrupt tick(board, bring_up::kTimer0Source, bring_up::kTickPeriod64MHz);

    const auto start = std::chrono::steady_clock::now();
    const RunResult result = board.run_for(opt.seconds);
    const double host =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!opt.quiet)
        std::printf("vorn: %.2f s emulated in %.2f s (%.1fx), %llu frames to %s, %llu underruns\n",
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
    run_cmd->add_flag("-q,--quiet", opt.quiet, "Print nothing but errors");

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
