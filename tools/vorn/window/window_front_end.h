// The run in a window: the board drawn around its panel, played with the PC keyboard and the
// mouse, its sound live through the host's audio device (and the microphone as the codec's
// input with --mic), paced to the audio clock: the board runs while less than a tenth of a
// second of sound is queued and waits while more is. Without sound it is paced to the wall
// clock. Closing the window or Escape ends the run; the outputs are written as headless.
// F5 saves a quick snapshot (OUT/quick.vorn) and F9 goes back to it, said on the status line.
// The window opens no larger than the screen and can be resized: the picture is drawn at the
// scale that fits it (WindowFit) and stretched to it keeping its aspect.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>
#include <unistd.h>

#include "tools/vorn/run_options.h"
#include "tools/vorn/scenario/scenario.h"
#include "tools/vorn/session.h"
#include "tools/vorn/snapshots.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/window/audio_output.h"
#include "tools/vorn/window/board_view.h"
#include "tools/vorn/window/canvas.h"
#include "tools/vorn/window/console_pane.h"
#include "tools/vorn/window/microphone.h"
#include "tools/vorn/window/run_meter.h"
#include "tools/vorn/window/sequencer_state.h"

namespace vorn {

class ScenarioRunner;

// Returns the process's exit status as the headless run does (0 when the run ended as planned
// or the window was closed). `scenario`, if any, is played in the window; without a display
// the run is headless, playing `headless`, with a note saying so. With options.record, what
// the user plays is recorded as a scenario (and without a display the run is refused).
// `saved`: the snapshot of --load-state, already read (see read_run); without it the run
// reads that file itself.
int run_window(Session &session, const RunOptions &options, const Scenario *scenario,
               const Scenario &headless, const SavedRun *saved = nullptr);

class SessionRecorder;

namespace window {

// No window can be opened: no display, or SDL's video refused.
struct NoDisplay : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct WindowReport {
    double emulated_seconds = 0, host_seconds = 0; // of the paced run, after the boot
    double waited_seconds = 0;                     // host time spent waiting on the pace
    uint64_t underruns = 0;
    bool sound = false;
};

// Whether SDL's video driver `driver` shows nothing on a screen (offscreen, dummy) while the
// user's SDL_VIDEODRIVER (`asked`, nullptr when unset) did not name it: SDL's fall-back when
// no display answers.
bool unseen_video_driver(const char *driver, const char *asked);

// SDL's video subsystem, held from before the view (whose key names need it) to after the
// window. Throws NoDisplay when there is none.
struct VideoSubsystem {
    VideoSubsystem();
    ~VideoSubsystem();
    VideoSubsystem(const VideoSubsystem &) = delete;
    VideoSubsystem &operator=(const VideoSubsystem &) = delete;
};

class WindowFrontEnd {
  public:
    // Opens the window, the audio device and the microphone as the options ask. Throws
    // NoDisplay when there is no window to open.
    WindowFrontEnd(Session &session, const RunOptions &options);
    ~WindowFrontEnd();
    WindowFrontEnd(const WindowFrontEnd &) = delete;
    WindowFrontEnd &operator=(const WindowFrontEnd &) = delete;

    // A scenario's slot, called between slices after the window's events: returns the
    // emulated time by which it needs control again (RunLoop::kForever: none).
    std::function<double()> before_slice;
    // The scenario played, if any: its place goes into the snapshots.
    ScenarioRunner *runner = nullptr;
    // The snapshot the run goes on from, already read; else --load-state is read at the start.
    const SavedRun *saved = nullptr;

    // The quick snapshot's keys and file.
    static constexpr SDL_Scancode kQuickSave = SDL_SCANCODE_F5, kQuickLoad = SDL_SCANCODE_F9;
    // Switches the console pane between UART0's terminal and UART1's.
    static constexpr SDL_Scancode kConsoleSwitch = SDL_SCANCODE_F2;
    // The terminal the console pane shows now.
    const ConsolePane &console_shown() const { return shown_console(); }
    std::string quick_snapshot_path() const;

    // What the user plays, told as the board gets it, between slices: a control pressed
    // (down) or let go, and the bytes typed on the terminal (for --record).
    std::function<void(const BoardControl &, bool down)> on_control;
    std::function<void(std::string_view)> on_typed;
    // Where typing comes from, when it is a terminal.
    int terminal_fd = STDIN_FILENO;

    // Powers the board up and runs until the window is closed, Escape, the options' end
    // (--seconds) or a fault; returns the exit status as run_window does.
    // `boot`: run the firmware's start-up before showing anything played.
    int run(bool boot = true);
    // Ends the run at the next slice.
    void request_stop() { quit_ = true; }
    // Screenshots asked for that the run has not reached yet.
    bool shots_pending() const {
        return next_panel_shot_ < panel_shots_.size() || next_window_shot_ < window_shots_.size();
    }

    // The window's picture as drawn now, saved as a PNG.
    void window_shot(const std::string &path);

    const BoardView &view() const { return view_; }
    // How the picture fills the window now.
    const WindowFit &fit() const { return fit_; }
    SDL_Window *sdl_window() const { return window_; }
    const WindowReport &report() const { return report_; }
    // Underruns of the sound so far (also while the run goes on).
    uint64_t underruns() const { return audio_ ? audio_->underruns() : 0; }
    // Host time spent waiting on the audio clock so far.
    double waited_seconds() const { return report_.waited_seconds; }
    // How many times a part of the picture has been drawn (each only when it changed).
    uint64_t draws(BoardView::Part part) const;

  private:
    void fit_to_screen(int &width, int &height) const;
    void relayout(int width, int height);
    void relayout_stretched(int width, int height);
    static ConsolePane refilled_console(const std::string &text, const BoardLayout &l);
    double between_slices();
    void handle(const SDL_Event &event);
    void hold(const BoardControl &control, unsigned holder, bool down);
    void release_all();
    void pace();
    void render_if_due();
    BoardScene scene() const;
    // The parts of the picture that differ from what was drawn last.
    unsigned changed(const BoardScene &scene) const;
    void draw(const BoardScene &scene, unsigned parts = BoardView::kAll);
    void present(unsigned parts, std::vector<uint8_t> *read_back = nullptr);
    void take_due_shots();
    std::string status_text() const;
    void quick_save();
    void quick_load();
    // After a load: the host's controls let go, the microphone back as the input.
    void after_load();
    void tell(const std::string &message);
    void tell_time(const char *format);
    // From where the CPU is now, what the keys do; kept while the CPU is in a handler.
    void update_hint();

    Session &session_;
    FrontFace &board_;
    RunOptions options_;
    VideoSubsystem video_;
    BoardView view_;
    WindowFit fit_;
    Canvas canvas_;
    ConsolePane console_, uart1_console_;
    bool showing_uart1_ = false; // the console pane shows UART1's terminal
    const ConsolePane &shown_console() const { return showing_uart1_ ? uart1_console_ : console_; }
    RunMeter meter_;
    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
    SDL_Texture *texture_ = nullptr;
    std::unique_ptr<AudioOutput> audio_;
    std::unique_ptr<Microphone> microphone_;

    // Who holds each control: bit 0 the keyboard, bit 1 the mouse.
    std::array<uint8_t, 16> key_holders_{};
    std::array<uint8_t, 2> button_holders_{};
    std::optional<BoardControl> mouse_control_;

    // What the last picture showed, to draw only when something changes.
    struct Shown {
        bool valid = false, lit = false;
        std::vector<uint8_t> levels;
        uint16_t keys = 0;
        std::array<bool, 2> buttons{}, leds{};
        uint8_t segments = 0;
        uint64_t console = 0;
        bool uart1 = false;
        std::string status;
        std::array<KeySound, 16> sounds{};
        std::array<std::string, 2> hint;
        std::optional<SequencerState> sequencer;
    } shown_;
    std::array<uint64_t, 6> draws_{}; // by part, bit 0 first
    SoundNames loaded_sounds_;
    std::array<std::string, 2> hint_;

    std::vector<Screenshot> panel_shots_, window_shots_;
    size_t next_panel_shot_ = 0, next_window_shot_ = 0;
    double last_frame_host_ = -1, last_meter_host_ = -1;
    double run_start_host_ = 0;
    uint64_t frames_at_slice_ = 0;
    double emulated_at_slice_ = 0, host_at_slice_ = 0;
    bool quit_ = false;
    std::unique_ptr<RunSnapshots> snapshots_;
    RunLoop *loop_ = nullptr; // while run() runs
    std::string message_;     // on the status line for a while
    double message_until_ = 0;
    bool fatal_told_ = false;
    std::vector<std::string> written_; // window shots
    WindowReport report_;
};

// Tells the recorder what the user plays in the window, from now on.
void record_into(WindowFrontEnd &front, SessionRecorder &recorder);

} // namespace window
} // namespace vorn
