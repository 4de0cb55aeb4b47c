/*
 * Turns timed key and button requests into device calls made at the right emulated cycle. The
 * public calls check their arguments and go through add, which lists the moments of contact in
 * seconds and either arms the action's event or calls fire at once. fire applies one change, arms
 * the next and marks the action done after the last. Finished actions stay in actions_ until reap
 * drops them, which it refuses to do while firing_ shows a device call under way. Times are kept
 * in seconds, so cycles can be worked out afresh when the clock changes.
 */
#include "board/devices/input_schedule.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace vorn {

namespace {

std::string input_name(bool is_key, unsigned index) {
    if (is_key)
        return "key " + std::to_string(index);
    return index == unsigned(Pushbuttons::Button::Left) ? "left button" : "right button";
}

} // namespace

// The callback holds this action's address, so an Action must stay where it was built. The serial
// in the name keeps the events of two actions on the same key apart.
InputSchedule::Action::Action(InputSchedule &schedule, uint64_t serial, Input input, bool press)
    : serial(serial), input(input), press(press),
      event(schedule.scheduler_,
            "input " + std::to_string(serial) + ": " + input_name(input.is_key, input.index) +
                (press ? " press" : " release"),
            [&schedule, this](uint64_t) { schedule.fire(*this, true); }) {}

InputSchedule::InputSchedule(Scheduler &scheduler, Clock &clock, Keypad &keypad,
                             Pushbuttons &buttons)
    : scheduler_(scheduler), clock_(clock), keypad_(keypad), buttons_(buttons) {}

InputSchedule::~InputSchedule() {
    clear();
}

void InputSchedule::check_time(double seconds, const char *what) {
    if (!std::isfinite(seconds))
        throw std::invalid_argument(std::string("input schedule: ") + what + " is not finite");
}

void InputSchedule::check_key(unsigned key) {
    if (key >= Keypad::kKeys)
        throw std::out_of_range("input schedule: keypad key " + std::to_string(key) +
                                " out of range (keys are 0..15)");
}

void InputSchedule::set_bounce_ms(double ms) {
    if (!std::isfinite(ms) || ms < 0)
        throw std::invalid_argument("input schedule: bounce must be 0 ms or more");
    bounce_ms_ = ms;
}

// A bounce given with the call wins over bounce_ms_, even when it is 0, which asks for a clean
// edge.
double InputSchedule::resolve_bounce(std::optional<double> bounce_ms) const {
    if (!bounce_ms)
        return bounce_ms_;
    if (!std::isfinite(*bounce_ms) || *bounce_ms < 0)
        throw std::invalid_argument("input schedule: bounce must be 0 ms or more");
    return *bounce_ms;
}

// splitmix64: a fixed generator, so patterns do not depend on the standard library.
double InputSchedule::bounce_gap_seconds() {
    uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits are what a double can hold exactly; a unit of 0.5 gives a gap of 0.75 ms.
    const double unit = double(z >> 11) * 0x1.0p-53; // [0, 1)
    return 0.0005 + 0.0005 * unit;
}

void InputSchedule::add(Input input, bool press, double at_seconds,
                        std::optional<double> bounce_ms) {
    // Both checks come before the generator is drawn from and the action is built, so a refused
    // call leaves the pattern and the list as they were.
    check_time(at_seconds, "the time");
    const double bounce = resolve_bounce(bounce_ms);
    reap(nullptr);

    const uint64_t now = scheduler_.now();
    const bool past = clock_.cycle_at(at_seconds) <= now;
    // A late action counts its bounce window from the current time, not from the time asked for,
    // so the chatter is not already partly over.
    const double start = past ? std::max(at_seconds, clock_.seconds_at(now)) : at_seconds;

    Action &action = actions_.emplace_back(*this, serial_++, input, press);
    action.times.push_back(start);
    std::vector<double> toggles;
    // With a 2 ms bounce and gaps of 0.6, 0.7, 0.5 and 0.8 ms, the offsets 0.6, 1.3 and 1.8 fit
    // and 2.6 does not; the third is then dropped to leave an even number. One gap is drawn even
    // for a clean edge, so each action advances the generator.
    for (double offset = bounce_gap_seconds(); offset <= bounce / 1000.0;
         offset += bounce_gap_seconds())
        toggles.push_back(start + offset);
    if (toggles.size() % 2)
        toggles.pop_back(); // an even number of toggles ends in the state asked for
    action.times.insert(action.times.end(), toggles.begin(), toggles.end());

    if (past)
        fire(action, false);
    else
        scheduler_.schedule_at(action.event, clock_.cycle_at(start));
}

// Carries out the entry of times at action.next. add passes from_event as false for a late action,
// which skips the test for being early and lets the action be reaped straight away.
void InputSchedule::fire(Action &action, bool from_event) {
    if (action.done)
        return;
    const uint64_t due = clock_.cycle_at(action.times[action.next]);
    if (from_event && due > scheduler_.now()) {
        // MCLK rose since the cycle was worked out: the time has not come yet.
        scheduler_.schedule_at(action.event, due);
        return;
    }
    // Only the first contact silences earlier actions on this input; the toggles that follow leave
    // the others alone.
    if (action.next == 0)
        end_chatter(action);
    // Even entries of times are the state asked for, odd ones the bounce back.
    const bool pressed = (action.next % 2 == 0) == action.press;
    // Progress and the next event are settled before the device is called. A callback may call
    // clear() or start another action on this input, and either must find the event already armed
    // to be able to cancel it.
    ++action.next;
    if (action.next < action.times.size())
        scheduler_.schedule_at(
            action.event, std::max(scheduler_.now(), clock_.cycle_at(action.times[action.next])));
    else
        action.done = true;
    // The device's signals reach the board, which may add or clear actions from there.
    ++firing_;
    // firing_ is a count, not a flag: a callback may add an action that is already due, and fire
    // then runs nested inside this call.
    apply(action.input, pressed);
    --firing_;
    // Its own event's callback is still running: that action goes on a later sweep.
    reap(from_event ? &action : nullptr);
}

void InputSchedule::apply(const Input &input, bool pressed) {
    if (input.is_key) {
        if (pressed)
            keypad_.press(input.index);
        else
            keypad_.release(input.index);
        return;
    }
    const Button button = Button(input.index);
    if (pressed)
        buttons_.press(button);
    else
        buttons_.release(button);
}

// Only actions that have begun are ended; one still waiting for its first contact keeps its time.
// The contact may be left in mid-bounce, but the starting action sets it right afterwards.
void InputSchedule::end_chatter(const Action &starting) {
    swept_ += actions_.size();
    for (Action &other : actions_)
        if (&other != &starting && !other.done && other.next > 0 && other.input == starting.input) {
            scheduler_.cancel(other.event);
            other.done = true;
        }
}

// Settled actions are dropped here, never while their own event's callback runs.
void InputSchedule::reap(const Action *keep) {
    // An outer fire still uses its action after the device call returns, so nothing may be freed
    // here; that fire sweeps again once its own count is taken back.
    if (firing_)
        return;
    swept_ += actions_.size();
    actions_.remove_if([keep](const Action &a) { return a.done && &a != keep; });
}

size_t InputSchedule::pending() const {
    swept_ += actions_.size();
    return size_t(
        std::count_if(actions_.begin(), actions_.end(), [](const Action &a) { return !a.done; }));
}

// Actions are marked done as well as cancelled because reap does nothing during a device call; the
// entries then remain, harmless to fire, until a later sweep.
void InputSchedule::clear() {
    swept_ += actions_.size();
    for (Action &action : actions_) {
        scheduler_.cancel(action.event);
        action.done = true;
    }
    reap(nullptr);
}

// An action whose recomputed cycle now lies behind the scheduler is moved to the current cycle, as
// an event cannot be due in the past.
void InputSchedule::retime() {
    swept_ += actions_.size();
    for (Action &action : actions_)
        if (!action.done && action.event.scheduled())
            scheduler_.schedule_at(
                action.event,
                std::max(scheduler_.now(), clock_.cycle_at(action.times[action.next])));
}

void InputSchedule::press_key(unsigned key, double at_seconds, std::optional<double> bounce_ms) {
    check_key(key);
    add({true, key}, true, at_seconds, bounce_ms);
}

void InputSchedule::release_key(unsigned key, double at_seconds, std::optional<double> bounce_ms) {
    check_key(key);
    add({true, key}, false, at_seconds, bounce_ms);
}

// A tap is two independent actions: at 1.0 s for 0.2 s it presses at 1.0 and releases at 1.2. If
// both times have passed, both changes happen within this call.
void InputSchedule::tap_key(unsigned key, double at_seconds, double duration_seconds,
                            std::optional<double> bounce_ms) {
    check_key(key);
    check_time(at_seconds, "the time");
    check_time(duration_seconds, "the duration");
    if (duration_seconds < 0)
        throw std::invalid_argument("input schedule: a tap lasts 0 s or more");
    // Called only for its exception; the value is resolved again in each add.
    resolve_bounce(bounce_ms);
    add({true, key}, true, at_seconds, bounce_ms);
    add({true, key}, false, at_seconds + duration_seconds, bounce_ms);
}

void InputSchedule::press_button(Button button, double at_seconds,
                                 std::optional<double> bounce_ms) {
    add({false, unsigned(button)}, true, at_seconds, bounce_ms);
}

void InputSchedule::release_button(Button button, double at_seconds,
                                   std::optional<double> bounce_ms) {
    add({false, unsigned(button)}, false, at_seconds, bounce_ms);
}

// A bounce longer than the tap is cut short: with 50 ms of bounce on a 20 ms tap, the release's
// first contact ends the press's remaining toggles.
void InputSchedule::tap_button(Button button, double at_seconds, double duration_seconds,
                               std::optional<double> bounce_ms) {
    check_time(at_seconds, "the time");
    check_time(duration_seconds, "the duration");
    if (duration_seconds < 0)
        throw std::invalid_argument("input schedule: a tap lasts 0 s or more");
    resolve_bounce(bounce_ms);
    add({false, unsigned(button)}, true, at_seconds, bounce_ms);
    add({false, unsigned(button)}, false, at_seconds + duration_seconds, bounce_ms);
}

// load_state reads the fields back in exactly this order, so the two must change together. Saving
// rng_ lets later actions continue the same bounce pattern.
void InputSchedule::save_state(StateWriter &out) const {
    out.f64(bounce_ms_);
    out.u64(rng_);
    out.u64(serial_);
    out.u32(uint32_t(actions_.size()));
    for (const Action &a : actions_) {
        out.u64(a.serial);
        out.boolean(a.input.is_key);
        out.u32(a.input.index);
        out.boolean(a.press);
        out.u32(uint32_t(a.times.size()));
        for (double t : a.times)
            out.f64(t);
        out.u64(a.next);
        out.boolean(a.done);
    }
}

void InputSchedule::load_state(StateReader &in) {
    // The running fire holds a reference to its action, which emptying the list would leave
    // dangling.
    if (firing_)
        throw std::logic_error("input schedule: loaded while an action fires");
    clear();
    actions_.clear();
    bounce_ms_ = in.f64();
    rng_ = in.u64();
    serial_ = in.u64();
    for (size_t n = in.count(31); n > 0; --n) {
        const uint64_t serial = in.u64();
        // Serials must rise strictly and stay below the next one to be given out, which keeps
        // event names unique after the load.
        if (serial >= serial_ || (!actions_.empty() && serial <= actions_.back().serial))
            throw StateError("input schedule: actions out of order");
        Input input;
        input.is_key = in.boolean();
        // The bound depends on the kind read just before it, since a restored index reaches apply
        // without passing check_key.
        input.index = in.below(input.is_key ? Keypad::kKeys : 2, "input");
        const bool press = in.boolean();
        Action &a = actions_.emplace_back(*this, serial, input, press);
        a.times.resize(in.count(8));
        for (double &t : a.times)
            if (!std::isfinite(t = in.f64()))
                throw StateError("input schedule: a time that is not a number");
        a.next = in.u64();
        a.done = in.boolean();
        // next may equal the number of times only when the action is done; a pending one there
        // would make fire read past the end of times.
        if (a.next > a.times.size() || (!a.done && a.next == a.times.size()))
            throw StateError("input schedule: an action past its last change");
    }
}

} // namespace vorn
