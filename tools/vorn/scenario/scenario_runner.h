// Plays a scenario on a session's board. Presses and releases go to the board's input schedule
// at their exact emulated times as soon as those are known (when it holds many already, a
// millisecond before them, so that a long scenario costs in proportion to its steps); screenshots,
// captures, typing and the stop happen when the run reaches their time, which before_slice()
// returns so that the run loop stops there. A step at a cycle, whatever its action, is done when
// the run stops on that cycle, as the window applies what the user plays between slices. An `after`
// step is resolved between slices, every millisecond while it waits: its line is looked for among
// the console's lines, each with the time it ended, and its `wait` counts from there.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tools/vorn/run_loop.h"
#include "tools/vorn/run_options.h"
#include "tools/vorn/scenario/scenario.h"
#include "tools/vorn/session.h"
#include "board/state/state_stream.h"

namespace vorn {

class ScenarioRunner {
  public:
    // Times are seconds from power-up: the board is expected to be there, or before any step.
    ScenarioRunner(const Scenario &scenario, Session &session);

    // The run's end instead of the scenario's (a command line's --seconds): the run lasts
    // until then, past a stop step too, with no step done after the stop.
    void set_length(double seconds) {
        length_ = seconds;
        length_override_ = true;
    }
    // Where a run without a saved place starts: the board's time now.
    void start_here();
    // When the run ends, if known now: the length, or once every step is done, the last
    // step's time plus the scenario's tail. RunLoop::kForever otherwise.
    double planned_end() const;

    // For RunLoop::before_slice: does what is due by now, and returns the emulated time by
    // which it needs control again (RunLoop::kForever: none).
    double before_slice();
    // For RunLoop::stop_requested: a stop step (unless set_length gave the end), the end, or a
    // failure.
    bool finished() const;

    // "FILE:LINE: what went wrong" when the run failed (an `after` that timed out, an output
    // that could not be written); empty otherwise.
    const std::string &error() const { return error_; }
    // Steps done so far, of step_count().
    size_t steps_done() const { return next_; }
    size_t step_count() const { return scenario_.steps.size(); }
    const Scenario &scenario() const { return scenario_; }

    // Things done late or not at all, one line each.
    std::function<void(const std::string &)> on_warning;
    // A stop step passed because set_length gave a later end, in one line.
    std::function<void(const std::string &)> on_note;
    // A `save` step, once the runner has moved past it (so a load goes on after it), with
    // the file's path. Throws std::exception with a one-line message when it cannot save.
    std::function<void(const std::string &path)> on_save;

    // For a snapshot: the scenario's name and length in steps, and the place in it.
    void save_state(StateWriter &out) const;
    // The place save_state wrote (StateError for a damaged one).
    static ScenarioPlace read_place(StateReader &in);
    // A place saved in a run of another scenario than `scenario` is refused (StateError).
    static void check_place(const ScenarioPlace &place, const Scenario &scenario);
    // Goes on from a place check_place accepts (StateError otherwise).
    void resume(const ScenarioPlace &place);

  private:
    using Step = ScenarioStep;

    std::optional<double> due_time(const Step &step, double now);
    void do_at_cycle(const Step &step, uint64_t now_cycle);
    std::optional<double> after_line_time(const Step &step);
    void schedule_input(const Step &step, double at);
    void perform(const Step &step);
    void fail(const Step &step, const std::string &what);

    const Scenario &scenario_;
    Session &session_;
    FrontFace &board_;
    std::optional<double> length_;
    bool length_override_ = false;
    size_t next_ = 0;           // the step to do next
    std::optional<double> due_; // its time, once known
    double previous_ = 0;       // when the step before it happened (or the run started)
    size_t line_index_ = 0;     // console lines before this one ended before `previous_`
    bool stopped_ = false;
    std::string error_;
    std::string save_due_; // a `save` step's file, saved once the step is behind
};

// What a run plays: the scenario file, or the built-in demo, or nothing (an empty scenario).
// Throws ScenarioError.
Scenario scenario_for_run(const RunOptions &options);
// The scenario's [board] into the options where the command line gave none of its own.
void use_scenario_board(const Scenario &scenario, RunOptions &options);

} // namespace vorn
