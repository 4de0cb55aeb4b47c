// The board as its front ends (the window, the headless run, scenarios, the soak, the
// debugger's session) see it: one narrow face, grouped by what a front end does with it, so
// that they never reach into the board's parts. Run it, give it input, read its console, look
// at its panel and indicators, hear its sound, snapshot it, and debug it. Each operation is
// the board's own, passed on: the face adds no behaviour and no cost.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/state/snapshot.h"

namespace vorn {

struct AssetSet;
class BoardDebugTarget;
class BoardTrace;
class ExecutedCode;
class Profiler;
struct TraceOptions;

// A key of the keypad (0..15) or one of the pushbuttons.
struct BoardControl {
    enum class Kind { Key, Button } kind;
    unsigned key = 0;
    Pushbuttons::Button button = Pushbuttons::Button::Left;
    bool operator==(const BoardControl &) const = default;

    static BoardControl of_key(unsigned key) { return {Kind::Key, key}; }
    static BoardControl of_button(Pushbuttons::Button b) { return {Kind::Button, 0, b}; }
};

class FrontFace {
  public:
    // Powers a board up with `options` (the image loaded, `main` about to run), its own.
    explicit FrontFace(const BoardOptions &options);
    // The face of a board someone else holds (a test's, a bench's).
    explicit FrontFace(Board &board) : board_(&board) {}
    ~FrontFace();
    FrontFace(const FrontFace &) = delete;
    FrontFace &operator=(const FrontFace &) = delete;

    // The parts, for white-box tests alone: front ends never call it.
    Board &parts() { return *board_; }

    // --- Run ---
    double seconds() const { return board_->seconds(); }
    uint64_t cycle() const { return board_->now(); }
    // Emulated seconds at a cycle (a console line's, a recorded step's).
    double seconds_at(uint64_t cycle) const { return board_->clock().seconds_at(cycle); }
    RunResult run_for(double seconds) { return board_->run_for(seconds); }
    // Until `done` holds; false if the time ran out first.
    bool run_until(const std::function<bool()> &done, double timeout_seconds) {
        return board_->run_until(done, timeout_seconds);
    }
    // Runs the firmware's start-up, up to its start screen (std::runtime_error if it fails).
    void boot_firmware();
    // After a fatal error: runs on until UART0 has sent what it holds, up to `timeout_seconds`.
    void finish_console_output(double timeout_seconds);
    const std::optional<BoardFault> &fault() const { return board_->fault(); }
    const std::optional<FirmwareFatal> &fatal() const { return board_->fatal(); }
    // What the host knows of Vorn's firmware, checked against the image.
    const contract::Check &firmware() const { return board_->firmware(); }
    const ElfImage &image() const { return board_->image(); }
    // The user's files (or the generated ones) into the board's memories, before it runs.
    void load_assets(const AssetSet &assets);

    // --- Input ---
    // A control pressed, let go, or pressed for `hold` seconds, at emulated times (see
    // InputSchedule: the same errors, the same bounce).
    void press(const BoardControl &control, double at, std::optional<double> bounce_ms = {});
    void release(const BoardControl &control, double at, std::optional<double> bounce_ms = {});
    void tap(const BoardControl &control, double at, double hold,
             std::optional<double> bounce_ms = {});
    // Presses and releases not yet settled.
    size_t inputs_pending() const { return board_->input().pending(); }
    // Bytes typed towards UART0.
    void type(std::string_view bytes) { board_->console().type(bytes); }
    // The codec's analogue input, frame by frame; none is silence.
    using SoundInput = std::function<std::pair<int16_t, int16_t>()>;
    void set_sound_input(SoundInput input) { board_->codec().set_input(std::move(input)); }
    const SoundInput &sound_input() const { return board_->codec().input(); }

    // --- Console (UART0's output) ---
    const std::string &console_text() const { return board_->console().text(); }
    const std::vector<ConsoleLine> &console_lines() const { return board_->console().lines(); }
    // Each byte as it arrives (nullptr: none).
    void on_console_char(std::function<void(char)> listener) {
        board_->console().on_char = std::move(listener);
    }
    // Both consoles' echoes.
    void flush_console() {
        board_->console().flush();
        board_->uart1_console().flush();
    }

    // --- The second console (UART1's output) ---
    const std::string &uart1_console_text() const { return board_->uart1_console().text(); }
    const std::vector<ConsoleLine> &uart1_console_lines() const {
        return board_->uart1_console().lines();
    }
    void on_uart1_console_char(std::function<void(char)> listener) {
        board_->uart1_console().on_char = std::move(listener);
    }
    // Bytes typed towards UART1.
    void type_uart1(std::string_view bytes) { board_->uart1_console().type(bytes); }

    // --- Files the board's parts keep their content in ---
    // The EEPROM's file is one the user may not write: its writes last for this run only.
    bool eeprom_read_only() const { return board_->eeprom_file().read_only(); }
    const std::string &eeprom_path() const { return board_->eeprom_file().path(); }
    // A part's content that could not be written to its file, one line (nullptr: none).
    void on_file_error(std::function<void(const std::string &)> listener) {
        board_->on_file_error = std::move(listener);
    }

    // --- Panel and indicators ---
    // The panel as it shows the frame buffer now.
    const Panel &panel() { return board_->panel(); }
    // After each frame the LCD controller sends (nullptr: none).
    void on_panel_frame(std::function<void()> listener) {
        board_->on_panel_frame = std::move(listener);
    }
    bool key_down(unsigned key) const { return board_->keypad().down(key); }
    bool button_down(Pushbuttons::Button button) const { return board_->buttons().down(button); }
    std::array<bool, 2> leds_lit() const { return {board_->leds().left(), board_->leds().right()}; }
    uint8_t segments() const { return board_->segments().latch(); }

    // --- Audio ---
    // Every frame the codec plays (nullptr: none).
    void on_audio_frame(std::function<void(const AudioFrame &)> listener) {
        board_->on_audio_frame = std::move(listener);
    }

    // --- Snapshots (board/state/snapshot.h) ---
    void save_snapshot(const std::string &path, const std::vector<uint8_t> &run_state);
    // Throws SnapshotError, the board left as it was.
    std::vector<uint8_t> load_snapshot(const std::string &path, const RunStateCheck &check);

    // --- Debug ---
    // gdb's view of the board, a profiler of its CPU, the firmware's code as it runs (for
    // coverage), a trace of its lines; each observes the board while it exists.
    std::unique_ptr<BoardDebugTarget> debug_target();
    std::unique_ptr<Profiler> profiler();
    std::unique_ptr<ExecutedCode> executed_code();
    std::unique_ptr<BoardTrace> trace(const TraceOptions &options);
    // Cycles the CPU has spent in interrupt handlers.
    uint64_t handler_cycles() const { return board_->cpu().handler_cycles(); }
    // Guest memory into `out`, from the memories alone (never a device, whose reads have
    // effects); false, `out` untouched, if the range is not in one of them.
    bool read_guest(uint32_t address, void *out, uint32_t size);
    // Where the CPU stands.
    struct CpuPlace {
        uint32_t pc, lr, sp, cpsr;
    };
    CpuPlace cpu_place() const;
    // The soak's watches: each interrupt entry (its source), each word the IIS FIFO takes.
    // Each returns the watch's number, which its unwatch takes.
    unsigned watch_interrupt_entries(std::function<void(int source)> listener);
    void unwatch_interrupt_entries(unsigned watch);
    unsigned watch_iis_fifo(std::function<void(uint32_t word)> listener);
    void unwatch_iis_fifo(unsigned watch);
    // The handler of `source` entered right before the `nth` arrival at `address` (see
    // Board::interrupt_at): code tested against an interrupt between any two instructions.
    bool interrupt_at(uint32_t address, unsigned nth, unsigned source, double timeout_seconds) {
        return board_->interrupt_at(address, nth, source, timeout_seconds);
    }
    // Whether the controller lets `source` through: neither it nor the global bit masked.
    bool interrupt_unmasked(unsigned source) const;
    bool timer_running(unsigned timer) { return board_->timers().running(timer); }
    struct IisCounts {
        bool running;
        uint64_t tx_underruns, rx_overruns;
    };
    IisCounts iis_counts() const;
    std::vector<StackUse> stack_high_water() { return board_->stack_high_water(); }

  private:
    void change(const BoardControl &control, bool down, double at, std::optional<double> bounce_ms);

    std::unique_ptr<Board> owned_;
    Board *board_;
};

} // namespace vorn
