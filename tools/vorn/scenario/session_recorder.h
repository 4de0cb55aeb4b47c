// What a user plays in a session, written as a scenario that replays it exactly: each press,
// release and bit of typing as a step at the CPU cycle at which the board saw it (`cycle = N`,
// done between two slices, as the window does it), the run's end as a stop at its cycle, and
// every frame the codec took from its analogue input (the microphone, a file or a tone), in
// order, as a WAV file beside the scenario that the replay plays from power-up. The replay
// then sees the same input at the same cycles, and plays the same sound.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/audio/wav_sink.h"
#include "board/front_face.h"
#include "tools/vorn/run_options.h"
#include "tools/vorn/scenario/scenario.h"

namespace vorn {

class SessionRecorder {
  public:
    // One thing done, at the cycle the board saw it.
    struct Action {
        uint64_t cycle;
        enum class Kind { Press, Release, Type } kind;
        ScenarioInput input; // Press, Release
        std::string bytes;   // Type
    };

    // `path`: the scenario file, written as the steps are done (a crash leaves the steps so
    // far, which replay) and whole at finish(). The codec's input, if it has one, is
    // heard from now on, into input_file_for(path). Call before the board runs. Throws
    // std::exception with a one-line message when the WAV file cannot be created.
    // `board_text`: the take's [board] table (board_table), "" for none.
    SessionRecorder(FrontFace &board, std::string path, std::string board_text = "");
    // Gives the codec its input back as it was.
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder &) = delete;
    SessionRecorder &operator=(const SessionRecorder &) = delete;

    // At the board's cycle now.
    void press(const ScenarioInput &input) { add(Action::Kind::Press, input, {}); }
    void release(const ScenarioInput &input) { add(Action::Kind::Release, input, {}); }
    void typed(std::string_view bytes);

    // Writes the scenario, ending at the cycle now, and closes the input's WAV file (removed
    // when the codec took no frame). Throws std::exception with a one-line message.
    void finish();

    const std::vector<Action> &actions() const { return actions_; }
    // Frames the codec has taken from its input so far.
    uint64_t input_frames() const { return wav_ ? wav_->frames() : 0; }
    const std::string &path() const { return path_; }
    const std::string &input_path() const { return input_path_; }

    // Where the codec's input of a recording at `scenario_path` goes: NAME.mic.wav for
    // NAME.toml (or for NAME).
    static std::string input_file_for(const std::string &scenario_path) {
        std::filesystem::path path(scenario_path);
        if (path.extension() == ".toml")
            path.replace_extension();
        return path.string() + ".mic.wav";
    }
    // The recorded session as scenario text; `input_file` the WAV's name beside it ("" none),
    // played from `start_cycle`, where the take began; `board` its [board] table.
    static std::string scenario_text(const std::vector<Action> &actions, uint64_t end_cycle,
                                     double end_seconds, const std::string &input_file,
                                     const std::function<double(uint64_t)> &seconds_at,
                                     const std::string &board = "", uint64_t start_cycle = 0);
    // A take's [board] table for a run of these options: the snapshot it went on from and the
    // board options the replay needs, as absolute paths ("" when it needs none).
    static std::string board_table(const RunOptions &options);

  private:
    using Source = std::function<std::pair<int16_t, int16_t>()>;

    void add(Action::Kind kind, const ScenarioInput &input, std::string bytes);
    void stream(const std::string &text);
    void stream_step(uint64_t cycle, Action::Kind kind, const ScenarioInput &input,
                     const std::string &bytes);
    std::pair<int16_t, int16_t> take_input();

    FrontFace &board_;
    std::string path_, input_path_;
    std::string board_text_;
    uint64_t start_cycle_; // where the take began (a snapshot's cycle when loaded from one)
    std::vector<Action> actions_;
    Source source_; // the codec's input before recording
    std::unique_ptr<WavSink> wav_;
    std::string wav_error_; // the first write that failed
    bool finished_ = false;
    std::FILE *take_ = nullptr; // the steps so far, appended as they are done
};

} // namespace vorn
