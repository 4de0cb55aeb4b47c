/*
 * Packs a run's own state into two tagged sections, hands them to the board to be stored with its
 * own, and unpacks them in the same order on a load. Loading has two stages: read_run parses and
 * checks everything into a SavedRun, and resume_run then applies it to the runner and the session.
 * RunSnapshots drives the timed saves: before_slice is called between slices, saves what is due
 * and returns the next due time, and at_end makes a last such pass before the closing save. The
 * periodic saves also prune their directory, recognising their files by the exact shape of the
 * name.
 */
#include "tools/vorn/snapshots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "board/state/snapshot.h"
#include "board/state/state_stream.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/scenario/scenario_runner.h"

namespace vorn {

namespace {

constexpr const char *kEveryPrefix = "at-";
constexpr const char *kEverySuffix = ".vorn";

// Whether `name` is one every_snapshot_name gives, followed by `suffix`: "at-000012.500.vorn"
// and nothing else, so that no file of the user's own in the directory is touched.
bool is_every_name(std::string_view name, std::string_view suffix) {
    const std::string_view prefix = kEveryPrefix;
    constexpr std::string_view kDigits = "0123456789";
    // The length test comes first so that the unsigned subtraction below cannot wrap.
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    const std::string_view time =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // The size is checked before the indexing: six digits, a point at index 6, three digits.
    return time.size() == 10 && time[6] == '.' &&
           time.substr(0, 6).find_first_not_of(kDigits) == std::string_view::npos &&
           time.substr(7).find_first_not_of(kDigits) == std::string_view::npos;
}

// The SCEN section is written even without a runner, its boolean telling read_run whether a place
// follows. Sections and fields must keep the order read_run takes them in.
std::vector<uint8_t> run_state(Session &session, const ScenarioRunner *runner) {
    StateWriter out;
    out.begin("SESS");
    session.save_state(out);
    out.end();
    out.begin("SCEN");
    out.boolean(runner != nullptr);
    if (runner)
        runner->save_state(out);
    out.end();
    return out.take();
}

} // namespace

// Zero padding to ten characters makes name order time order below a million seconds: 12.5 gives
// "at-000012.500.vorn". is_every_name accepts just this shape, so the two must change together.
std::string every_snapshot_name(double seconds) {
    char name[48];
    std::snprintf(name, sizeof name, "%s%010.3f%s", kEveryPrefix, seconds, kEverySuffix);
    return name;
}

void save_run(const std::string &path, Session &session, const ScenarioRunner *runner) {
    session.board().save_snapshot(path, run_state(session, runner));
}

SavedRun read_run(const std::string &path, Session &session, const Scenario *scenario) {
    SavedRun saved;
    saved.path = path;
    session.board().load_snapshot(path, [&](const std::vector<uint8_t> &state) {
        try {
            StateReader in(state);
            in.begin("SESS");
            saved.session = Session::read_place(in);
            in.end();
            in.begin("SCEN");
            if (in.boolean())
                saved.scenario = ScenarioRunner::read_place(in);
            in.end();
            // Skipped when either side has no scenario; a runner given later to resume_run can
            // still refuse the place there.
            if (saved.scenario && scenario)
                ScenarioRunner::check_place(*saved.scenario, *scenario);
        } catch (const StateError &e) {
            throw SnapshotError(path + ": " + e.what());
        } catch (const SnapshotError &) {
            // Passed on as it is; the handler below would otherwise label it as a codec input
            // error.
            throw;
        } catch (const std::exception &e) { // the codec's input file
            throw SnapshotError(path + ": its codec input: " + e.what());
        }
    });
    return saved;
}

void resume_run(const SavedRun &saved, Session &session, ScenarioRunner *runner,
                const std::string &capture_path,
                const std::function<void(const std::string &)> &warn) {
    // The runner goes first because it can refuse the place, and a refusal must come before the
    // session's input and capture are touched.
    if (runner) {
        try {
            if (saved.scenario)
                runner->resume(*saved.scenario);
            else
                runner->start_here();
        } catch (const StateError &e) {
            throw SnapshotError(saved.path + ": " + e.what());
        }
    }
    session.resume(saved.session, capture_path, warn);
}

void load_run(const std::string &path, Session &session, ScenarioRunner *runner,
              const std::string &capture_path,
              const std::function<void(const std::string &)> &warn) {
    const SavedRun saved = read_run(path, session, runner ? &runner->scenario() : nullptr);
    resume_run(saved, session, runner, capture_path, warn);
}

RunSnapshots::RunSnapshots(const SnapshotOptions &options, Session &session,
                           const ScenarioRunner *runner)
    : options_(options), session_(session), runner_(runner) {
    // Stable, so snapshots asked for at the same time are taken in the order given.
    std::stable_sort(options_.save.begin(), options_.save.end(),
                     [](const TimedSnapshot &a, const TimedSnapshot &b) { return a.at < b.at; });
    const double now = session.board().seconds();
    // A run loaded from a snapshot has its earlier times behind it.
    while (next_ < options_.save.size() && options_.save[next_].at < now - kReached)
        ++next_;
    if (options_.every > 0) {
        // The first multiple of the interval after now: every 5 s at 12.5 gives floor(2.5) + 1 =
        // 3, so 15. At power-up it gives 5, not 0.
        next_every_ = (std::floor(now / options_.every + kReached) + 1) * options_.every;
        std::filesystem::create_directories(options_.every_dir);
    }
}

double RunSnapshots::before_slice() {
    const double now = session_.board().seconds();
    // One slice may pass several times; each gets its own file, all holding the state as of now.
    while (next_ < options_.save.size() && now >= options_.save[next_].at - kReached) {
        const std::string path = options_.save[next_++].file;
        save_run(path, session_, runner_);
        written_.push_back(path);
    }
    if (options_.every > 0 && now >= next_every_ - kReached) {
        save_every();
        // Counted from now, not from the time just served, so a slice that passes several
        // multiples yields one snapshot. kReached keeps a time a hair short of a multiple from
        // being scheduled again.
        next_every_ = (std::floor(now / options_.every + kReached) + 1) * options_.every;
    }
    double next = next_ < options_.save.size() ? options_.save[next_].at : RunLoop::kForever;
    if (options_.every > 0)
        next = std::min(next, next_every_);
    return next;
}

void RunSnapshots::save_every() {
    namespace fs = std::filesystem;
    const fs::path dir(options_.every_dir);
    // A run killed while it saved left its temporary file; the keep rule never sees those.
    if (!swept_) {
        swept_ = true;
        const std::string partial = std::string(kEverySuffix) + kPartialSuffix;
        for (const fs::directory_entry &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && is_every_name(entry.path().filename().string(), partial))
                fs::remove(entry.path());
    }
    // Saved before the pruning, so a save that throws costs no older snapshot.
    save_run((dir / every_snapshot_name(session_.board().seconds())).string(), session_, runner_);
    std::vector<fs::path> kept;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir))
        if (is_every_name(entry.path().filename().string(), kEverySuffix))
            kept.push_back(entry.path());
    std::sort(kept.begin(), kept.end());
    // Adding on the left avoids an unsigned wrap when there are fewer files than are kept. With 12
    // files, indexes 0 and 1 go, the two earliest times.
    for (size_t i = 0; i + kKeptSnapshots < kept.size(); ++i)
        fs::remove(kept[i]);
}

void RunSnapshots::at_end() {
    before_slice(); // one at the very end of the run's time
    if (options_.save_at_end.empty())
        return;
    const std::string &path = options_.save_at_end;
    save_run(path, session_, runner_);
    written_.push_back(path);
}

} // namespace vorn
