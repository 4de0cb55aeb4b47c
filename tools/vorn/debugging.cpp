#include "tools/vorn/debugging.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "board/debug/board_debug_target.h"
#include "board/debug/gdb_stub.h"
#include "board/debug/profiler.h"
#include "tools/vorn/stop_signals.h"

namespace vorn {

namespace {

using Stop = DebugTarget::Stop;

// How often the stub's thread looks at the socket for a Ctrl-C while the CPU runs.
constexpr auto kInterruptPoll = std::chrono::milliseconds(2);
// How often a CPU halted for gdb looks for a stop signal.
constexpr auto kSignalPoll = std::chrono::milliseconds(50);
// After the run's end, how long gdb has to leave on its own once told the program exited.
constexpr auto kExitGrace = std::chrono::seconds(2);

// The stub's requests, handed from its thread to the main thread and answered there.
class Mailbox {
  public:
    using Job = std::function<void(BoardDebugTarget &)>;

    // Stub thread: runs the job on the main thread and waits for it; false once closed.
    bool call(Job job) {
        std::unique_lock lock(mutex_);
        if (closed_)
            return false;
        job_ = std::move(job);
        job_pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !job_pending_ || closed_; });
        return !job_pending_;
    }

    // Stub thread: lets the CPU run until the main thread reports a stop, passing on a
    // Ctrl-C (or the client going away) that `poll` sees meanwhile.
    Stop resume(const std::function<bool()> &poll) {
        std::unique_lock lock(mutex_);
        if (closed_)
            return Stop::Exited;
        resumed_.reset();
        resume_pending_ = true;
        interrupt_ = false;
        changed_.notify_all();
        while (!changed_.wait_for(lock, kInterruptPoll, [&] { return resumed_.has_value(); })) {
            lock.unlock();
            const bool stop = poll();
            lock.lock();
            if (stop)
                interrupt_ = true;
        }
        const Stop why = *resumed_;
        resumed_.reset();
        return why;
    }

    // Stub thread: a client has connected; false once the run is over.
    bool begin_session() {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        ++sessions_begun_;
        changed_.notify_all();
        return true;
    }

    void end_session(GdbStub::End end) {
        std::lock_guard lock(mutex_);
        ++sessions_ended_;
        last_end_ = end;
        changed_.notify_all();
    }

    // Main thread: serves jobs until gdb continues (true), session number `session` (from 1)
    // has ended or a stop signal comes (false): a halted CPU must not keep the run from
    // ending on one.
    bool serve(BoardDebugTarget &target, unsigned session) {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!changed_.wait_for(lock, kSignalPoll, [&] {
                return job_pending_ || resume_pending_ || sessions_ended_ >= session;
            }))
                if (stop_signal())
                    return false;
            if (job_pending_) {
                Job job = std::move(job_);
                lock.unlock();
                job(target);
                lock.lock();
                job_pending_ = false;
                changed_.notify_all();
                continue;
            }
            return resume_pending_;
        }
    }

    bool interrupt_requested() { return interrupt_.exchange(false); }

    void finish_resume(Stop why) {
        std::lock_guard lock(mutex_);
        resume_pending_ = false;
        resumed_ = why;
        changed_.notify_all();
    }

    unsigned sessions_begun() {
        std::lock_guard lock(mutex_);
        return sessions_begun_;
    }

    GdbStub::End last_end() {
        std::lock_guard lock(mutex_);
        return last_end_;
    }

    // Main thread, after the run: a continue in progress ends with the program's exit, and
    // every later request fails at once.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        if (resume_pending_) {
            resume_pending_ = false;
            resumed_ = Stop::Exited;
        }
        changed_.notify_all();
    }

    // Until no session is under way.
    bool wait_for_end(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return sessions_ended_ == sessions_begun_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Job job_;
    bool job_pending_ = false;
    bool resume_pending_ = false;
    std::optional<Stop> resumed_;
    unsigned sessions_begun_ = 0, sessions_ended_ = 0;
    GdbStub::End last_end_ = GdbStub::End::Disconnected;
    std::atomic<bool> interrupt_{false};
    bool closed_ = false;
};

// The target the stub sees on its thread: each call is a job for the main thread.
class MainThreadTarget : public DebugTarget {
  public:
    explicit MainThreadTarget(Mailbox &mailbox) : mailbox_(mailbox) {}

    uint32_t reg(unsigned n) override {
        uint32_t v = 0;
        mailbox_.call([&](BoardDebugTarget &t) { v = t.reg(n); });
        return v;
    }
    void set_reg(unsigned n, uint32_t v) override {
        mailbox_.call([&](BoardDebugTarget &t) { t.set_reg(n, v); });
    }
    bool read_memory(uint32_t addr, uint8_t *out, uint32_t size) override {
        bool ok = false;
        mailbox_.call([&](BoardDebugTarget &t) { ok = t.read_memory(addr, out, size); });
        return ok;
    }
    bool write_memory(uint32_t addr, const uint8_t *in, uint32_t size) override {
        bool ok = false;
        mailbox_.call([&](BoardDebugTarget &t) { ok = t.write_memory(addr, in, size); });
        return ok;
    }
    void set_breakpoint(uint32_t addr, bool on) override {
        mailbox_.call([&](BoardDebugTarget &t) { t.set_breakpoint(addr, on); });
    }
    Stop step() override {
        Stop why = Stop::Exited;
        mailbox_.call([&](BoardDebugTarget &t) { why = t.step(); });
        return why;
    }
    Stop resume(const std::function<bool()> &poll_interrupt) override {
        return mailbox_.resume(poll_interrupt);
    }
    std::optional<std::string> monitor(std::string_view command) override {
        std::optional<std::string> text;
        mailbox_.call([&](BoardDebugTarget &t) { text = t.monitor(command); });
        return text;
    }

  private:
    Mailbox &mailbox_;
};

} // namespace

// gdb over the run: the stub in its thread, serving one client after another, the board
// served on the main one.
class GdbSession {
  public:
    struct End {
        GdbStub::End how;
        double at; // emulated seconds
    };

    GdbSession(FrontFace &board, uint16_t port)
        : board_(board), target_(board.debug_target()), remote_(mailbox_), stub_(remote_, port) {}
    ~GdbSession() { finish(); }

    uint16_t port() const { return stub_.port(); }
    void start() {
        thread_ = std::thread([this] {
            while (stub_.wait_for_client(-1) && mailbox_.begin_session()) {
                const GdbStub::End end = stub_.serve();
                mailbox_.end_session(end);
                if (end == GdbStub::End::Killed)
                    break;
            }
        });
    }
    bool killed() const { return !ends_.empty() && ends_.back().how == GdbStub::End::Killed; }
    // How the sessions that ended before the run's end did, in order.
    const std::vector<End> &ends() const { return ends_; }

    // The run loop's slice: with no client, up to `seconds` of the firmware, until one
    // connects and the CPU is held for it; halted, the debugger's requests until it
    // continues; running, up to `seconds` of the firmware or until it stops.
    RunResult run_slice(RunLoop &loop, double seconds) {
        loop_ = &loop;
        if (!attached_ && (killed() || !take_next_client()))
            return killed() ? RunResult::Completed : board_.run_for(seconds);
        if (!running_ && !wait_for_continue())
            return stop_signal() ? RunResult::Completed : run_slice(loop, seconds);
        if (mailbox_.interrupt_requested()) {
            stopped(Stop::Interrupted);
            return RunResult::Completed;
        }
        const std::optional<Stop> why = target_->run_for(seconds);
        if (!why)
            return RunResult::Completed;
        stopped(*why);
        if (*why != Stop::Fault)
            return RunResult::Completed;
        // gdb may look at the faulted board; the CPU cannot run again, so every continue
        // stops at once. The run ends with the session.
        while (wait_for_continue())
            stopped(Stop::Fault);
        return RunResult::Faulted;
    }

    // After the run: gdb hears that the program exited and has a moment to leave.
    void finish() {
        if (!thread_.joinable())
            return;
        mailbox_.close();
        mailbox_.wait_for_end(kExitGrace);
        stub_.shutdown();
        thread_.join();
    }

  private:
    // A client connected since the last session ended: the CPU stops where it is for it.
    bool take_next_client() {
        const unsigned begun = mailbox_.sessions_begun();
        if (begun <= session_)
            return false;
        session_ = begun;
        attached_ = true;
        target_->halt();
        return true;
    }

    bool wait_for_continue() {
        const auto start = std::chrono::steady_clock::now();
        const bool resumed = mailbox_.serve(*target_, session_);
        if (loop_)
            loop_->hold_pacing(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (resumed) {
            running_ = true;
            return true;
        }
        running_ = false;
        if (stop_signal()) // the run loop ends the run; gdb hears of it in finish()
            return false;
        attached_ = false;
        ends_.push_back({mailbox_.last_end(), board_.seconds()});
        return false;
    }

    void stopped(Stop why) {
        running_ = false;
        mailbox_.finish_resume(why);
    }

    FrontFace &board_;
    std::unique_ptr<BoardDebugTarget> target_;
    Mailbox mailbox_;
    MainThreadTarget remote_;
    GdbStub stub_;
    std::thread thread_;
    RunLoop *loop_ = nullptr; // the loop whose slices these are, told how long the CPU is held
    bool running_ = false;
    // The CPU is held for session number `session_` (from 1; the first is waited for at
    // power-up) until it ends.
    bool attached_ = true;
    unsigned session_ = 1;
    std::vector<End> ends_;
};

Debugging::Debugging(Session &session, const RunOptions &options) : quiet_(options.quiet) {
    if (options.profile)
        profiler_ = session.board().profiler();
    if (options.gdb_port >= 0) {
        gdb_ = std::make_unique<GdbSession>(session.board(), uint16_t(options.gdb_port));
        // Printed even when quiet: with port 0 it is the only way to learn the port.
        std::printf("vorn: waiting for gdb on 127.0.0.1:%u\n", unsigned(gdb_->port()));
        std::fflush(stdout);
        gdb_->start();
    }
}

Debugging::~Debugging() = default;

void Debugging::attach(RunLoop &loop) {
    if (!gdb_)
        return;
    loop.run_slice = [this, &loop](double seconds) { return gdb_->run_slice(loop, seconds); };
    loop.stop_requested = [this, previous = loop.stop_requested] {
        return gdb_->killed() || (previous && previous());
    };
}

void Debugging::finish() {
    if (gdb_) {
        gdb_->finish();
        for (const GdbSession::End &end : gdb_->ends()) {
            if (quiet_)
                break;
            switch (end.how) {
            case GdbStub::End::Killed:
                std::printf("vorn: gdb killed the program at %.3f s; the run ends there\n", end.at);
                break;
            case GdbStub::End::Detached:
                std::printf("vorn: gdb detached at %.3f s; the run went on\n", end.at);
                break;
            case GdbStub::End::Disconnected:
                std::printf("vorn: gdb went away at %.3f s; the run went on\n", end.at);
                break;
            }
        }
        gdb_.reset();
    }
    if (profiler_) {
        std::fflush(stdout);
        profiler_->report(stdout);
        profiler_.reset();
    }
}

} // namespace vorn
