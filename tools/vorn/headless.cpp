#include "tools/vorn/headless.h"

#include <algorithm>
#include <cstdio>

#include "board/bring_up.h"
#include "tools/vorn/debugging.h"
#include "tools/vorn/demo.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/terminal_input.h"

namespace vorn {

int run_headless(Session &session, const RunOptions &opt) {
    Board &board = session.board();
    if (!opt.wav.empty())
        session.start_capture(session.output_path(opt.wav));
    TerminalInput terminal;

    Debugging debugging(session, opt);
    if (!debugging.holds_cpu())
        bring_up::boot(board);
    const double t0 = debugging.holds_cpu() ? kStartUpSeconds : board.seconds();
    std::vector<Screenshot> shots = opt.screenshots;
    if (opt.demo) {
        for (const DemoStep &step : demo_steps()) {
            if (step.kind == DemoStep::Kind::Key)
                board.input().tap_key(step.key, t0 + step.at, step.hold);
            else if (step.kind == DemoStep::Kind::Button)
                board.input().tap_button(step.button, t0 + step.at, step.hold);
            else
                shots.push_back({t0 + step.at, step.name + ".png"});
        }
    }
    std::stable_sort(shots.begin(), shots.end(),
                     [](const Screenshot &a, const Screenshot &b) { return a.at < b.at; });

    RunLoop loop(board);
    loop.end = opt.seconds > 0 ? opt.seconds : t0 + (opt.demo ? demo_length() : 10.0);
    loop.real_time = opt.real_time;
    size_t next_shot = 0;
    loop.before_slice = [&] {
        terminal.poll(board.console());
        while (next_shot < shots.size() && board.seconds() >= shots[next_shot].at - 1e-9)
            session.screenshot(session.output_path(shots[next_shot++].name));
        return next_shot < shots.size() ? shots[next_shot].at : RunLoop::kForever;
    };
    debugging.attach(loop);
    const RunLoop::End end = loop.run();
    board.console().flush();
    debugging.finish();
    session.stop_capture();

    if (!opt.quiet) {
        std::printf("\nvorn: %.1f s emulated (%.1f s of it in %.1f s: %.1fx real time)\n",
                    board.seconds(), loop.emulated_seconds(), loop.host_seconds(),
                    loop.emulated_seconds() / loop.host_seconds());
        if (!session.written().empty()) {
            std::printf("vorn: wrote");
            for (const std::string &file : session.written())
                std::printf(" %s", file.c_str());
            std::printf("\n");
        }
    }
    if (end == RunLoop::End::Faulted) {
        std::fprintf(stderr, "vorn: board fault: %s\n", board.fault()->message.c_str());
        return 2;
    }
    return 0;
}

} // namespace vorn
