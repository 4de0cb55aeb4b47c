/*
 * Queues events by absolute cycle, runs those that have come due, and saves and reloads the queue
 * by event name. Each change to the queue ends by refreshing deadline_, which the CPU loop reads.
 * The queue holds bare pointers: an enrolled event withdraws itself when destroyed, so the
 * scheduler must outlive it, while an unenrolled one must be cancelled first.
 */
#include "board/core/scheduler.h"

#include <algorithm>
#include <stdexcept>

#include "board/state/state_stream.h"

namespace vorn {

Event::Event(Scheduler &scheduler, std::string name, Callback callback)
    : Event(std::move(name), std::move(callback)) {
    // The delegated constructor has finished, so a throw here for a duplicate name runs ~Event;
    // enrolled_ is still null, and the name's first holder stays enrolled.
    scheduler.enroll(*this);
}

Event::~Event() {
    if (enrolled_)
        enrolled_->withdraw(*this);
}

void Scheduler::enroll(Event &event) {
    if (!enrolled_.emplace(event.name_, &event).second)
        throw std::logic_error("two events named " + event.name_);
    event.enrolled_ = this;
}

void Scheduler::withdraw(Event &event) {
    cancel(event);
    enrolled_.erase(event.name_);
    event.enrolled_ = nullptr;
}

void Scheduler::save_state(StateWriter &out) const {
    out.u64(now_);
    out.u64(idle_horizon_);
    out.u32(uint32_t(queue_.size()));
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) { // in the order they run
        const Event *event = *it;
        if (!event->enrolled_)
            throw std::logic_error("event " + event->name_ + " has no name a snapshot can keep");
        out.text(event->name_);
        out.u64(event->when_);
    }
}

void Scheduler::load_state(StateReader &in) {
    const uint64_t now = in.u64(), horizon = in.u64();
    std::vector<std::pair<Event *, uint64_t>> queue(in.count(12));
    uint64_t previous = 0;
    // Names and time order are checked before the live queue is touched.
    for (auto &[event, when] : queue) {
        const std::string name = in.text();
        const auto it = enrolled_.find(name);
        if (it == enrolled_.end())
            throw StateError("scheduler: no event named \"" + name + "\" on this board");
        event = it->second;
        when = in.u64();
        if (when < previous)
            throw StateError("scheduler: events out of time order");
        previous = when;
    }
    // Iterates over a copy because cancel erases from queue_.
    for (Event *event : std::vector<Event *>(queue_))
        cancel(*event);
    now_ = now;
    idle_horizon_ = horizon;
    for (const auto &[event, when] : queue) {
        if (event->scheduled_)
            throw StateError("scheduler: event " + event->name_ + " pending twice");
        // Adding in saved order keeps ties in the order they would have run.
        schedule_at(*event, when);
    }
    update_deadline();
}

void Scheduler::schedule_at(Event &event, uint64_t when) {
    if (event.scheduled_)
        cancel(event);
    event.when_ = when;
    event.scheduled_ = true;
    // Before every event due at the same time, which are nearer the end: ties run in
    // scheduling order.
    auto at = std::partition_point(queue_.begin(), queue_.end(),
                                   [when](const Event *e) { return e->when_ > when; });
    // With 30, 20, 10 queued, a new 20 goes in before the old 20, which still runs first.
    queue_.insert(at, &event);
    update_deadline();
}

void Scheduler::cancel(Event &event) {
    if (!event.scheduled_)
        return;
    // Looked for from the end, where the events due soon are: those rescheduled most.
    const auto it = std::find(queue_.rbegin(), queue_.rend(), &event);
    // A reverse iterator's base is one element further on, hence the step before converting.
    queue_.erase(std::next(it).base());
    event.scheduled_ = false;
    update_deadline();
}

void Scheduler::run_due() {
    while (!queue_.empty() && queue_.back()->when_ <= now_) {
        Event *event = queue_.back();
        queue_.pop_back();
        // Cleared before the callback so that it can reschedule its own event. Due at 1000 and run
        // at 1007, it is told 7; a period of 100 then needs schedule_in(93) to land on 1100.
        event->scheduled_ = false;
        event->callback_(now_ - event->when_);
    }
    // Popping alone leaves deadline_ at the time of an event already run.
    update_deadline();
}

void Scheduler::update_deadline() {
    deadline_ = std::min(next_event(), limit_);
}

} // namespace vorn
