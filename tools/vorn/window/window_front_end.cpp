// The window's run: the window and its sound opened, the board powered up and run slice by
// slice, and what is done between two slices; the outputs and the summary at the end. Its
// events, pace, picture and quick snapshot have files of their own (window_*.cpp).
#include "tools/vorn/window/window_front_end.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "tools/vorn/debugging.h"
#include "tools/vorn/headless.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/run_summary.h"
#include "tools/vorn/scenario/scenario_runner.h"
#include "tools/vorn/scenario/session_recorder.h"
#include "tools/vorn/terminal_input.h"
#include "tools/vorn/window/window_pacing.h"

namespace vorn {

namespace window {

namespace {

// take_due_shots goes through the shots with an index that moves forward, and between_slices looks
// at the next one alone, so the times must not fall. Shots with equal times keep the order they
// were given in.
std::vector<Screenshot> by_time(std::vector<Screenshot> shots) {
    std::stable_sort(shots.begin(), shots.end(),
                     [](const Screenshot &a, const Screenshot &b) { return a.at < b.at; });
    return shots;
}

} // namespace

// True for a driver without a visible window that was not asked for. `asked` is searched without
// regard to case, so "x11,dummy" counts as asking for dummy, and a null `asked` as asking for
// nothing.
bool unseen_video_driver(const char *driver, const char *asked) {
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0))
        return false;
    return !asked || !strcasestr(asked, driver);
}

VideoSubsystem::VideoSubsystem() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        throw NoDisplay("no display (DISPLAY and WAYLAND_DISPLAY are unset)");
    // SDL would turn SIGINT and SIGTERM into a quit, a run closed as if by the user; the run's
    // own handler (stop_signals.h) ends it as the signal's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw NoDisplay(std::string("no display: ") + SDL_GetError());
    // When no real display answers, SDL falls back to a driver whose windows nobody sees.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (unseen_video_driver(driver, std::getenv("SDL_VIDEODRIVER"))) {
        // Copied before the subsystem closes, since the string belongs to SDL. The closing is done
        // by hand because the destructor does not run when the constructor throws.
        const std::string name = driver;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // One of the two variables is set, or the first check would have thrown, so the message is
        // not built from a null pointer.
        const char *display = std::getenv("DISPLAY");
        throw NoDisplay("no display: " + std::string(display ? "DISPLAY " : "WAYLAND_DISPLAY ") +
                        (display ? display : std::getenv("WAYLAND_DISPLAY")) +
                        " cannot be opened (SDL fell back to its " + name + " driver)");
    }
}

VideoSubsystem::~VideoSubsystem() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Opens the window, renderer and texture, then the sound and the microphone if asked for. Failing
// at the first three throws NoDisplay, on which run_window falls back to a headless run; failing
// at the other two leaves the run going without them. The canvas and the consoles take their sizes
// from view_, so view_ has to be declared before them in the class.
WindowFrontEnd::WindowFrontEnd(Session &session, const RunOptions &options)
    : session_(session), board_(session.board()), options_(options),
      view_(options.scale, Font::from_board(session.board())),
      canvas_(view_.layout().width, view_.layout().height),
      console_(view_.layout().console_rows, view_.layout().console_columns),
      uart1_console_(view_.layout().console_rows, view_.layout().console_columns),
      loaded_sounds_(loaded_sounds(session.options())), panel_shots_(by_time(options.screenshots)),
      window_shots_(by_time(options.window_shots)) {
    const BoardLayout &l = view_.layout();
    int width = l.width, height = l.height;
    fit_to_screen(width, height);
    window_ = SDL_CreateWindow("Vorn on the S3CEV40", SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_RESIZABLE);
    if (!window_)
        throw NoDisplay(std::string("no window: ") + SDL_GetError());
    const BoardLayout smallest = BoardLayout::for_scale(1);
    SDL_SetWindowMinimumSize(window_, smallest.width / 2, smallest.height / 2);
    // The picture is drawn on the host's CPU: the renderer only copies it to the window,
    // which SDL's software renderer does with the least work (no GL upload).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    // Whatever other renderer SDL can offer will do; the texture and the drawing are the same for
    // it.
    if (!renderer_)
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_)
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, l.width, l.height);
    // A texture is made only with a renderer, so this test covers both failures. The error text is
    // copied first, as the calls that clean up could replace it.
    if (!texture_) {
        const std::string why = SDL_GetError();
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        throw NoDisplay("no renderer for the window: " + why);
    }
    fit_ = WindowFit::for_window(l.width, l.height);
    // Needed when fit_to_screen has changed the size: the view was built for the scale asked for,
    // which may no longer fit.
    if (width != l.width || height != l.height)
        relayout(width, height);

    if (!board_.firmware().holds() && !options.quiet)
        std::fprintf(stderr, "vorn: %s; the window shows no text and waits for no start screen\n",
                     board_.firmware().problem().c_str());
    if (options.sound) {
        audio_ = std::make_unique<AudioOutput>(kCodecFrameRate, kLowMark);
        if (!audio_->ok()) {
            if (!options.quiet)
                std::fprintf(stderr, "vorn: no sound (%s); paced to the wall clock\n",
                             audio_->error().c_str());
            // A null audio_ stands for "no sound" from here on: the loop then runs in real time,
            // the frames are not pushed and the status line says so.
            audio_.reset();
        }
    }
    if (options.microphone) {
        microphone_ = std::make_unique<Microphone>(kCodecFrameRate);
        if (!microphone_->ok()) {
            std::fprintf(stderr, "vorn: no microphone (%s); the codec's input stays as it was\n",
                         microphone_->error().c_str());
            microphone_.reset();
        } else {
            board_.set_sound_input([this] { return microphone_->next(); });
        }
    }
    board_.on_console_char([this](char c) { console_.put(c); });
    board_.on_uart1_console_char([this](char c) { uart1_console_.put(c); });
}

// A window larger than the screen's usable area (less a title bar) is made smaller, keeping
// its aspect; the picture then follows at a scale that fits.
void WindowFrontEnd::fit_to_screen(int &width, int &height) const {
    constexpr int kTitleBar = 40;
    SDL_Rect usable;
    // If the screen's usable area is unknown or too low for a title bar, the window keeps the size
    // asked for.
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= kTitleBar)
        return;
    const int room_w = usable.w, room_h = usable.h - kTitleBar;
    if (width <= room_w && height <= room_h)
        return;
    const BoardLayout &l = view_.layout();
    // Compares room_w / l.width with room_h / l.height by cross-multiplying, in 64 bits against
    // overflow. With a room of 1000 x 1000 and a layout of 2000 x 1000, 1000000 <= 2000000 makes
    // the width the limit, and the window becomes 1000 x 500.
    if (int64_t(room_w) * l.height <= int64_t(room_h) * l.width) {
        width = room_w;
        height = int(int64_t(room_w) * l.height / l.width);
    } else {
        height = room_h;
        width = int(int64_t(room_h) * l.width / l.height);
    }
}

// The picture drawn again for the window's new size: at the scale that fits it best, the
// consoles cut anew at its width from what the UARTs have sent.
void WindowFrontEnd::relayout(int width, int height) {
    const WindowFit fit = WindowFit::for_window(width, height);
    if (fit.scale != view_.layout().scale) {
        BoardView view(fit.scale, view_.font());
        const BoardLayout &l = view.layout();
        SDL_Texture *texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                                 SDL_TEXTUREACCESS_STREAMING, l.width, l.height);
        if (!texture) // the picture stays at its scale, stretched
            return relayout_stretched(width, height);
        // The old texture goes only once the new one exists, so a failure above leaves a usable
        // picture. Texture, view and canvas have to change together: present() takes rectangles
        // from view_ and uses them on both canvas_ and texture_.
        SDL_DestroyTexture(texture_);
        texture_ = texture;
        view_ = std::move(view);
        canvas_ = Canvas(l.width, l.height);
        console_ = refilled_console(board_.console_text(), l);
        uart1_console_ = refilled_console(board_.uart1_console_text(), l);
    }
    fit_ = fit;
    // What was shown no longer counts, so draw() renews all the parts even if the scene is the
    // same as before.
    shown_.valid = false;
    draw(scene());
    present(BoardView::kAll);
}

// Used when no texture could be made for the new scale. The picture's rectangle follows the new
// window, but scale and canvas size are put back to those of the layout still in use, because the
// mouse's positions are mapped to the canvas through fit_.
void WindowFrontEnd::relayout_stretched(int width, int height) {
    const BoardLayout &l = view_.layout();
    fit_ = WindowFit::for_window(width, height);
    fit_.scale = l.scale;
    fit_.canvas_width = l.width;
    fit_.canvas_height = l.height;
    present(BoardView::kAll);
}

ConsolePane WindowFrontEnd::refilled_console(const std::string &text, const BoardLayout &l) {
    ConsolePane pane(l.console_rows, l.console_columns);
    // Enough of the end for the rows, however the lines run.
    const size_t keep = 64 * l.console_rows * l.console_columns;
    // For 30 rows of 80 columns the last 64 * 30 * 80 = 153600 characters are put in. A shorter
    // text goes in whole; testing the size first keeps the unsigned subtraction from wrapping.
    for (size_t i = text.size() > keep ? text.size() - keep : 0; i < text.size(); ++i)
        pane.put(text[i]);
    return pane;
}

// The board and the session outlive the window, and their callbacks hold `this`, so they are unset
// before the members they use are gone. Texture, renderer and window are destroyed in the reverse
// of the order they were made in, as each depends on the next.
WindowFrontEnd::~WindowFrontEnd() {
    board_.on_console_char(nullptr);
    board_.on_uart1_console_char(nullptr);
    session_.on_sound = nullptr;
    if (microphone_)
        board_.set_sound_input({});
    SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
}

// Returns the exit status of the whole run. A snapshot handed over in `saved` wins over the one
// named in the options, and with either of them the start-up is skipped. The first picture is
// drawn before the start-up, so the window is not blank meanwhile.
int WindowFrontEnd::run(bool boot) {
    // The snapshot checked before the capture's file is made or touched.
    std::optional<SavedRun> read;
    const SavedRun *from = saved;
    if (!from && !options_.snapshots.load.empty())
        from = &read.emplace(
            read_run(options_.snapshots.load, session_, runner ? &runner->scenario() : nullptr));
    const std::string capture = options_.wav.empty() ? "" : session_.output_path(options_.wav);
    if (from) {
        resume_run(*from, session_, runner, capture, [](const std::string &line) {
            std::fprintf(stderr, "vorn: %s\n", line.c_str());
        });
        after_load();
        boot = false; // the snapshot's board is past its start-up already
    } else if (!capture.empty()) {
        session_.start_capture(capture);
    }
    snapshots_ = std::make_unique<RunSnapshots>(options_.snapshots, session_, runner);
    draw(scene());
    present(BoardView::kAll);
    // Before the first instruction: under gdb the CPU waits at power-up.
    Debugging debugging(session_, options_);
    if (boot && !debugging.holds_cpu())
        window_start_up(board_);
    // Set after the start-up, so frames made before this point do not reach the host's sound.
    session_.on_sound = [this](const AudioFrame &frame) {
        if (audio_)
            audio_->push(frame.left, frame.right);
    };

    TerminalInput terminal(terminal_fd);
    RunLoop loop(board_);
    loop.slice = kWindowSlice; // emulated seconds between two looks at the window
    loop.end = options_.seconds > 0 ? options_.seconds : RunLoop::kForever;
    loop.real_time = !audio_;
    loop.before_slice = [&] {
        // The typed bytes have gone to the board by the time the recorder hears of them, and both
        // happen before the slice in which the board can act on them.
        const std::string typed = terminal.poll(board_);
        if (!typed.empty() && on_typed)
            on_typed(typed);
        return between_slices();
    };
    loop.stop_requested = [&] {
        // The firmware's fatal error is told once; the window goes on showing its blinking.
        if (board_.fatal() && !fatal_told_) {
            fatal_told_ = true;
            std::fprintf(stderr, "%s\n", fatal_error_line(*board_.fatal()).c_str());
        }
        // A failed output ends the run as closing the window does; the exit status tells the two
        // apart.
        return quit_ || !session_.output_error().empty();
    };
    debugging.attach(loop);
    run_start_host_ = host_now();
    // Points to a local object, so it is set just for the time of loop.run() and must be cleared
    // before this function returns.
    loop_ = &loop;
    const RunLoop::End end = loop.run();
    loop_ = nullptr;
    debugging.finish();

    board_.flush_console();
    // The last picture may be up to a frame period old, so the final state is drawn without asking
    // whether one is due.
    draw(scene());
    present(BoardView::kAll);
    write_output(session_, [&] { snapshots_->at_end(); });
    write_output(session_, [&] { session_.stop_capture(); });
    report_.emulated_seconds = loop.emulated_seconds();
    report_.host_seconds = loop.host_seconds();
    report_.underruns = audio_ ? audio_->underruns() : 0;
    report_.sound = audio_ != nullptr;

    if (!options_.quiet) {
        std::printf("\n%s", run_summary(board_.seconds(), report_.emulated_seconds,
                                        report_.host_seconds, loop.jumped())
                                .c_str());
        if (audio_)
            std::printf("vorn: the sound ran dry %llu times (a gap heard each time)\n",
                        (unsigned long long)report_.underruns);
        std::vector<std::string> files = session_.written();
        files.insert(files.end(), written_.begin(), written_.end());
        files.insert(files.end(), snapshots_->written().begin(), snapshots_->written().end());
        if (!files.empty()) {
            std::printf("vorn: wrote");
            for (const std::string &file : files)
                std::printf(" %s", file.c_str());
            std::printf("\n");
        }
    }
    // The order sets which failure is reported when several happened: an output first, then a
    // board fault, then the firmware's fatal error. The text for the last was printed during the
    // run, so only its status is left to return.
    if (!session_.output_error().empty()) // said by the caller, once the other outputs are out
        return kExitOutputFailed;
    if (end == RunLoop::End::Faulted) {
        std::fprintf(stderr, "vorn: board fault: %s\n", board_.fault()->message.c_str());
        return kExitBoardFault;
    }
    return board_.fatal() ? kExitFirmwareFatal : 0;
}

// Called by the loop before a slice; returns the earliest board time at which something is next
// due, or kForever. Input is handled first so that the coming slice sees it, and the picture is
// drawn after the scenario, the snapshots and the shots have had their turn.
double WindowFrontEnd::between_slices() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handle(event);
    if (microphone_)
        microphone_->pull();
    double until = RunLoop::kForever;
    write_output(session_, [&] {
        session_.flush_streams();
        if (before_slice)
            until = std::min(until, before_slice());
        until = std::min(until, snapshots_->before_slice());
        take_due_shots();
    });
    render_if_due();
    pace();
    // The shots now due have been taken, so the index stands at the next one. A shot at 2.5 s and
    // a scenario step at 3 s give 2.5.
    if (next_panel_shot_ < panel_shots_.size())
        until = std::min(until, panel_shots_[next_panel_shot_].at);
    if (next_window_shot_ < window_shots_.size())
        until = std::min(until, window_shots_[next_window_shot_].at);
    return until;
}

// Connects the recorder to the window's two input callbacks. hold() reports changes of a control,
// not of its holders, so a key held by keyboard and mouse together is recorded as one press and
// one release. The callbacks keep a reference, so the recorder must last until the run has ended.
void record_into(WindowFrontEnd &front, SessionRecorder &recorder) {
    front.on_control = [&recorder](const BoardControl &control, bool down) {
        ScenarioInput input{ScenarioInput::Kind::Key, control.key};
        if (control.kind == BoardControl::Kind::Button)
            input = {control.button == Pushbuttons::Button::Left ? ScenarioInput::Kind::LeftButton
                                                                 : ScenarioInput::Kind::RightButton,
                     0};
        down ? recorder.press(input) : recorder.release(input);
    };
    front.on_typed = [&recorder](std::string_view bytes) { recorder.typed(bytes); };
}

} // namespace window

// Runs the session in a window, or headless with the scenario `headless` if there is no display; a
// recording cannot fall back and ends with status 1. `scenario` may be null, and the window's run
// then does the board's start-up itself. The recorder and the runner are connected before
// front->run(), which uses them until it returns.
int run_window(Session &session, const RunOptions &options, const Scenario *scenario,
               const Scenario &headless, const SavedRun *saved) {
    std::unique_ptr<window::WindowFrontEnd> front;
    try {
        front = std::make_unique<window::WindowFrontEnd>(session, options);
    } catch (const window::NoDisplay &e) {
        if (!options.record.empty()) {
            std::fprintf(stderr, "vorn: error: --record needs the window: %s\n", e.what());
            return 1;
        }
        if (!options.quiet)
            std::fprintf(stderr, "vorn: %s; running headless\n", e.what());
        return run_headless(session, options, headless, saved);
    }
    // After the window, whose microphone it hears; gone before it.
    std::unique_ptr<SessionRecorder> recorder;
    if (!options.record.empty()) {
        recorder = std::make_unique<SessionRecorder>(session.board(), options.record,
                                                     SessionRecorder::board_table(options));
        window::record_into(*front, *recorder);
    }
    front->saved = saved;
    std::unique_ptr<ScenarioRunner> runner;
    if (scenario) {
        // The window and the callbacks hold plain pointers and references to the runner, which
        // stays owned here.
        runner = std::make_unique<ScenarioRunner>(*scenario, session);
        front->runner = runner.get();
        runner->on_save = [&](const std::string &path) { save_run(path, session, runner.get()); };
        if (options.seconds > 0)
            runner->set_length(options.seconds);
        runner->on_warning = [](const std::string &line) {
            std::fprintf(stderr, "vorn: %s\n", line.c_str());
        };
        // A screenshot after the scenario's end: the run goes on until it is taken.
        front->before_slice = [&] {
            // before_slice() may be what finishes the runner, so finished() is asked again below
            // and the stop follows in the same turn. A scenario that failed stops at once, without
            // waiting for the shots still pending.
            const double next = runner->finished() ? RunLoop::kForever : runner->before_slice();
            if (runner->finished() && (!runner->error().empty() || !front->shots_pending()))
                front->request_stop();
            return next;
        };
    }
    const int status = front->run(/*boot*/ !scenario);
    if (recorder) {
        // Done after the run, when no more input can arrive. The line below is printed only if no
        // output of the session has failed.
        write_output(session, [&] { recorder->finish(); });
        if (!options.quiet && session.output_error().empty())
            std::printf("vorn: recorded the session in %s%s\n", recorder->path().c_str(),
                        recorder->input_frames() > 0
                            ? (" and the codec's input in " + recorder->input_path()).c_str()
                            : "");
    }
    // A fault, a fatal error or a failed output keeps its own status; the scenario's failure
    // counts only when the run itself ended with 0.
    if (status == 0 && runner && !runner->error().empty()) {
        std::fprintf(stderr, "vorn: %s\n", runner->error().c_str());
        return kExitScenarioFailed;
    }
    return status;
}

} // namespace vorn
