#include "tools/vorn/window/window_front_end.h"

#include <filesystem>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "tools/vorn/headless.h"
#include "tools/vorn/debugging.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/run_summary.h"
#include "tools/vorn/scenario/scenario_runner.h"
#include "tools/vorn/scenario/session_recorder.h"
#include "tools/vorn/terminal_input.h"
#include "tools/vorn/window/png_file.h"
#include "tools/vorn/window/waiting_place.h"

namespace vorn {

namespace window {

namespace {

// The audio queue's marks: playback starts once kLowMark is queued; the board runs while
// less than kHighMark is queued and waits while more is.
constexpr double kLowMark = 0.040, kHighMark = 0.100;
constexpr double kFramePeriod = 1.0 / 60; // host seconds between two pictures
constexpr double kMeterPeriod = 0.25;     // host seconds between two readings of the meter
constexpr unsigned kKeyboard = 1, kMouse = 2;

double host_now() {
    using Clock = std::chrono::steady_clock;
    static const auto start = Clock::now();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<Screenshot> by_time(std::vector<Screenshot> shots) {
    std::stable_sort(shots.begin(), shots.end(),
                     [](const Screenshot &a, const Screenshot &b) { return a.at < b.at; });
    return shots;
}

} // namespace

VideoSubsystem::VideoSubsystem() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        throw NoDisplay("no display (DISPLAY and WAYLAND_DISPLAY are unset)");
    // SDL would turn SIGINT and SIGTERM into a quit, a run closed as if by the user; the run's
    // own handler (stop_signals.h) ends it as the signal's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw NoDisplay(std::string("no display: ") + SDL_GetError());
}

VideoSubsystem::~VideoSubsystem() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

WindowFrontEnd::WindowFrontEnd(Session &session, const RunOptions &options)
    : session_(session), board_(session.board()), options_(options),
      view_(options.scale, Font::from_board(session.board())),
      canvas_(view_.layout().width, view_.layout().height),
      console_(view_.layout().console_rows, view_.layout().console_columns),
      loaded_sounds_(loaded_sounds(session.options())), panel_shots_(by_time(options.screenshots)),
      window_shots_(by_time(options.window_shots)) {
    const BoardLayout &l = view_.layout();
    window_ = SDL_CreateWindow("Vorn on the S3CEV40", SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, l.width, l.height, 0);
    if (!window_)
        throw NoDisplay(std::string("no window: ") + SDL_GetError());
    // The picture is drawn on the host's CPU: the renderer only copies it to the window,
    // which SDL's software renderer does with the least work (no GL upload).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_)
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_)
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, l.width, l.height);
    if (!texture_) {
        const std::string why = SDL_GetError();
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        throw NoDisplay("no renderer for the window: " + why);
    }

    if (!board_.firmware().holds() && !options.quiet)
        std::fprintf(stderr, "vorn: %s; the window shows no text and waits for no start screen\n",
                     board_.firmware().problem().c_str());
    if (options.sound) {
        audio_ = std::make_unique<AudioOutput>(kCodecFrameRate, kLowMark);
        if (!audio_->ok()) {
            if (!options.quiet)
                std::fprintf(stderr, "vorn: no sound (%s); paced to the wall clock\n",
                             audio_->error().c_str());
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
            board_.codec().set_input([this] { return microphone_->next(); });
        }
    }
    board_.console().on_char = [this](char c) { console_.put(c); };
}

WindowFrontEnd::~WindowFrontEnd() {
    board_.console().on_char = nullptr;
    session_.on_sound = nullptr;
    if (microphone_)
        board_.codec().set_input({});
    SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
}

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
        const std::string typed = terminal.poll(board_.console());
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
        return quit_ || !session_.output_error().empty();
    };
    debugging.attach(loop);
    run_start_host_ = host_now();
    loop_ = &loop;
    const RunLoop::End end = loop.run();
    loop_ = nullptr;
    debugging.finish();

    board_.console().flush();
    draw(scene());
    present(BoardView::kAll);
    write_output(session_, [&] { snapshots_->at_end(); });
    write_output(session_, [&] { session_.stop_capture(); });
    report_.emulated_seconds = loop.emulated_seconds();
    report_.host_seconds = loop.host_seconds();
    report_.underruns = audio_ ? audio_->underruns() : 0;
    report_.sound = audio_ != nullptr;

    if (!options_.quiet) {
        std::printf(
            "\n%s",
            run_summary(board_.seconds(), report_.emulated_seconds, report_.host_seconds).c_str());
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
    if (!session_.output_error().empty()) // said by the caller, once the other outputs are out
        return kExitOutputFailed;
    if (end == RunLoop::End::Faulted) {
        std::fprintf(stderr, "vorn: board fault: %s\n", board_.fault()->message.c_str());
        return kExitBoardFault;
    }
    return board_.fatal() ? kExitFirmwareFatal : 0;
}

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
    if (next_panel_shot_ < panel_shots_.size())
        until = std::min(until, panel_shots_[next_panel_shot_].at);
    if (next_window_shot_ < window_shots_.size())
        until = std::min(until, window_shots_[next_window_shot_].at);
    return until;
}

void WindowFrontEnd::handle(const SDL_Event &event) {
    switch (event.type) {
    case SDL_QUIT:
        quit_ = true;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (event.key.repeat)
            break;
        const bool down = event.type == SDL_KEYDOWN;
        if (down && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
            quit_ = true;
            break;
        }
        if (down && event.key.keysym.scancode == kQuickSave) {
            quick_save();
            break;
        }
        if (down && event.key.keysym.scancode == kQuickLoad) {
            quick_load();
            break;
        }
        if (const auto control = control_for(event.key.keysym.scancode))
            hold(*control, kKeyboard, down);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT && !mouse_control_) {
            mouse_control_ = view_.control_at(event.button.x, event.button.y);
            if (mouse_control_)
                hold(*mouse_control_, kMouse, true);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && mouse_control_) {
            hold(*mouse_control_, kMouse, false);
            mouse_control_.reset();
        }
        break;
    case SDL_WINDOWEVENT:
        // Keys held when the window loses the keyboard would never see their release.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            release_all();
        break;
    default:
        break;
    }
}

// A control is pressed when its first holder takes it and released when its last lets go.
void WindowFrontEnd::hold(const BoardControl &control, unsigned holder, bool down) {
    const bool is_key = control.kind == BoardControl::Kind::Key;
    uint8_t &holders = is_key
                           ? key_holders_[control.key]
                           : button_holders_[control.button == Pushbuttons::Button::Left ? 0 : 1];
    const bool before = holders != 0;
    holders = down ? uint8_t(holders | holder) : uint8_t(holders & ~holder);
    const bool after = holders != 0;
    if (before == after)
        return;
    const double now = board_.seconds();
    if (is_key)
        after ? board_.input().press_key(control.key, now)
              : board_.input().release_key(control.key, now);
    else
        after ? board_.input().press_button(control.button, now)
              : board_.input().release_button(control.button, now);
    if (on_control)
        on_control(control, after);
}

void WindowFrontEnd::release_all() {
    for (unsigned k = 0; k < 16; ++k)
        hold(BoardControl::of_key(k), kKeyboard | kMouse, false);
    hold(BoardControl::of_button(Pushbuttons::Button::Left), kKeyboard | kMouse, false);
    hold(BoardControl::of_button(Pushbuttons::Button::Right), kKeyboard | kMouse, false);
    mouse_control_.reset();
}

// With sound, the audio queue is the clock; a slice that gave no sound (the IIS stopped)
// is paced to the wall clock instead, so the board never races ahead.
void WindowFrontEnd::pace() {
    const double emulated = board_.seconds(), host = host_now();
    if (audio_) {
        audio_->flush();
        audio_->check();
        const bool silent_slice = audio_->frames_pushed() == frames_at_slice_;
        const double ahead = (emulated - emulated_at_slice_) - (host - host_at_slice_);
        if (silent_slice && ahead > 0 && ahead < 1.0)
            std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
        while (!quit_ && audio_->queued_seconds() > kHighMark) {
            SDL_Delay(1);
            SDL_Event event;
            while (SDL_PollEvent(&event))
                handle(event);
            render_if_due();
            audio_->check();
        }
        frames_at_slice_ = audio_->frames_pushed();
        report_.waited_seconds += host_now() - host;
    }
    emulated_at_slice_ = board_.seconds();
    host_at_slice_ = host_now();
}

void WindowFrontEnd::render_if_due() {
    const double host = host_now();
    if (last_meter_host_ < 0 || host - last_meter_host_ >= kMeterPeriod) {
        meter_.sample(host, board_.seconds(), board_.now(), board_.cpu().handler_cycles());
        last_meter_host_ = host;
    }
    if (last_frame_host_ >= 0 && host - last_frame_host_ < kFramePeriod)
        return;
    last_frame_host_ = host;
    update_hint();
    const BoardScene now = scene();
    const unsigned parts = changed(now);
    if (parts == 0)
        return;
    draw(now, parts);
    present(parts);
}

BoardScene WindowFrontEnd::scene() const {
    BoardScene scene;
    scene.panel = &board_.panel();
    for (unsigned k = 0; k < 16; ++k)
        if (board_.keypad().down(k))
            scene.keys_down |= uint16_t(1u << k);
    scene.buttons_down = {board_.buttons().down(Pushbuttons::Button::Left),
                          board_.buttons().down(Pushbuttons::Button::Right)};
    scene.leds_lit = {board_.leds().left(), board_.leds().right()};
    scene.segments = board_.segments().latch();
    scene.console = &console_;
    scene.status = status_text();
    scene.sequencer = read_sequencer(board_);
    if (scene.sequencer)
        for (unsigned k = 0; k < 16; ++k)
            scene.sounds[k] = key_sound(loaded_sounds_, k, scene.sequencer->tracks[k]);
    scene.hint = hint_;
    return scene;
}

uint64_t WindowFrontEnd::draws(BoardView::Part part) const {
    for (unsigned i = 0; i < draws_.size(); ++i)
        if (part == 1u << i)
            return draws_[i];
    return 0;
}

void WindowFrontEnd::update_hint() {
    if (!board_.firmware().holds())
        return;
    if (const std::optional<WaitingPlace> place = waiting_place(board_))
        hint_ = hint_for(*place);
}

unsigned WindowFrontEnd::changed(const BoardScene &s) const {
    if (!shown_.valid)
        return BoardView::kAll;
    unsigned parts = 0;
    if (shown_.lit != s.panel->lit() || shown_.levels != s.panel->levels())
        parts |= BoardView::kPanel;
    if (shown_.keys != s.keys_down || shown_.buttons != s.buttons_down ||
        shown_.leds != s.leds_lit || shown_.segments != s.segments || shown_.sounds != s.sounds)
        parts |= BoardView::kControls;
    if (shown_.hint != s.hint)
        parts |= BoardView::kHint;
    if (shown_.sequencer != s.sequencer)
        parts |= BoardView::kSequencer;
    if (shown_.console != console_.revision())
        parts |= BoardView::kConsole;
    if (shown_.status != s.status)
        parts |= BoardView::kStatus;
    return parts;
}

void WindowFrontEnd::draw(const BoardScene &s, unsigned parts) {
    if (!shown_.valid)
        parts = BoardView::kAll;
    view_.draw(canvas_, s, parts);
    for (unsigned i = 0; i < draws_.size(); ++i)
        draws_[i] += (parts >> i) & 1;
    shown_.valid = true;
    shown_.lit = s.panel->lit();
    shown_.levels = s.panel->levels();
    shown_.keys = s.keys_down;
    shown_.buttons = s.buttons_down;
    shown_.leds = s.leds_lit;
    shown_.segments = s.segments;
    shown_.console = console_.revision();
    shown_.status = s.status;
    shown_.sounds = s.sounds;
    shown_.hint = s.hint;
    shown_.sequencer = s.sequencer;
}

// Only the parts drawn anew go to the texture; the renderer then shows all of it.
void WindowFrontEnd::present(unsigned parts, std::vector<uint8_t> *read_back) {
    const auto upload = [&](const Rect &r) {
        const SDL_Rect rect{r.x, r.y, r.w, r.h};
        SDL_UpdateTexture(texture_, &rect,
                          canvas_.pixels().data() + size_t(r.y) * canvas_.width() + r.x,
                          canvas_.width() * 4);
    };
    if (parts == BoardView::kAll)
        upload(view_.part_rect(BoardView::kAll));
    else
        for (unsigned part = 1; part < BoardView::kAll; part <<= 1)
            if (parts & part)
                upload(view_.part_rect(BoardView::Part(part)));
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    if (read_back) {
        read_back->assign(size_t(canvas_.width()) * canvas_.height() * 3, 0);
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, read_back->data(),
                                 canvas_.width() * 3) != 0)
            throw std::runtime_error(std::string("cannot read the window back: ") + SDL_GetError());
    }
    SDL_RenderPresent(renderer_);
}

void WindowFrontEnd::window_shot(const std::string &path) {
    update_hint();
    const BoardScene now = scene();
    const unsigned parts = changed(now);
    draw(now, parts);
    std::vector<uint8_t> rgb;
    present(parts, &rgb);
    write_rgb_png(path, unsigned(canvas_.width()), unsigned(canvas_.height()), rgb);
}

void WindowFrontEnd::take_due_shots() {
    const double now = board_.seconds() + 1e-9;
    while (next_panel_shot_ < panel_shots_.size() && now >= panel_shots_[next_panel_shot_].at)
        session_.screenshot(session_.output_path(panel_shots_[next_panel_shot_++].name));
    while (next_window_shot_ < window_shots_.size() && now >= window_shots_[next_window_shot_].at) {
        const std::string path = session_.output_path(window_shots_[next_window_shot_++].name);
        window_shot(path);
        written_.push_back(path);
    }
}

std::string WindowFrontEnd::status_text() const {
    char text[160];
    const int n = std::snprintf(text, sizeof text, "%.1f s  speed %.2fx  tick %.1f%% CPU",
                                board_.seconds(), meter_.speed(), 100.0 * meter_.handler_share());
    std::string s(text, size_t(std::max(n, 0)));
    if (audio_)
        s += "  underruns " + std::to_string(audio_->underruns());
    else
        s += "  no sound";
    if (microphone_)
        s += "  mic";
    if (!message_.empty() && host_now() < message_until_)
        return s + "  " + message_;
    return s + "  F5 save  F9 load";
}

std::string WindowFrontEnd::quick_snapshot_path() const {
    return session_.output_path("quick.vorn");
}

void WindowFrontEnd::tell(const std::string &message) {
    constexpr double kShownSeconds = 3.0;
    message_ = message;
    message_until_ = host_now() + kShownSeconds;
}

void WindowFrontEnd::quick_save() {
    const std::string path = quick_snapshot_path();
    try {
        save_run(path, session_, runner);
        char text[64];
        std::snprintf(text, sizeof text, "saved at %.1f s (F9 goes back)", board_.seconds());
        tell(text);
    } catch (const std::exception &e) {
        tell(std::string("not saved: ") + e.what());
    }
}

void WindowFrontEnd::quick_load() {
    const std::string path = quick_snapshot_path();
    if (!std::filesystem::exists(path)) {
        tell("no quick snapshot yet (F5 saves one)");
        return;
    }
    try {
        load_run(path, session_, runner, "", [this](const std::string &line) { tell(line); });
        after_load();
        char text[64];
        std::snprintf(text, sizeof text, "back at %.1f s", board_.seconds());
        tell(text);
    } catch (const std::exception &e) {
        // Refused before anything was loaded, or a damaged file: said, and the run goes on.
        tell(std::string("not loaded: ") + e.what());
    }
}

void WindowFrontEnd::after_load() {
    key_holders_.fill(0);
    button_holders_.fill(0);
    mouse_control_.reset();
    if (microphone_)
        board_.codec().set_input([this] { return microphone_->next(); });
    const double now = board_.seconds() - 1e-9;
    while (next_panel_shot_ < panel_shots_.size() && panel_shots_[next_panel_shot_].at < now)
        ++next_panel_shot_;
    while (next_window_shot_ < window_shots_.size() && window_shots_[next_window_shot_].at < now)
        ++next_window_shot_;
    shown_.valid = false; // everything drawn again
    if (loop_)
        loop_->restart_pacing();
    emulated_at_slice_ = board_.seconds();
    host_at_slice_ = host_now();
}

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
        recorder = std::make_unique<SessionRecorder>(session.board(), options.record);
        window::record_into(*front, *recorder);
    }
    front->saved = saved;
    std::unique_ptr<ScenarioRunner> runner;
    if (scenario) {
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
            const double next = runner->finished() ? RunLoop::kForever : runner->before_slice();
            if (runner->finished() && (!runner->error().empty() || !front->shots_pending()))
                front->request_stop();
            return next;
        };
    }
    const int status = front->run(/*boot*/ !scenario);
    if (recorder) {
        write_output(session, [&] { recorder->finish(); });
        if (!options.quiet && session.output_error().empty())
            std::printf("vorn: recorded the session in %s%s\n", recorder->path().c_str(),
                        recorder->input_frames() > 0
                            ? (" and the codec's input in " + recorder->input_path()).c_str()
                            : "");
    }
    if (status == 0 && runner && !runner->error().empty()) {
        std::fprintf(stderr, "vorn: %s\n", runner->error().c_str());
        return kExitScenarioFailed;
    }
    return status;
}

} // namespace vorn
