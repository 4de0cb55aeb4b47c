/*
 * Plays one seeded session and reports on it. The user's actions are all computed before the run
 * starts: presses go to the board at once with their times, while input sounds wait in a list and
 * are applied between slices. The hook called before a slice applies the sounds that are due, then
 * has the monitor check the board, so both keep to the loop's pace. After the loop the monitor's
 * results are copied into a report, which the other two functions turn into named figures or text.
 */
#include "tools/vorn/soak/soak_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "tools/vorn/run_loop.h"

namespace vorn::soak {

namespace {

// Time after the last press or release before the screen is compared with the table.
constexpr double kQuietSeconds = 0.4;
// Also the slice of the run loop, so the monitor's intervals scale with it: its 20 checks between
// looks at the stacks come to 2 s of full slices.
constexpr double kCheckEvery = 0.1;

} // namespace

SoakReport run_soak(const SoakOptions &options) {
    const auto host_start = std::chrono::steady_clock::now();
    SessionOptions session_options = options.session;
    session_options.echo_console = false;
    // The caller's input settings are dropped, so that the seed alone decides what the codec
    // hears.
    session_options.input.clear();
    session_options.input_tone = 0;
    Session session(session_options);
    FrontFace &board = session.board();
    // Declared after the session so that it is destroyed first: its destructor takes its watches
    // off the board, which must still exist.
    SoakMonitor monitor(board);

    const UserSession user = restless_user(options.seed, options.seconds);
    std::vector<double> edges; // every press and release, in time order
    std::vector<const UserAction *> inputs;
    for (const UserAction &a : user.actions) {
        switch (a.kind) {
        case UserAction::Kind::Key:
            board.tap(BoardControl::of_key(a.key), a.at, a.hold);
            break;
        case UserAction::Kind::Button:
            board.tap(BoardControl::of_button(a.right ? Pushbuttons::Button::Right
                                                      : Pushbuttons::Button::Left),
                      a.at, a.hold);
            break;
        case UserAction::Kind::Input:
            inputs.push_back(&a);
            // A change of sound is no press, so it adds no edges and does not restart the quiet
            // time.
            continue;
        }
        edges.push_back(a.at);
        edges.push_back(a.at + a.hold);
    }
    // Holds can overlap: a key at 1.0 held 2 s and a button at 1.5 held 0.1 s give 1.0, 3.0, 1.5,
    // 1.6. The binary search below needs them in order.
    std::sort(edges.begin(), edges.end());

    RunLoop loop(board);
    loop.end = options.seconds;
    loop.slice = kCheckEvery;
    size_t next_input = 0;
    double next_progress = 5;
    loop.before_slice = [&] {
        const double now = board.seconds();
        // The microsecond of slack keeps rounding in the clock from putting off a sound that is
        // due now.
        while (next_input < inputs.size() && inputs[next_input]->at <= now + 1e-6)
            session.set_input(inputs[next_input++]->sound);
        // Finds the first edge after now; the one before it is the latest to have happened. After
        // an edge at 1.2, a check at 1.5 is not quiet (0.3 s), one at 1.7 is (0.5 s).
        const auto last_edge = std::upper_bound(edges.begin(), edges.end(), now);
        const bool quiet = last_edge == edges.begin() || now - *(last_edge - 1) >= kQuietSeconds;
        monitor.check(quiet);
        if (options.progress) {
            const double host =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start)
                    .count();
            if (host >= next_progress) {
                std::fprintf(stderr, "soak %llu: %.0f/%.0f s emulated, %llu problems\n",
                             static_cast<unsigned long long>(options.seed), now, options.seconds,
                             static_cast<unsigned long long>(monitor.violation_count()));
                next_progress = host + 5;
            }
        }
        return next_input < inputs.size() ? inputs[next_input]->at : RunLoop::kForever;
    };
    loop.run();
    // Must come before the results are copied, since these last checks can still add violations.
    monitor.finish();

    SoakReport report;
    report.seed = options.seed;
    report.emulated_seconds = board.seconds();
    report.host_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
    report.actions = user.actions.size();
    report.intents = user.intents;
    report.counts = monitor.counts();
    report.violations = monitor.violations();
    report.violation_count = monitor.violation_count();
    return report;
}

Figures figures(const SoakReport &r) {
    const UserIntents &i = r.intents;
    const SoakCounts &c = r.counts;
    return {{"seed", double(r.seed)},
            {"emulated_seconds", r.emulated_seconds},
            {"host_seconds", r.host_seconds},
            {"actions", double(r.actions)},
            {"key_taps", i.key_taps},
            {"short_taps", i.short_taps},
            {"long_holds", i.long_holds},
            {"buttons_with_key", i.button_while_key},
            {"pauses", i.pauses},
            {"menus", i.menus},
            {"edits", i.edits},
            {"cells", i.cells},
            {"recordings", i.recordings},
            {"volumes", i.volumes},
            {"opening_presses", i.opening_presses},
            {"ticks_checked", double(c.ticks_checked)},
            {"screens_checked", double(c.screens_checked)},
            {"clock_checks", double(c.clock_checks)},
            {"recordings_heard", double(c.recordings_heard)},
            {"svc_stack_margin", double(c.svc_stack_size - c.svc_stack_used)},
            {"irq_stack_margin", double(c.irq_stack_size - c.irq_stack_used)},
            {"problems", double(r.violation_count)}};
}

std::string format_report(const SoakReport &r) {
    char text[1024];
    const UserIntents &i = r.intents;
    const SoakCounts &c = r.counts;
    // The temporary string behind the last %s lives until the call ends, so its characters are
    // still there when they are read.
    std::snprintf(
        text, sizeof text,
        "soak seed %llu: %.1f s emulated in %.1f s; %zu actions: %u key taps (%u short, %u long "
        "holds), %u buttons with a key held, %u pauses, %u menus (%u edits with %u cells, %u "
        "recordings, %u volumes, %u left), %u opening presses\n"
        "  checked: %llu ticks against the host's mix, %llu screens' marks, %llu step-clock "
        "intervals; %llu recordings heard\n"
        "  stacks: SVC %u of %u bytes used (%u left), IRQ %u of %u (%u left)\n"
        "  %s\n",
        static_cast<unsigned long long>(r.seed), r.emulated_seconds, r.host_seconds, r.actions,
        i.key_taps, i.short_taps, i.long_holds, i.button_while_key, i.pauses, i.menus, i.edits,
        i.cells, i.recordings, i.volumes, i.menu_escapes, i.opening_presses,
        static_cast<unsigned long long>(c.ticks_checked),
        static_cast<unsigned long long>(c.screens_checked),
        static_cast<unsigned long long>(c.clock_checks),
        static_cast<unsigned long long>(c.recordings_heard), c.svc_stack_used, c.svc_stack_size,
        c.svc_stack_size - c.svc_stack_used, c.irq_stack_used, c.irq_stack_size,
        c.irq_stack_size - c.irq_stack_used,
        r.passed() ? "no problems" : (std::to_string(r.violation_count) + " problems").c_str());
    std::string out = text;
    // The monitor keeps only the first 50: with 60 found, the text above says 60 problems and 50
    // lines follow.
    for (const Violation &v : r.violations) {
        std::snprintf(text, sizeof text, "  at %.4f s: ", v.at);
        out += text + v.what + "\n";
    }
    return out;
}

} // namespace vorn::soak
