// The board's one event queue, in CPU cycles (MCLK periods).
//
// Every model schedules its own next event (a timer underflow, an IIS frame, a byte out of
// the UART). The CPU runs until the earliest deadline, the due events run, and the CPU goes
// on. Callbacks are told how late they run, so periodic events keep their phase.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace vorn {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

class Scheduler;
class StateReader;
class StateWriter;

class Event {
  public:
    using Callback = std::function<void(uint64_t cycles_late)>;
    Event(std::string name, Callback callback)
        : name_(std::move(name)), callback_(std::move(callback)) {}
    // Enrolled under its name, which then identifies it in a snapshot of the queue.
    Event(Scheduler &scheduler, std::string name, Callback callback);
    ~Event();
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    const std::string &name() const { return name_; }
    bool scheduled() const { return scheduled_; }
    uint64_t when() const { return when_; }

  private:
    friend class Scheduler;
    std::string name_;
    Callback callback_;
    uint64_t when_ = 0;
    bool scheduled_ = false;
    Scheduler *enrolled_ = nullptr;
};

class Scheduler {
  public:
    uint64_t now() const { return now_; }

    // Schedules (or moves) the event to an absolute cycle; a time in the past runs at once.
    void schedule_at(Event &event, uint64_t when);
    void schedule_in(Event &event, uint64_t cycles) { schedule_at(event, now_ + cycles); }
    void cancel(Event &event);

    // Earliest pending event, kNever if none.
    uint64_t next_event() const { return queue_.empty() ? kNever : queue_.back()->when_; }

    // Runs every event due at the current cycle, in time order (ties in scheduling order).
    void run_due();

    // Moves time forward without running anything; the CPU loop and idle skipping use this.
    void advance(uint64_t cycles) { now_ += cycles; }
    void advance_to(uint64_t when) {
        if (when > now_)
            now_ = when;
    }

    // The CPU stops at the first of the next event and the run limit. `deadline` is
    // read on every executed block, so it is a plain member kept up to date here.
    void set_limit(uint64_t limit) {
        limit_ = limit;
        update_deadline();
    }
    uint64_t limit() const { return limit_; }
    uint64_t deadline() const { return deadline_; }
    // Makes the CPU look at the board before its next block (an interrupt line changed).
    void poke() { deadline_ = now_; }
    void update_deadline();

    // A model whose register reads change with time alone (a counter read lazily, such as
    // TCNTO) calls this on every such read with the cycle at which the value read next
    // changes. A busy loop polling it is then skipped no further than that cycle.
    void hold_idle_until(uint64_t cycle) {
        if (cycle < idle_horizon_)
            idle_horizon_ = cycle;
    }
    // How far an idle loop could be skipped were it not for the run's limit.
    uint64_t idle_horizon_past_limit() const { return std::min(next_event(), idle_horizon_); }
    // The furthest an idle loop may be skipped now, and forgets the reads seen so far.
    uint64_t take_idle_horizon() {
        const uint64_t h = std::min(deadline_, idle_horizon_);
        idle_horizon_ = kNever;
        return h;
    }

    // Events known by name: each owner's kinds of event (a timer's zero, the IIS frame), which
    // a snapshot of the queue names and a load re-arms. Names are unique.
    void enroll(Event &event);
    void withdraw(Event &event);
    // Time and the queue, each pending event by name with its time, in queue order (ties
    // run in that order). A load needs every named event enrolled already.
    void save_state(StateWriter &out) const;
    void load_state(StateReader &in);

    // The CPU loop reads these on its hot path.
    uint64_t now_ = 0;
    uint64_t deadline_ = kNever;

  private:
    // Sorted by time, latest first: the next event is taken off the end, and one scheduled
    // soon (a frame, a timer's zero) moves only the few due before it, not the presses a
    // long scenario has queued for later.
    std::vector<Event *> queue_;
    std::map<std::string, Event *, std::less<>> enrolled_;
    uint64_t limit_ = kNever;
    uint64_t idle_horizon_ = kNever;
};

} // namespace vorn
