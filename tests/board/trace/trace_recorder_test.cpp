// The recorder's file: changes reported out of order come out in time order, a value that
// does not change is not written again, the window and the pauses crop the dump, and a path
// that cannot be created is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "board/core/clock.h"
#include "board/core/scheduler.h"
#include "board/trace/trace_recorder.h"
#include "support/files.h"
#include "support/vcd_trace.h"

namespace vorn {
namespace {

using testing::parse_vcd;
using testing::VcdTrace;
using testing::VcdValue;

// At the crystal's 8 MHz a cycle is 125 ns.
constexpr uint64_t kNsPerCycle = 125;

// Drives a TraceRecorder from a hand-moved scheduler and compares the file it leaves with expected
// changes, in nanoseconds. The recorder takes the time of a plain `set` from the fixture's
// scheduler, so a test calls `at` first and `set` after it. `finish` closes the dump at the
// current cycle, and only then does `read` parse the file back. The clock stays at its reset rate
// throughout, which makes every cycle 125 ns.
class TraceRecorderTest : public ::testing::Test {
  protected:
    TraceRecorderTest() : dir("vorn-trace-recorder") {}
    std::string path() const { return (dir.path() / "t.vcd").string(); }
    void at(uint64_t cycle) { scheduler.advance_to(cycle); }
    VcdTrace read() const { return parse_vcd(testing::file_text(path())); }
    // A TraceWindow is given in seconds: cycle 150 is 18750 ns, so 1.875e-5.
    static double seconds(uint64_t cycle) { return double(cycle * kNsPerCycle) * 1e-9; }

    testing::TestDirectory dir;
    Scheduler scheduler;
    Clock clock;
};

TEST_F(TraceRecorderTest, ChangesComeOutInTimeOrderAndRepeatsAreDropped) {
    {
        TraceRecorder r(path(), scheduler, clock, {});
        const unsigned a = r.declare("blk", "a", TraceRecorder::Kind::Wire, 0);
        const unsigned b = r.declare("blk", "b", TraceRecorder::Kind::Wire, 0);
        const unsigned n = r.declare("other", "level", TraceRecorder::Kind::Number, 3);
        const unsigned e = r.declare("other", "tick", TraceRecorder::Kind::Event, 0);
        at(100);
        r.set(a, 1);
        // Reported at cycle 100 for cycle 300. The plain `set` at 200 brings `a` to 0 first, so
        // this one repeats the value and leaves no entry at 37500 ns.
        r.set_at(300, a, 0); // framed ahead
        r.set(e, 1);
        at(200);
        // Time is already 200, yet this change has to land at 18750 ns, ahead of those made at
        // 200. The recorder therefore can't write a change out the moment it is reported.
        r.set_at(150, b, 1); // an event that ran 50 cycles late
        r.set(a, 0);
        r.set(n, 3); // no change
        r.set(n, 7);
        at(400);
        r.set_at(500, b, 0); // after the end: never written
        r.finish();
    }
    const VcdTrace t = read();
    EXPECT_EQ(t.timescale, "1ns");
    EXPECT_TRUE(t.ordered);
    EXPECT_EQ(t.type.at("blk.a"), "wire");
    EXPECT_EQ(t.type.at("other.level"), "real");
    EXPECT_EQ(t.type.at("other.tick"), "event");
    using V = std::vector<VcdValue>;
    EXPECT_EQ(t.values("blk.a"), (V{{0, "0"}, {100 * kNsPerCycle, "1"}, {200 * kNsPerCycle, "0"}}));
    EXPECT_EQ(t.values("blk.b"), (V{{0, "0"}, {150 * kNsPerCycle, "1"}}));
    EXPECT_EQ(t.values("other.level"), (V{{0, "3"}, {200 * kNsPerCycle, "7"}}));
    // An event has no level, so unlike the wires and the number it gets no entry at time 0, and
    // its value is empty.
    EXPECT_EQ(t.values("other.tick"), (V{{100 * kNsPerCycle, ""}}));
    // The dump ends where `finish` was called, 50000 ns, not at the last change, 25000 ns.
    EXPECT_EQ(t.last_ns, 400 * kNsPerCycle);
}

// Wire `a` toggles 1, 0, 1, 0 at cycles 100, 200, 300, 400; the run ends at 500.
TEST_F(TraceRecorderTest, TheWindowAndThePausesCropTheDump) {
    // The pause and `last_cycle` are in cycles, while `sections` and `a` are in nanoseconds.
    struct Case {
        const char *what;
        TraceWindow window;
        uint64_t pause_at, resume_at; // 0: none
        std::vector<testing::VcdSection> sections;
        std::vector<VcdValue> a;
        uint64_t last_cycle;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A dump that opens or resumes midway starts with the value the wire holds by then. The window
    // from 150 opens at 18750 ns with the 1 set at cycle 100. In the paused case the wire reads x
    // from 31250 ns, and the 1 set at cycle 300 appears only at 43750 ns, with $dumpon.
    const Case cases[] = {
        {"whole run",
         {0, inf},
         0,
         0,
         {{0, "$dumpvars"}},
         {{0, "0"}, {12500, "1"}, {25000, "0"}, {37500, "1"}, {50000, "0"}},
         500},
        {"from 150 to 350 cycles",
         {seconds(150), seconds(350)},
         0,
         0,
         {{18750, "$dumpvars"}},
         {{18750, "1"}, {25000, "0"}, {37500, "1"}},
         350},
        {"paused from 250 to 350 cycles",
         {0, inf},
         250,
         350,
         {{0, "$dumpvars"}, {31250, "$dumpoff"}, {43750, "$dumpon"}},
         {{0, "0"}, {12500, "1"}, {25000, "0"}, {31250, "x"}, {43750, "1"}, {50000, "0"}},
         500},
        {"window after the run", {seconds(600), inf}, 0, 0, {}, {}, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case counts from cycle 0 again. The previous recorder, which used this same
        // scheduler object, has gone out of scope by now.
        scheduler = Scheduler();
        {
            TraceRecorder r(path(), scheduler, clock, c.window);
            const unsigned a = r.declare("blk", "a", TraceRecorder::Kind::Wire, 0);
            for (uint64_t cycle = 100; cycle <= 400; cycle += 100) {
                // True for one turn only, the first toggle after the pause: for 250 that is cycle
                // 300, as 200 < 250 < 300. Both comparisons are strict, so a pause or resume must
                // fall between two toggles, not on one.
                if (c.pause_at && cycle > c.pause_at && cycle - 100 < c.pause_at) {
                    at(c.pause_at);
                    r.set_running(false);
                }
                if (c.resume_at && cycle > c.resume_at && cycle - 100 < c.resume_at) {
                    at(c.resume_at);
                    r.set_running(true);
                }
                at(cycle);
                r.set(a, (cycle / 100) & 1);
            }
            at(500);
            r.finish();
        }
        const VcdTrace t = read();
        EXPECT_TRUE(t.ordered);
        // Fatal on a mismatch, because the loop below indexes both lists by the expected size.
        ASSERT_EQ(t.sections.size(), c.sections.size());
        for (size_t i = 0; i < c.sections.size(); ++i) {
            EXPECT_EQ(t.sections[i].ns, c.sections[i].ns) << i;
            EXPECT_EQ(t.sections[i].keyword, c.sections[i].keyword) << i;
        }
        EXPECT_EQ(t.values("blk.a"), c.a);
        EXPECT_EQ(t.last_ns, c.last_cycle * kNsPerCycle);
    }
}

TEST_F(TraceRecorderTest, APathThatCannotBeCreatedIsRefusedInOneLine) {
    // The parent directory is never made, so opening the file fails and the constructor itself has
    // to throw.
    const std::string bad = (dir.path() / "no-such-directory" / "t.vcd").string();
    try {
        TraceRecorder r(bad, scheduler, clock, {});
        FAIL() << "opened " << bad;
    } catch (const std::runtime_error &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(bad), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

} // namespace
} // namespace vorn
