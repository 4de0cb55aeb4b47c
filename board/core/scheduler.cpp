#include "board/core/scheduler.h"

#include <algorithm>

namespace vorn {

void Scheduler::schedule_at(Event &event, uint64_t when) {
    if (event.scheduled_)
        cancel(event);
    event.when_ = when;
    event.scheduled_ = true;
    // After every event due at the same time: ties run in scheduling order.
    auto at = std::upper_bound(queue_.begin(), queue_.end(), when,
                               [](uint64_t t, const Event *e) { return t < e->when_; });
    queue_.insert(at, &event);
    update_deadline();
}

void Scheduler::cancel(Event &event) {
    if (!event.scheduled_)
        return;
    queue_.erase(std::find(queue_.begin(), queue_.end(), &event));
    event.scheduled_ = false;
    update_deadline();
}

void Scheduler::run_due() {
    while (!queue_.empty() && queue_.front()->when_ <= now_) {
        Event *event = queue_.front();
        queue_.erase(queue_.begin());
        event->scheduled_ = false;
        event->callback_(now_ - event->when_);
    }
    update_deadline();
}

void Scheduler::update_deadline() {
    deadline_ = std::min(next_event(), limit_);
}

} // namespace vorn
