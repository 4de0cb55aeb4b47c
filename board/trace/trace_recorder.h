// The board's lines into a VCD file, in emulated time. Groups declare their variables, then
// report changes in cycles: now, later (bits a model has already framed), or slightly
// earlier (an event that ran late). Changes wait in a queue until no earlier one can come,
// then go to the file in time order; what falls outside the window (from..to seconds) or
// while the trace is paused only moves the values on.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <queue>
#include <string>
#include <vector>

#include "board/core/clock.h"
#include "board/core/scheduler.h"
#include "board/trace/vcd_writer.h"

namespace vorn {

struct TraceWindow {
    double from = 0;                                     // seconds from power-up
    double to = std::numeric_limits<double>::infinity(); // exclusive
};

class TraceRecorder {
  public:
    using Kind = VcdWriter::Kind;
    TraceRecorder(const std::string &path, const Scheduler &scheduler, const Clock &clock,
                  TraceWindow window);

    // Before the first change; the scope is the group's name.
    unsigned declare(const std::string &scope, const std::string &name, Kind kind,
                     uint32_t initial);

    // A value from `cycle` on (an event: fired then, with any value).
    void set_at(uint64_t cycle, unsigned var, uint32_t value);
    void set(unsigned var, uint32_t value) { set_at(scheduler_.now(), var, value); }
    uint64_t now() const { return scheduler_.now(); }

    // Before any change: the dump waits for set_running(true).
    void start_paused() { running_ = false; }
    // Pauses and resumes the dump from now on (a scenario's steps).
    void set_running(bool running);
    // What is due by now handed to the file, which then holds the dump so far.
    void flush();
    // Why the file could not be written ("" while it can).
    const std::string &failure() const { return writer_.failure(); }
    // Writes what is due by now and closes the file (std::runtime_error if it cannot).
    void finish();

  private:
    struct Change {
        uint64_t cycle;
        uint64_t order;
        unsigned var;
        uint32_t value;
        bool operator>(const Change &o) const {
            return cycle != o.cycle ? cycle > o.cycle : order > o.order;
        }
    };
    static constexpr unsigned kRunning = ~0u; // a change of the pause, not of a variable

    void drain(uint64_t up_to);
    bool take(uint64_t up_to, Change &change);
    void apply(const Change &change);
    void reach(double seconds);
    void update(double seconds);
    uint64_t ns(double seconds) const;

    VcdWriter writer_;
    const Scheduler &scheduler_;
    const Clock &clock_;
    TraceWindow window_;
    std::vector<uint32_t> values_;
    std::vector<bool> events_;
    // Waiting changes: most come in time order (a model frames its bits in order) and are
    // appended; the others (a line changing now while a frame's bits are queued ahead) go
    // to a heap. Taken out by time, ties in the order reported.
    std::deque<Change> in_order_;
    std::priority_queue<Change, std::vector<Change>, std::greater<Change>> out_of_order_;
    uint64_t order_ = 0;
    uint64_t reach_back_ = 0; // the latest a change has come, in cycles before now
    bool running_ = true, opened_ = false, ended_ = false, dumping_ = false, dumped_ = false;
    bool closed_ = false;
};

} // namespace vorn
