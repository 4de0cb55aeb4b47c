// One run of the firmware on the board, as the vorn command sets it up: the image, the
// assets (the generated ones, or the user's files in their place), the codec's input, the
// console on the terminal, and the outputs (the codec's sound into a WAV file while capture
// is on, screenshots of the panel). Front ends (headless, window) and scenarios share it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/audio/wav_sink.h"
#include "board/front_face.h"
#include "tools/vorn/input_sound.h"

namespace vorn {

// The codec's frame rate at the firmware's settings: 64 MHz / 16 / 256.
constexpr unsigned kCodecFrameRate = 15625;

// A sound's frames one after the other, left and right.
using SoundFeed = std::function<std::pair<int16_t, int16_t>()>;

// What a snapshot keeps of a session, read and checked before any of it is applied: the
// codec's input (its feed ready, played up to where it was) and the capture's place.
struct SessionPlace {
    InputSound input;
    SoundFeed feed;            // none for silence
    uint64_t input_frames = 0; // taken from the input since it was set
    bool capturing = false;
    std::string capture_file;    // the capture's file then
    uint64_t capture_frames = 0; // frames in it then
    uint64_t captured = 0;       // frames of all the captures so far
};

struct SessionOptions {
    std::string image = VORN_DEFAULT_ELF; // "" with a flash: powered up from the flash
    std::string flash;                    // bank 0's NOR flash content (a raw image)
    std::string assets = VORN_ASSETS_DIR;
    std::vector<std::string> screens;    // NAME=FILE
    std::vector<std::string> samples;    // TRACK=FILE
    std::string out = "vorn-out";        // where relative output names go
    std::string input;                   // a sound file as the codec's input
    double input_tone = 0;               // or a tone of this frequency
    bool echo_console = true;            // UART0's output on stdout (and UART1's, marked)
    std::string eeprom;                  // the serial EEPROM's content file; "" for erased
    bool verbose = false;                // the board's diagnostics on stderr
    std::string unaligned = "off";       // off, warn or fault: see AlignmentCheck
    std::optional<int64_t> rtc_power_on; // see BoardOptions; none: the host's local time
};

class Session {
  public:
    // Throws std::exception with a one-line message for a file it cannot use.
    explicit Session(const SessionOptions &options);
    ~Session();

    // The board, through the face front ends have of it.
    FrontFace &board() { return *board_; }
    const SessionOptions &options() const { return options_; }

    // An output's path: absolute names as given, others inside the output directory
    // (created on first use).
    std::string output_path(const std::string &name) const;

    // The codec's output into a WAV file from now on; a capture already running is closed.
    void start_capture(const std::string &path);
    // Closes the WAV file; returns its path ("" if none was open).
    std::string stop_capture();
    bool capturing() const { return wav_ != nullptr; }
    // Frames written by the captures so far.
    uint64_t captured_frames() const { return captured_frames_; }

    // The codec's input from now on. Throws std::exception with a one-line message for a file
    // it cannot use or a frequency out of range.
    void set_input(const InputSound &sound);

    // A scenario's step starting (true) or stopping the trace of the board's lines.
    std::function<void(bool running)> on_trace_step;

    // Every frame the codec plays, for a front end's live sound.
    std::function<void(const AudioFrame &)> on_sound;

    // A PNG of the panel now, at `scale` pixels per panel pixel.
    void screenshot(const std::string &path, unsigned scale = 2);

    // An output that could not be written (its file and the reason, one line) ends the run as
    // its end would; the first one is kept ("" while there is none).
    void output_failed(const std::string &message);
    const std::string &output_error() const { return output_error_; }

    // An output written as the run goes (a trace): `flush` hands what it holds to its file and
    // returns why it cannot ("" if it can). Front ends call flush_streams between slices, and
    // each stream is flushed at least every emulated second.
    void add_stream(std::function<std::string()> flush) { streams_.push_back(std::move(flush)); }
    void flush_streams();

    // Files written so far, in order (WAVs when closed).
    const std::vector<std::string> &written() const { return written_; }

    // For a snapshot: the codec's input (what it is, how far it has been played) and the
    // capture's place (its file, the frames in it so far; the frames stay in the file).
    void save_state(StateWriter &out) const;
    // The place saved_state wrote, with the input's feed made and played up to its place;
    // no file but the input's is opened. Throws StateError for a damaged place, and
    // std::exception with a one-line message for an input file it cannot use.
    static SessionPlace read_place(StateReader &in);
    // After the board's state: the input set again at its place, the capture going on into
    // `capture_path` (the file this run captures into from power-up; "" for none: the saved
    // one), starting with the saved file's frames so far. When those frames are gone, the
    // capture starts afresh and `warn` says so.
    void resume(const SessionPlace &place, const std::string &capture_path,
                const std::function<void(const std::string &)> &warn);

  private:
    void use_input(const InputSound &sound, SoundFeed feed);
    void capture_frame(const AudioFrame &frame);
    void resume_capture(const std::string &from, uint64_t frames, const std::string &into,
                        const std::function<void(const std::string &)> &warn);

    SessionOptions options_;
    std::unique_ptr<FrontFace> board_;
    std::unique_ptr<WavSink> wav_;
    std::string wav_path_;
    uint64_t captured_frames_ = 0;
    InputSound input_;          // the codec's input now
    uint64_t input_frames_ = 0; // frames taken from it since it was set
    std::vector<std::string> written_;
    std::string output_error_;
    std::vector<std::function<std::string()>> streams_;
    double streams_flushed_at_ = 0; // emulated seconds
};

// Runs `write`, something that writes an output; what it throws (std::exception) becomes the
// session's output error instead, and the run ends as its end would.
void write_output(Session &session, const std::function<void()> &write);

} // namespace vorn
