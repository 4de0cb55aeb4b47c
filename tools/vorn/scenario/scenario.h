// A scenario: what a user does with Vorn, step by step at emulated times, written as a TOML
// file and played on the board by ScenarioRunner.
//
//   name = "a beat"              # required: what the scenario shows
//   length = 12.0                # optional: emulated seconds from power-up the run lasts
//
//   [[step]]                     # the steps, in order
//   after = "Datos globales"     # once a console line containing this text has appeared
//   wait = 1.2                   # ... and this many seconds more
//
//   [[step]]
//   wait = 1.0                   # seconds after the previous step
//   tap = 0                      # key 0 down for `hold` seconds (default 0.15)
//
//   [[step]]
//   at = 5.0                     # seconds from power-up
//   screenshot = "beat.png"      # a PNG of the panel, `scale` pixels per pixel (default 2)
//
// Timing, one of (none: together with the previous step):
//   at = T          seconds from power-up; not earlier than the steps before it
//   wait = T        seconds after the previous step
//   after = "text"  once a console line containing the text ends after the previous step, plus
//                   an optional `wait`; `timeout` (default 30 s after the previous step) fails
//                   the run when no such line comes
//   cycle = N       at CPU cycle N from power-up (MCLK periods), done between two slices of
//                   the run as the window does what the user plays: how a recorded session
//                   says exactly when the board saw each action; not earlier than a cycle
//                   step before it
// Action, at most one (none: a pure wait):
//   press = K, release = K, tap = K   K a key 0..15, as an integer or "0".."F", or "left" /
//                                     "right" for the pushbuttons; `hold` seconds for a tap;
//                                     `bounce_ms` of contact chatter
//   type = "text"                     bytes to UART0's receiver, as typed on the terminal
//   type = [B, ...]                     or as byte values 0..255 (bytes no TOML string holds)
//   screenshot = "NAME.png"           optional `scale` 1..8
//   capture = "start", file = "X.wav" the codec's output into a WAV file until
//   capture = "stop"                  this step, or the end of the run
//   trace = "start" | "stop"          the `--trace` dump runs from a start to a stop (with a
//                                     start step, it waits for it); without --trace, nothing
//   input = "silence" | "noise"       what the codec's input carries from here on (for the
//   input = "tone" | "sweep", hz = F    menu's recordings): a tone of F Hz, a sweep up to F Hz
//   input = "file", file = "X.wav"      (F 1..7800), or a sound file, looped
//   save = "NAME.vorn"                a snapshot of the board and the run (vorn run
//                                     --load-state goes on from it)
//   stop = true                       the run ends here
// Without a stop step or a length, the run ends kDefaultTail seconds after the last step.
//
//   [board]                      # optional: the board a recorded take ran on, for its replay
//   load_state = "song.vorn"     # the snapshot it went on from, instead of powering up
//   flash = "boot.bin"           # and --flash, --eeprom, --unaligned as it had them
//   eeprom = "e2.bin"
//   unaligned = "warn"
// The command line's own --load-state, --flash, --eeprom or --unaligned wins over each (a
// snapshot taken in the replay goes on from there). Relative files are beside the scenario;
// a missing snapshot or flash file is an error when the file is loaded.
// Output names (screenshot, save, a capture's file) are relative names inside the run's output
// directory, which may go into subdirectories of it (made as needed): an absolute path, or an
// empty, "." or ".." part, is an error. A relative input file is found beside the scenario file,
// and a missing one is an error when the file is loaded. Times are
// non-negative numbers, integer or not. Any other key, a wrong type or a second action is an error.
//
// Errors are one line, `FILE:LINE: what is wrong`, or `FILE: cannot read: reason`.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "board/core/user_file.h"
#include "tools/vorn/input_sound.h"

namespace vorn {

class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A keypad key (0..15) or one of the two pushbuttons.
struct ScenarioInput {
    enum class Kind { Key, LeftButton, RightButton } kind = Kind::Key;
    unsigned key = 0;
    bool operator==(const ScenarioInput &) const = default;
};

struct ScenarioStep {
    enum class Timing { Previous, At, Wait, After, Cycle };
    enum class Action {
        None,
        Press,
        Release,
        Tap,
        Type,
        Screenshot,
        CaptureStart,
        CaptureStop,
        TraceStart,
        TraceStop,
        Input,
        Save,
        Stop
    };

    unsigned line = 0; // of its [[step]] header
    Timing timing = Timing::Previous;
    double at = 0;       // At
    double wait = 0;     // Wait; After: added to the line's time
    std::string after;   // After: the text looked for
    double timeout = 30; // After
    uint64_t cycle = 0;  // Cycle
    Action action = Action::None;
    ScenarioInput input; // Press, Release, Tap
    double hold = 0.15;  // Tap
    std::optional<double> bounce_ms;
    std::string text;   // Type: the bytes; Screenshot, CaptureStart, Save: the file name
    unsigned scale = 2; // Screenshot
    InputSound sound;   // Input
};

// A scenario's [board] table: empty strings for what it does not give.
struct ScenarioBoard {
    std::string load_state, flash, eeprom, unaligned;
    unsigned line = 0; // of the table, for messages
};

struct Scenario {
    static constexpr double kDefaultTail = 2.0;

    std::string file; // where it came from, for messages
    std::string name;
    std::optional<double> length;
    std::vector<ScenarioStep> steps;
    ScenarioBoard board;

    // Whether any step starts a capture; a trace.
    bool captures() const;
    bool traces() const;
    // "FILE:LINE" of a step, for messages.
    std::string where(const ScenarioStep &step) const;
};

// What a snapshot keeps of a scenario's run: the scenario it played (its name and length in steps)
// and its place in it.
struct ScenarioPlace {
    std::string name;
    uint64_t steps = 0;
    std::optional<double> length;
    uint64_t next = 0;
    std::optional<double> due;
    double previous = 0;
    uint64_t line_index = 0;
    bool stopped = false;
};

// A scenario file, read whole: ten steps a second for the day a scenario may last, at about
// sixty bytes a step, with room to spare.
inline constexpr FileLimit kScenarioFile{"a scenario", uint64_t(64) << 20};

// Throws ScenarioError.
Scenario parse_scenario(std::string_view text, const std::string &file);
Scenario load_scenario(const std::string &path);

// The built-in demo, scenarios/demo.toml as built into the program.
std::string_view demo_scenario_text();
Scenario demo_scenario();

} // namespace vorn
