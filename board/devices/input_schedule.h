// Presses and releases of the keypad's keys and the pushbuttons at given emulated times,
// for scenarios, tests and the window.
//
// Each action is one Event: at its cycle it calls the device's press or release. Times are
// emulated seconds, turned into cycles through the Clock; an action whose time has passed
// happens at once. An action may bounce: during its first bounce_ms the contact toggles at
// gaps of 0.5..1 ms drawn from a seeded generator (the same seed and the same calls give the
// same pattern), an even number of times, so it settles in the state asked for. A new action
// on the same key or button ends the chatter of an earlier one, so the last action wins.
// Left out: analogue bounce shapes, bounce gaps under 0.5 ms (a window shorter than that
// gives a clean edge).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <vector>

#include "board/core/clock.h"
#include "board/core/scheduler.h"
#include "board/devices/keypad.h"
#include "board/devices/pushbuttons.h"
#include "board/state/state_stream.h"

namespace vorn {

class InputSchedule {
  public:
    using Button = Pushbuttons::Button;
    static constexpr uint64_t kDefaultSeed = 0x5EC0DE;

    InputSchedule(Scheduler &scheduler, Clock &clock, Keypad &keypad, Pushbuttons &buttons);
    ~InputSchedule();
    InputSchedule(const InputSchedule &) = delete;
    InputSchedule &operator=(const InputSchedule &) = delete;

    // Bounce of actions that do not give their own; 0 (the default) gives clean edges.
    void set_bounce_ms(double ms);
    double bounce_ms() const { return bounce_ms_; }
    // Restarts the bounce pattern generator.
    void set_seed(uint64_t seed) { rng_ = seed; }

    // Keys outside 0..15 throw std::out_of_range; a time that is not finite, a negative
    // duration or bounce throw std::invalid_argument. Nothing is scheduled then.
    void press_key(unsigned key, double at_seconds, std::optional<double> bounce_ms = {});
    void release_key(unsigned key, double at_seconds, std::optional<double> bounce_ms = {});
    void tap_key(unsigned key, double at_seconds, double duration_seconds,
                 std::optional<double> bounce_ms = {});
    void press_button(Button button, double at_seconds, std::optional<double> bounce_ms = {});
    void release_button(Button button, double at_seconds, std::optional<double> bounce_ms = {});
    void tap_button(Button button, double at_seconds, double duration_seconds,
                    std::optional<double> bounce_ms = {});

    // Actions not yet settled (a tap counts as two).
    size_t pending() const;
    // Actions looked at by the sweeps over the pending ones so far: the schedule's cost, which
    // grows with what is pending at each action added or done.
    uint64_t actions_swept() const { return swept_; }
    // Drops every pending action; keys and buttons stay as they are.
    void clear();
    // Converts the pending actions' times into cycles again; to be called after MCLK changes.
    // (An action found early after a rise of MCLK puts itself off without it.)
    void retime();

    // For a snapshot: every action with its progress, each event under its own name (the
    // scheduler's part re-arms them), and the bounce generator.
    void save_state(StateWriter &out) const;
    void load_state(StateReader &in);

  private:
    struct Input {
        bool is_key;
        unsigned index; // key code, or the Button
        bool operator==(const Input &) const = default;
    };
    struct Action {
        Action(InputSchedule &schedule, uint64_t serial, Input input, bool press);
        uint64_t serial; // names its event
        Input input;
        bool press;
        std::vector<double> times; // seconds: the first contact, then each toggle
        size_t next = 0;           // index into times of the next change
        bool done = false;
        Event event;
    };

    void add(Input input, bool press, double at_seconds, std::optional<double> bounce_ms);
    void fire(Action &action, bool from_event);
    void apply(const Input &input, bool pressed);
    void end_chatter(const Action &starting);
    void reap(const Action *keep);
    double bounce_gap_seconds();
    static void check_time(double seconds, const char *what);
    static void check_key(unsigned key);
    double resolve_bounce(std::optional<double> bounce_ms) const;

    Scheduler &scheduler_;
    Clock &clock_;
    Keypad &keypad_;
    Pushbuttons &buttons_;
    std::list<Action> actions_; // stable addresses: the scheduler keeps pointers to the events
    double bounce_ms_ = 0;
    uint64_t rng_ = kDefaultSeed;
    uint64_t serial_ = 0; // of the next action
    unsigned firing_ = 0; // device calls under way: no action is dropped meanwhile
    mutable uint64_t swept_ = 0;
};

} // namespace vorn
