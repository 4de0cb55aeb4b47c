/*
 * Plays a scenario's steps on the board between the slices of a run. Before a slice, the runner
 * works through the steps that can be handled now, giving key actions to the board's input
 * schedule ahead of time and doing the rest when they fall due, then returns the time by which it
 * needs control again. Each step's time is worked out from the one before it, so the steps go
 * strictly in order, and the first error ends the run. The place reached can be written to a
 * snapshot and taken up again by a runner playing the same scenario.
 */
#include "tools/vorn/scenario/scenario_runner.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vorn {

namespace {

// How often an `after` looks for its line: it is found at most this late, so a `wait` of
// this or more after it lands exactly.
constexpr double kAfterPoll = 0.001;

// The board's input schedule costs, for each action added or done, in proportion to the
// actions it holds: presses and releases go to it as soon as their times are known while it
// holds fewer than kInputsAhead, and otherwise kInputLead before their time, so that a long
// scenario costs in proportion to its steps.
constexpr size_t kInputsAhead = 64;
constexpr double kInputLead = 0.001;

// Press, release and tap carry their own time into the board's schedule, so they can be handed
// over early. A pure wait counts too: passing it at once lets the key actions behind it be
// scheduled as well.
bool acts_ahead(ScenarioStep::Action action) {
    using Action = ScenarioStep::Action;
    return action == Action::None || action == Action::Press || action == Action::Release ||
           action == Action::Tap;
}

std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

} // namespace

// Times start from the board's present clock, which need not be zero, so a first `wait` counts
// from here.
ScenarioRunner::ScenarioRunner(const Scenario &scenario, Session &session)
    : scenario_(scenario), session_(session), board_(session.board()), length_(scenario.length),
      previous_(session.board().seconds()) {}

void ScenarioRunner::start_here() {
    previous_ = board_.seconds();
}

// An explicit length wins even while steps remain. Without one the end is unknown until the last
// step is passed: if that was due at 5.0 s, the run ends at 7.0 s.
double ScenarioRunner::planned_end() const {
    if (length_)
        return *length_;
    if (next_ == scenario_.steps.size())
        return previous_ + Scenario::kDefaultTail;
    return RunLoop::kForever;
}

// A stop step does not finish a run whose length was overridden; that run goes on to its length.
// An error ends either kind.
bool ScenarioRunner::finished() const {
    return (stopped_ && !length_override_) || !error_.empty() ||
           board_.seconds() >= planned_end() - kReached;
}

// One call may pass many steps. The caller should run the board no further than the time returned,
// or the next step is done late.
double ScenarioRunner::before_slice() {
    const double now = board_.seconds();
    double wake = RunLoop::kForever;
    // `stopped_` is tested apart from finished(), which stays false after a stop when the length
    // is overridden; the steps after the stop must still not be played.
    while (!finished() && !stopped_ && next_ < scenario_.steps.size()) {
        const Step &step = scenario_.steps[next_];
        if (step.timing == Step::Timing::Cycle) {
            const uint64_t now_cycle = board_.cycle();
            if (now_cycle < step.cycle) {
                due_ = board_.seconds_at(step.cycle); // waited for: not late
                wake = *due_;
                break;
            }
            do_at_cycle(step, now_cycle);
            // The board's actual time, not the step's cycle, becomes the base for the next step,
            // since the run may have halted a little past that cycle.
            previous_ = board_.seconds();
            due_.reset();
            ++next_;
            continue;
        }
        // Worked out once and kept across calls: finding an `after` line moves `line_index_` past
        // it, so asking again would look for a later line.
        if (!due_)
            due_ = due_time(step, now);
        const std::optional<double> due = due_;
        if (!error_.empty())
            break;
        if (!due) { // an `after` still waiting: look again soon, or fail at its timeout
            // With the previous step at 4.0 s and a timeout of 30, a poll at 33.9995 s wakes at
            // 34.0 s rather than 34.0005 s.
            wake = std::min(previous_ + step.timeout, now + kAfterPoll);
            break;
        }
        if (acts_ahead(step.action)) {
            // With 64 inputs pending at 3.0 s, a press due at 5.0 s waits until 4.999 s; with 63
            // it is scheduled at once.
            if (now < *due - kInputLead - kReached && board_.inputs_pending() >= kInputsAhead) {
                wake = *due - kInputLead;
                break;
            }
            schedule_input(step, *due);
        } else if (now < *due - kReached) {
            wake = *due;
            break;
        } else {
            perform(step);
        }
        // The due time, not the clock, is the base for the next step, so lateness does not add up.
        // After steps handled ahead it can lie in the board's future.
        previous_ = *due;
        due_.reset();
        ++next_;
        // Saving waits until `next_` has moved on, so that a run resumed from the snapshot begins
        // after the save step instead of repeating it.
        if (!save_due_.empty()) {
            const Step &saving = step;
            const std::string path = std::move(save_due_);
            // A moved-from string may still hold text, and a path left here would be saved again
            // after the next step.
            save_due_.clear();
            try {
                if (on_save)
                    on_save(path);
            } catch (const std::exception &e) {
                fail(saving, e.what());
            }
        }
    }
    return std::min(wake, planned_end());
}

// The run stops at the first point it can at or after the step's cycle (a recorded cycle is
// one: the window stopped there), where the step is done as the window does what the user
// plays: a press at once, not scheduled.
void ScenarioRunner::do_at_cycle(const Step &step, uint64_t now_cycle) {
    // An empty `due_` means before_slice never waited for this step, so its cycle was already past
    // when its turn came. A step that was waited for may overshoot slightly without a warning.
    if (now_cycle > step.cycle && !due_ && on_warning)
        on_warning(scenario_.where(step) + ": cycle " + std::to_string(step.cycle) +
                   " had passed when the step before it was done (cycle " +
                   std::to_string(now_cycle) + "); done then");
    if (acts_ahead(step.action))
        schedule_input(step, board_.seconds());
    else
        perform(step);
}

std::optional<double> ScenarioRunner::due_time(const Step &step, double now) {
    switch (step.timing) {
    case Step::Timing::Previous:
        return previous_;
    case Step::Timing::Wait:
        return previous_ + step.wait;
    case Step::Timing::At:
        if (step.at < previous_ - kReached) {
            if (on_warning)
                on_warning(scenario_.where(step) + ": at " + seconds_text(step.at) +
                           " had passed when the step before it was done (" +
                           seconds_text(previous_) + "); done then");
            return previous_;
        }
        return step.at;
    case Step::Timing::Cycle: // done in before_slice
        return board_.seconds_at(step.cycle);
    case Step::Timing::After:
        // The line is looked for before the timeout is checked, so one found on the last poll
        // still counts. The max matters because a line ending up to `kReached` before the previous
        // step is accepted, and time must not go backwards.
        if (const std::optional<double> line_end = after_line_time(step))
            return std::max(*line_end, previous_) + step.wait;
        if (now >= previous_ + step.timeout - kReached)
            fail(step, "no console line with \"" + step.after + "\" within " +
                           seconds_text(step.timeout) + " of the step before it");
        return std::nullopt;
    }
    return std::nullopt;
}

// When the first console line containing the step's text ended, among those ending after the
// previous step.
std::optional<double> ScenarioRunner::after_line_time(const Step &step) {
    const std::vector<ConsoleLine> &lines = board_.console_lines();
    line_index_ = std::min(line_index_, lines.size()); // the console may have been cleared
    // Lines that ended before the previous step are passed for good. Stopping at the first later
    // one relies on the lines being in time order.
    while (line_index_ < lines.size() &&
           board_.seconds_at(lines[line_index_].cycle) < previous_ - kReached)
        ++line_index_;
    for (size_t i = line_index_; i < lines.size(); ++i)
        if (lines[i].text.find(step.after) != std::string::npos) {
            line_index_ = i + 1; // a later `after` waits for a later line
            return board_.seconds_at(lines[i].cycle);
        }
    return std::nullopt;
}

void ScenarioRunner::schedule_input(const Step &step, double at) {
    const ScenarioInput &in = step.input;
    const BoardControl control = in.kind == ScenarioInput::Kind::Key ? BoardControl::of_key(in.key)
                                 : in.kind == ScenarioInput::Kind::LeftButton
                                     ? BoardControl::of_button(Pushbuttons::Button::Left)
                                     : BoardControl::of_button(Pushbuttons::Button::Right);
    switch (step.action) {
    case Step::Action::Press:
        board_.press(control, at, step.bounce_ms);
        break;
    case Step::Action::Release:
        board_.release(control, at, step.bounce_ms);
        break;
    case Step::Action::Tap:
        board_.tap(control, at, step.hold, step.bounce_ms);
        break;
    // A pure wait arrives here too and needs nothing from the board.
    default:
        break;
    }
}

// Exceptions from the board or the session become the run's error, naming the step, instead of
// leaving the run loop.
void ScenarioRunner::perform(const Step &step) {
    try {
        switch (step.action) {
        case Step::Action::Type:
            board_.type(step.text);
            break;
        case Step::Action::Screenshot:
            session_.screenshot(session_.output_path(step.text), step.scale);
            break;
        case Step::Action::CaptureStart:
            session_.start_capture(session_.output_path(step.text));
            break;
        case Step::Action::CaptureStop:
            session_.stop_capture();
            break;
        case Step::Action::TraceStart:
        case Step::Action::TraceStop:
            if (session_.on_trace_step)
                session_.on_trace_step(step.action == Step::Action::TraceStart);
            break;
        case Step::Action::Input:
            session_.set_input(step.sound);
            break;
        case Step::Action::Save:
            // Only the path is noted, because `next_` still points at this step.
            save_due_ = session_.output_path(step.text);
            break;
        case Step::Action::Stop:
            stopped_ = true;
            if (length_override_ && on_note && board_.seconds() < *length_ - kReached)
                on_note(scenario_.where(step) + ": the scenario stops at " +
                        seconds_text(board_.seconds()) + "; the run goes on to " +
                        seconds_text(*length_) + " for --seconds");
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        fail(step, e.what());
    }
}

// The order and types must match read_place exactly. Absent optionals are written as a false flag
// and a zero, so the layout does not depend on the state.
void ScenarioRunner::save_state(StateWriter &out) const {
    out.text(scenario_.name);
    out.u64(scenario_.steps.size());
    out.boolean(length_.has_value());
    out.f64(length_.value_or(0));
    out.u64(next_);
    out.boolean(due_.has_value());
    out.f64(due_.value_or(0));
    out.f64(previous_);
    out.u64(line_index_);
    out.boolean(stopped_);
}

ScenarioPlace ScenarioRunner::read_place(StateReader &in) {
    ScenarioPlace place;
    place.name = in.text();
    place.steps = in.u64();
    const bool has_length = in.boolean();
    const double length = in.f64();
    if (has_length)
        place.length = length;
    place.next = in.u64();
    // Equal is allowed: it means every step was done and only the tail remains.
    if (place.next > place.steps)
        throw StateError("a scenario step past the last");
    const bool has_due = in.boolean();
    const double due = in.f64();
    if (has_due)
        place.due = due;
    place.previous = in.f64();
    place.line_index = in.u64();
    place.stopped = in.boolean();
    return place;
}

// Matching step counts, with the range check in read_place, keep `next_` a valid index into this
// scenario's steps.
void ScenarioRunner::check_place(const ScenarioPlace &place, const Scenario &scenario) {
    if (place.name != scenario.name || place.steps != scenario.steps.size())
        throw StateError("taken in a run of the scenario \"" + place.name + "\" (" +
                         std::to_string(place.steps) + " steps); this run plays \"" +
                         scenario.name + "\" (" + std::to_string(scenario.steps.size()) +
                         " steps)");
}

// `due_` and `previous_` are absolute board times, so they make sense only on a board restored
// from the same snapshot. Nothing is changed if check_place throws.
void ScenarioRunner::resume(const ScenarioPlace &place) {
    check_place(place, scenario_);
    // The run's own --seconds, when given, decides its end.
    if (place.length && !length_override_)
        length_ = place.length;
    next_ = place.next;
    due_ = place.due;
    previous_ = place.previous;
    line_index_ = place.line_index;
    stopped_ = place.stopped;
}

// The first error is kept, as later ones may only follow from it; once set, it makes finished()
// true.
void ScenarioRunner::fail(const Step &step, const std::string &what) {
    if (error_.empty())
        error_ = scenario_.where(step) + ": " + what;
}

Scenario scenario_for_run(const RunOptions &options) {
    if (!options.scenario.empty())
        return load_scenario(options.scenario);
    if (options.demo)
        return demo_scenario();
    // With neither a file nor the demo, the run has no steps and simply lasts 10 emulated seconds.
    Scenario nothing;
    nothing.name = "no demo";
    nothing.length = 10.0;
    return nothing;
}

// Must run before the options are used to load a snapshot or set up the session, as it fills in
// those the command line left empty.
void use_scenario_board(const Scenario &scenario, RunOptions &options) {
    const ScenarioBoard &board = scenario.board;
    if (options.snapshots.load.empty())
        options.snapshots.load = board.load_state;
    if (options.session.flash.empty())
        options.session.flash = board.flash;
    if (options.session.eeprom.empty())
        options.session.eeprom = board.eeprom;
    if (options.session.unaligned == "off" && !board.unaligned.empty())
        options.session.unaligned = board.unaligned;
}

} // namespace vorn
