/*
 * Sorts reported changes by time and passes them to the VCD writer while the window is open and
 * the trace is running. set_at queues a change and drains those old enough to be final; apply then
 * moves the window on, updates the stored value and writes it if dumping. Pausing travels the same
 * queue, so it takes effect in order with the line changes around it.
 */
#include "board/trace/trace_recorder.h"

#include <cmath>

namespace vorn {

TraceRecorder::TraceRecorder(const std::string &path, const Scheduler &scheduler,
                             const Clock &clock, TraceWindow window)
    : writer_(path), scheduler_(scheduler), clock_(clock), window_(window) {}

unsigned TraceRecorder::declare(const std::string &scope, const std::string &name, Kind kind,
                                uint32_t initial) {
    // Both vectors are indexed by the number the writer returns, so they must grow together with
    // its declarations.
    values_.push_back(kind == Kind::Event ? 0 : initial);
    events_.push_back(kind == Kind::Event);
    return writer_.declare(scope, name, kind);
}

void TraceRecorder::set_at(uint64_t cycle, unsigned var, uint32_t value) {
    if (ended_)
        return;
    const uint64_t now = scheduler_.now();
    // The margin only grows. If at cycle 1000 a change arrives for 940, it becomes 60, and
    // draining then stops 60 cycles behind now in case another comes as late.
    if (cycle < now && now - cycle > reach_back_)
        reach_back_ = now - cycle;
    const Change change{cycle, order_++, var, value};
    if (in_order_.empty() || in_order_.back().cycle <= cycle)
        in_order_.push_back(change);
    else
        out_of_order_.push(change);
    drain(now > reach_back_ ? now - reach_back_ : 0);
}

void TraceRecorder::set_running(bool running) {
    set_at(scheduler_.now(), kRunning, running);
}

void TraceRecorder::drain(uint64_t up_to) {
    Change change;
    while (take(up_to, change))
        apply(change);
}

// The earliest waiting change, if due by `up_to`.
bool TraceRecorder::take(uint64_t up_to, Change &change) {
    // The order number breaks ties between the two queues as well as within the heap.
    const bool from_heap =
        !out_of_order_.empty() && (in_order_.empty() || in_order_.front() > out_of_order_.top());
    if (from_heap) {
        if (out_of_order_.top().cycle > up_to)
            return false;
        change = out_of_order_.top();
        out_of_order_.pop();
        return true;
    }
    if (in_order_.empty() || in_order_.front().cycle > up_to)
        return false;
    change = in_order_.front();
    in_order_.pop_front();
    return true;
}

uint64_t TraceRecorder::ns(double seconds) const {
    return uint64_t(std::llround(seconds * 1e9));
}

void TraceRecorder::apply(const Change &change) {
    const double seconds = clock_.seconds_at(change.cycle);
    // The window moves first, so a dump at its opening shows the values before this change.
    reach(seconds);
    if (ended_)
        return;
    if (change.var == kRunning) {
        running_ = change.value;
        update(seconds);
        return;
    }
    if (events_[change.var]) {
        if (dumping_)
            writer_.change(ns(seconds), change.var, 1);
        return;
    }
    if (values_[change.var] == change.value)
        return;
    // Stored even when nothing is dumped, so that a later dump_all starts from current values.
    values_[change.var] = change.value;
    if (dumping_)
        writer_.change(ns(seconds), change.var, change.value);
}

// The window's edges passed on the way to `seconds`.
void TraceRecorder::reach(double seconds) {
    if (!opened_ && seconds >= window_.from) {
        opened_ = true;
        // Stamped with the window's edge, not with the later change that revealed it.
        update(window_.from);
    }
    if (!ended_ && seconds >= window_.to) {
        ended_ = true;
        dumping_ = false;
    }
}

void TraceRecorder::update(double seconds) {
    const bool dump = running_ && opened_ && !ended_;
    if (dump == dumping_)
        return;
    dumping_ = dump;
    if (dump)
        writer_.dump_all(ns(seconds), values_, !dumped_);
    else
        writer_.pause(ns(seconds));
    dumped_ = true;
}

void TraceRecorder::flush() {
    if (closed_)
        return;
    const uint64_t now = scheduler_.now();
    drain(now > reach_back_ ? now - reach_back_ : 0);
    writer_.sync();
}

void TraceRecorder::finish() {
    if (closed_)
        return;
    // Set before the writing, so a second call does nothing even if this one throws.
    closed_ = true;
    const uint64_t now = scheduler_.now();
    // No margin is kept, as nothing more is accepted; bits framed beyond now stay unwritten.
    drain(now);
    const double end = clock_.seconds_at(now);
    // Covers a window edge passed since the last change.
    reach(end);
    ended_ = true;
    writer_.close(ns(std::min(end, window_.to)));
}

} // namespace vorn
