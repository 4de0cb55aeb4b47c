// The event queue alone: order of events, ties, moving and cancelling, lateness, and the
// deadline the CPU runs to.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board/core/scheduler.h"
#include "board/state/state_stream.h"

namespace vorn {
namespace {

// Events that note their name, the cycle they ran at and how late they were told they ran.
struct Fired {
    std::string name;
    uint64_t at, late;
    bool operator==(const Fired &) const = default;
};

class SchedulerTest : public ::testing::Test {
  protected:
    Event make(const std::string &name) {
        return Event(name, [this, name](uint64_t late) {
            runs.push_back({name, sched.now(), late});
        });
    }
    // Moves time to `cycle`, stopping at every event on the way as the CPU loop does.
    void run_to(uint64_t cycle) {
        while (sched.next_event() <= cycle) {
            sched.advance_to(sched.next_event());
            sched.run_due();
        }
        sched.advance_to(cycle);
    }

    Scheduler sched;
    std::vector<Fired> runs;
};

std::vector<std::string> names(const std::vector<Fired> &runs) {
    std::vector<std::string> out;
    for (const auto &r : runs)
        out.push_back(r.name);
    return out;
}

TEST_F(SchedulerTest, EventsRunInTimeOrderWhateverTheOrderTheyWereScheduledIn) {
    Event a = make("a"), b = make("b"), c = make("c");
    sched.schedule_at(c, 300);
    sched.schedule_at(a, 100);
    sched.schedule_at(b, 200);
    EXPECT_EQ(sched.next_event(), 100u);

    run_to(1000);
    const std::vector<Fired> expected{{"a", 100, 0}, {"b", 200, 0}, {"c", 300, 0}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(sched.next_event(), kNever);
    EXPECT_EQ(sched.now(), 1000u);
}

TEST_F(SchedulerTest, EventsDueAtTheSameCycleRunInTheOrderTheyWereScheduled) {
    Event a = make("a"), b = make("b"), c = make("c"), early = make("early");
    sched.schedule_at(b, 50);
    sched.schedule_at(a, 50);
    sched.schedule_at(early, 10);
    sched.schedule_at(c, 50);
    // Moving `b` to the same cycle again counts as scheduling it last.
    sched.schedule_at(b, 50);

    sched.advance_to(50);
    sched.run_due();
    EXPECT_EQ(names(runs), (std::vector<std::string>{"early", "a", "c", "b"}));
}

TEST_F(SchedulerTest, SchedulingInIsRelativeToNow) {
    Event a = make("a");
    sched.advance(400);
    sched.schedule_in(a, 25);
    EXPECT_TRUE(a.scheduled());
    EXPECT_EQ(a.when(), 425u);
    run_to(500);
    EXPECT_EQ(runs, (std::vector<Fired>{{"a", 425, 0}}));
    EXPECT_FALSE(a.scheduled());
}

TEST_F(SchedulerTest, ReschedulingMovesTheEventInsteadOfAddingASecondRun) {
    Event a = make("a"), b = make("b");
    sched.schedule_at(a, 100);
    sched.schedule_at(b, 200);
    sched.schedule_at(a, 300); // later than b now
    EXPECT_EQ(sched.next_event(), 200u);
    sched.schedule_at(b, 50); // and b earlier than before
    EXPECT_EQ(sched.next_event(), 50u);

    run_to(1000);
    EXPECT_EQ(runs, (std::vector<Fired>{{"b", 50, 0}, {"a", 300, 0}}));
}

TEST_F(SchedulerTest, CancelledEventsDoNotRunAndCancellingTwiceIsHarmless) {
    Event a = make("a"), b = make("b"), never = make("never");
    sched.schedule_at(a, 100);
    sched.schedule_at(b, 200);
    sched.cancel(a);
    sched.cancel(a);
    sched.cancel(never); // never scheduled
    EXPECT_FALSE(a.scheduled());
    EXPECT_EQ(sched.next_event(), 200u);

    run_to(1000);
    EXPECT_EQ(names(runs), (std::vector<std::string>{"b"}));
}

TEST_F(SchedulerTest, CallbacksAreToldHowLateTheyRun) {
    Event a = make("a"), b = make("b");
    sched.schedule_at(a, 100);
    sched.schedule_at(b, 130);
    // The CPU came back at 137: both events are due, each with its own lateness.
    sched.advance_to(137);
    sched.run_due();
    EXPECT_EQ(runs, (std::vector<Fired>{{"a", 137, 37}, {"b", 137, 7}}));
}

TEST_F(SchedulerTest, AnEventScheduledInThePastRunsAtTheNextDueRunWithItsLateness) {
    Event a = make("a");
    sched.advance_to(500);
    sched.schedule_at(a, 480);
    EXPECT_EQ(sched.next_event(), 480u);
    EXPECT_EQ(sched.deadline(), 480u); // the CPU must stop at once
    sched.run_due();
    EXPECT_EQ(runs, (std::vector<Fired>{{"a", 500, 20}}));
}

TEST_F(SchedulerTest, PeriodicEventKeepsItsPhaseWhenRunLate) {
    constexpr uint64_t kPeriod = 100;
    std::vector<Fired> ticks;
    Event tick("tick", [&](uint64_t late) {
        ticks.push_back({"tick", sched.now() - late, late});
        sched.schedule_at(tick, sched.now() - late + kPeriod);
    });
    sched.schedule_at(tick, kPeriod);

    // One late visit at 250 owes the ticks of 100 and 200; the next stays at 300.
    sched.advance_to(250);
    sched.run_due();
    EXPECT_EQ(ticks, (std::vector<Fired>{{"tick", 100, 150}, {"tick", 200, 50}}));
    EXPECT_EQ(tick.when(), 300u);
}

TEST_F(SchedulerTest, AnEventScheduledByACallbackForNowRunsInTheSameTurn) {
    Event second = make("second");
    Event first("first", [&](uint64_t) {
        runs.push_back({"first", sched.now(), 0});
        sched.schedule_in(second, 0);
    });
    sched.schedule_at(first, 10);
    sched.advance_to(10);
    sched.run_due();
    EXPECT_EQ(names(runs), (std::vector<std::string>{"first", "second"}));
}

TEST_F(SchedulerTest, DeadlineIsTheEarlierOfTheNextEventAndTheLimit) {
    Event a = make("a"), b = make("b");
    EXPECT_EQ(sched.deadline(), kNever);

    sched.set_limit(1000);
    EXPECT_EQ(sched.deadline(), 1000u); // no event
    sched.schedule_at(a, 2000);
    EXPECT_EQ(sched.deadline(), 1000u); // event after the limit
    sched.schedule_at(b, 400);
    EXPECT_EQ(sched.deadline(), 400u); // event before the limit
    sched.cancel(b);
    EXPECT_EQ(sched.deadline(), 1000u);
    sched.schedule_at(b, 400);
    sched.advance_to(400);
    sched.run_due();
    EXPECT_EQ(sched.deadline(), 1000u); // b has run
    sched.set_limit(kNever);
    EXPECT_EQ(sched.deadline(), 2000u);
    sched.schedule_at(a, 2500);
    EXPECT_EQ(sched.deadline(), 2500u); // a moved
}

TEST_F(SchedulerTest, PokeMakesTheDeadlineNow) {
    Event a = make("a");
    sched.schedule_at(a, 900);
    sched.advance_to(300);
    sched.poke();
    EXPECT_EQ(sched.deadline(), 300u);
    // The next look at the queue restores the real deadline.
    sched.run_due();
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(sched.deadline(), 900u);
}

TEST_F(SchedulerTest, AdvancingToThePastDoesNotMoveTimeBack) {
    sched.advance_to(700);
    sched.advance_to(600);
    EXPECT_EQ(sched.now(), 700u);
    sched.advance(5);
    EXPECT_EQ(sched.now(), 705u);
}

// A snapshot of the queue names each pending event; loaded into another scheduler whose
// owners enrolled the same names, the same events run at the same times, ties in the same
// order, and the time is the saved one.
TEST(SchedulerStateTest, ASavedQueueIsReArmedByNameWithItsTiesInOrder) {
    struct Owner {
        Scheduler sched;
        std::vector<std::string> ran;
        Event a{sched, "a",
                [this](uint64_t) { ran.push_back("a@" + std::to_string(sched.now())); }};
        Event b{sched, "b",
                [this](uint64_t) { ran.push_back("b@" + std::to_string(sched.now())); }};
        Event c{sched, "c",
                [this](uint64_t) { ran.push_back("c@" + std::to_string(sched.now())); }};
        void run_to(uint64_t cycle) {
            while (sched.next_event() <= cycle) {
                sched.advance_to(sched.next_event());
                sched.run_due();
            }
            sched.advance_to(cycle);
        }
    };
    Owner saved, loaded;
    saved.sched.advance_to(100);
    saved.sched.schedule_at(saved.c, 500); // scheduled first: runs first of the tie
    saved.sched.schedule_at(saved.a, 500);
    saved.sched.schedule_at(saved.b, 300);
    loaded.sched.schedule_at(loaded.b, 50); // a pending event the load replaces
    StateWriter out;
    saved.sched.save_state(out);
    StateReader in(out.data());
    loaded.sched.load_state(in);

    EXPECT_EQ(loaded.sched.now(), 100u);
    loaded.run_to(1000);
    saved.run_to(1000);
    EXPECT_EQ(loaded.ran, (std::vector<std::string>{"b@300", "c@500", "a@500"}));
    EXPECT_EQ(loaded.ran, saved.ran);
}

TEST(SchedulerStateTest, EventsMustHaveNamesOfTheirOwnAndALoadKnowsThemAll) {
    Scheduler sched;
    Event tick(sched, "tick", [](uint64_t) {});
    EXPECT_THROW(Event(sched, "tick", [](uint64_t) {}), std::logic_error);

    Scheduler other;
    Event stray(other, "stray", [](uint64_t) {});
    other.schedule_at(stray, 10);
    StateWriter out;
    other.save_state(out);
    StateReader in(out.data());
    try {
        sched.load_state(in);
        ADD_FAILURE() << "a queue naming an event this board lacks was loaded";
    } catch (const StateError &e) {
        EXPECT_NE(std::string(e.what()).find("no event named \"stray\""), std::string::npos)
            << e.what();
    }
    sched.schedule_at(tick, 40);
    EXPECT_EQ(sched.next_event(), 40u) << "a refused load leaves the queue as it was";
}

} // namespace
} // namespace vorn
