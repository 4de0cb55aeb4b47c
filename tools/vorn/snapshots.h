// A run's snapshots: the board and what the run keeps of its own (the codec's input, the
// capture's place, the scenario's place) in one file, written at the end, at given times,
// every few seconds into a directory (the last few kept), on a scenario's `save` step or a
// window's key; and the load a run goes on from. Times count from power-up, so a run loaded
// from a snapshot ends where the run it came from would have.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/vorn/scenario/scenario.h"
#include "tools/vorn/session.h"

namespace vorn {

class ScenarioRunner;

// Snapshots kept by --save-every in its directory: older ones are removed, and the
// temporary files of a run killed while it saved, when the run first saves there.
constexpr size_t kKeptSnapshots = 10;

struct TimedSnapshot {
    double at = 0; // emulated seconds from power-up
    std::string file;
};

struct SnapshotOptions {
    std::string load;                // --load-state FILE
    std::string save_at_end;         // --save-state FILE
    std::vector<TimedSnapshot> save; // --save-state T=FILE
    double every = 0;                // --save-every S DIR
    std::string every_dir;
};

// A snapshot read and checked against a run, its board's state loaded; the run's own parts
// wait here until resume_run applies them.
struct SavedRun {
    std::string path;
    SessionPlace session;
    std::optional<ScenarioPlace> scenario; // none: taken in a run without a scenario
};

// The run's snapshot file now. Throws std::exception with a one-line message.
void save_run(const std::string &path, Session &session, const ScenarioRunner *runner);
// Reads the snapshot at `path` for a run of `scenario` (nullptr: not known yet, checked
// when resumed) and loads its board's state into the session's board. Every check is done
// here, and no file but the snapshot and the codec's input is opened, so that a refused
// load leaves the files of earlier runs as they were. Throws SnapshotError: "FILE: what is
// wrong", the board left as it was.
SavedRun read_run(const std::string &path, Session &session, const Scenario *scenario);
// The run goes on from it: the runner, if any, from the saved place (refused first, with
// SnapshotError, if it is another scenario's), then the capture into `capture_path` (see
// Session::resume).
void resume_run(const SavedRun &saved, Session &session, ScenarioRunner *runner,
                const std::string &capture_path,
                const std::function<void(const std::string &)> &warn);
// Both, for a load in the middle of a run.
void load_run(const std::string &path, Session &session, ScenarioRunner *runner,
              const std::string &capture_path,
              const std::function<void(const std::string &)> &warn);

// The snapshots a run's options ask for, taken between slices.
class RunSnapshots {
  public:
    RunSnapshots(const SnapshotOptions &options, Session &session, const ScenarioRunner *runner);

    // Takes those due by now; returns the time of the next one (RunLoop::kForever: none).
    double before_slice();
    // --save-state FILE, once the run has ended.
    void at_end();
    // Whether a --save-state T=FILE is still to be taken; the time of the last one.
    bool pending() const { return next_ < options_.save.size(); }
    double last_time() const { return options_.save.empty() ? 0 : options_.save.back().at; }
    // What was written, in order.
    const std::vector<std::string> &written() const { return written_; }

  private:
    void save_every();

    SnapshotOptions options_;
    Session &session_;
    const ScenarioRunner *runner_;
    size_t next_ = 0;       // of options_.save, sorted by time
    double next_every_ = 0; // the next --save-every time
    bool swept_ = false;    // of the temporary files a killed run left in the directory
    std::vector<std::string> written_;
};

// The file name --save-every gives a snapshot at a time: sorting them by name sorts them by time.
std::string every_snapshot_name(double seconds);

} // namespace vorn
