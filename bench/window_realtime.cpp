// The window's run in real time: the firmware played through the window's key events on an
// X server of its own (Xvfb), every track sounding, paced to SDL's dummy audio device, which
// plays at the real rate into nothing. Over 60 s of emulated time: the underruns of the
// sound (the queue found empty), and the host time it took against the emulated time.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "board/bring_up.h"
#include "tests/support/xvfb_server.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/window/key_map.h"
#include "tools/vorn/window/window_front_end.h"

namespace {

using namespace vorn;

constexpr double kMeasured = 60.0; // emulated seconds with every track sounding

// Queues a synthetic key event addressed to the window. Only the scancode identifies the key,
// looked up from the board key's number; the event's other key fields stay zero.
void push_key(SDL_Window *w, unsigned key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(w);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = window::scancode_for(window::BoardControl::of_key(key));
    SDL_PushEvent(&e);
}

// Steps must be listed in ascending order of at: they are walked with a single index that looks
// only at the next one, so a step listed late would run late.
struct Timed {
    double at; // emulated seconds after the boot
    std::function<void()> action;
};

} // namespace

int bench_window_realtime() {
    std::printf("\nthe window in real time, %.0f s emulated with 16 tracks sounding, paced to "
                "SDL's dummy audio device:\n",
                kMeasured);
    if (!testing::XvfbServer::installed()) {
        std::printf("  skipped: Xvfb is not installed\n");
        return 1;
    }
    testing::XvfbServer server;
    if (!server.ok())
        throw std::runtime_error("Xvfb: " + server.error());
    server.use();

    SessionOptions so;
    so.image = VORN_ELF;
    so.echo_console = false;
    so.out = (std::filesystem::temp_directory_path() / "vorn-bench-window").string();
    Session session(so);
    Board &board = session.board().parts(); // the bring-up steps reach into it
    RunOptions options;
    options.session = so;
    options.quiet = true;
    options.wav.clear();
    window::WindowFrontEnd front(session, options);
    SDL_Window *w = front.sdl_window();

    // The opening screens, then every key once through the window, as a user would.
    std::vector<Timed> steps;
    auto tap = [&](double at, unsigned key) {
        steps.push_back({at, [&, key] { push_key(w, key, true); }});
        steps.push_back({at + 0.08, [&, key] { push_key(w, key, false); }});
    };
    tap(0.3, 0);
    tap(0.9, 0);
    for (unsigned k = 0; k < 16; ++k)
        tap(1.6 + 0.2 * k, k);
    const double all_on = 1.6 + 0.2 * 16 + 0.3;
    double host0 = 0, emulated0 = 0, waited0 = 0;
    uint64_t cycles0 = 0, handler0 = 0, underruns0 = 0, underruns1 = 0;
    std::chrono::steady_clock::time_point start;
    steps.push_back({all_on, [&] {
                         bring_up::run_to_main_flow(board);
                         bring_up::sound_every_track(board);
                         start = std::chrono::steady_clock::now();
                         emulated0 = board.seconds();
                         waited0 = front.waited_seconds();
                         underruns0 = front.underruns();
                         cycles0 = board.now();
                         handler0 = board.cpu().handler_cycles();
                     }});
    steps.push_back(
        {all_on + kMeasured, [&] {
             host0 =
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
             underruns1 = front.underruns();
             front.request_stop();
         }});

    size_t next = 0;
    double t0 = -1;
    front.before_slice = [&] {
        if (t0 < 0)
            t0 = board.seconds();
        while (next < steps.size() && board.seconds() >= t0 + steps[next].at - 1e-9)
            steps[next++].action();
        return next < steps.size() ? t0 + steps[next].at : RunLoop::kForever;
    };
    const int status = front.run();
    if (status != 0)
        throw std::runtime_error("the window's run ended with status " + std::to_string(status));

    const window::WindowReport &r = front.report();
    const double emulated = board.seconds() - emulated0;
    const double ratio = host0 / emulated;
    const double waited = r.waited_seconds - waited0;
    const double tick =
        double(board.cpu().handler_cycles() - handler0) / double(board.now() - cycles0);
    const bool kept_up = ratio > 0.98 && ratio < 1.02;
    const uint64_t underruns = underruns1 - underruns0;
    const bool clean = underruns == 0;
    std::printf("  %-34s %7llu  (target 0; %llu in the whole run) %s\n", "underruns of the sound",
                (unsigned long long)underruns, (unsigned long long)r.underruns,
                clean ? "ok" : "MISSED");
    std::printf("  %-34s %7.3f  (%.1f s host for %.1f s emulated; target 0.98..1.02) %s\n",
                "host time / emulated time", ratio, host0, emulated, kept_up ? "ok" : "MISSED");
    std::printf("  %-34s %6.0f%%  of the host's time (the rest waiting on the audio clock)\n",
                "the board running and drawing", 100.0 * (1.0 - waited / host0));
    std::printf("  %-34s %6.1f%%  of the emulated CPU's cycles\n", "the tick's share",
                100.0 * tick);
    return (kept_up ? 0 : 1) + (clean ? 0 : 1);
}
