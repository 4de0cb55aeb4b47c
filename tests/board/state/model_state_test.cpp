// Models through their declared state: a timer saved mid-tick goes on in a new model to the
// same zero events, a bound on idle skipping set by a read survives the snapshot, the chip's
// reset brings every field it does not keep back to its power-on value, and the fingerprint of
// a declaration refuses a state saved with another list of fields (format 2 has none).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/chip/bdma.h"
#include "board/chip/iic.h"
#include "board/chip/clock_power.h"
#include "board/chip/iis.h"
#include "board/chip/interrupt_controller.h"
#include "board/chip/io_ports.h"
#include "board/chip/lcd_controller.h"
#include "board/chip/timers.h"
#include "board/chip/uart.h"
#include "board/chip/rtc.h"
#include "board/chip/watchdog.h"
#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "board/devices/segment_display.h"
#include "board/devices/uda1341.h"
#include "board/state/state_fields.h"

namespace vorn {
namespace {

// Moves time on to `cycle`, running each event when it falls due.
void state_run_to(Scheduler &sched, uint64_t cycle) {
    while (sched.next_event() <= cycle) {
        sched.advance_to(sched.next_event());
        sched.run_due();
    }
    sched.advance_to(cycle);
}

// Timers on their own scheduler, with the cycles of their zero events.
struct StateTimerBench {
    StateTimerBench() {
        for (Line &zero : timers.zero)
            zero.listen([this](bool) { zeros.push_back(sched.now()); });
    }
    std::vector<uint8_t> snapshot() const {
        StateWriter out;
        timers.save_state(out);
        sched.save_state(out);
        return out.take();
    }
    // As a board loads: the models, then the scheduler's queue.
    void restore(const std::vector<uint8_t> &bytes) {
        StateReader in(bytes);
        timers.load_state(in);
        sched.load_state(in);
        ASSERT_TRUE(in.done());
    }

    Scheduler sched;
    GuestLog log;
    Timers timers{sched, log};
    std::vector<uint64_t> zeros;
};

constexpr uint32_t kStateTimer0Start = 1u << 0, kStateTimer0Manual = 1u << 1,
                   kStateTimer0Reload = 1u << 3;

// Timer 0 at a tick of 20 cycles (prescaler 9, /2), TCNTB0 5, auto-reload, started at 1000:
// the first zero 5 ticks on, then one every 6 ticks. The state is cut 2 ticks and 7 cycles
// after the start: the counter at 3, 7 cycles into its tick.
TEST(ModelStateTest, ATimerSavedMidTickReachesZeroOnTheSameCycles) {
    struct Case {
        const char *name;
        bool gated_at_cut;       // the clock gate off at the cut, on again at `resume`
        uint64_t resume;         // where the restored timer's clock comes back
        uint64_t zeros[3], last; // worked out by hand from the tick, the count and the phase
    };
    const Case cases[] = {
        {"running", false, 0, {1100, 1220, 1340}, 1400},
        // 3 ticks left, 7 cycles of the first already gone: 1500 - 7 + 60.
        {"gated", true, 1500, {1553, 1673, 1793}, 1800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StateTimerBench before;
        before.timers.write(Timers::TCFG0, 9, 4);
        state_run_to(before.sched, 1000);
        before.timers.write(Timers::TCNTB0, 5, 4);
        before.timers.write(Timers::TCON, kStateTimer0Manual | kStateTimer0Reload, 4);
        before.timers.write(Timers::TCON, kStateTimer0Start | kStateTimer0Reload, 4);
        state_run_to(before.sched, 1047);
        if (c.gated_at_cut)
            before.timers.set_clock_enabled(false);

        StateTimerBench after;
        after.restore(before.snapshot());
        if (c.gated_at_cut) {
            state_run_to(after.sched, c.resume);
            after.timers.set_clock_enabled(true);
        }
        state_run_to(after.sched, c.last);
        EXPECT_EQ(after.zeros, (std::vector<uint64_t>(std::begin(c.zeros), std::end(c.zeros))));
    }
}

TEST(ModelStateTest, TheIdleBoundOfACounterReadSurvivesTheSnapshot) {
    StateTimerBench before;
    before.timers.write(Timers::TCFG0, 9, 4); // tick 20
    before.timers.write(Timers::TCNTB0, 50, 4);
    before.timers.write(Timers::TCON, kStateTimer0Manual, 4);
    before.timers.write(Timers::TCON, kStateTimer0Start, 4);
    state_run_to(before.sched, 47);
    before.timers.read(Timers::TCNTO0, 4); // the count changes at the next tick, 60
    ASSERT_EQ(before.sched.idle_horizon_past_limit(), 60u);

    StateTimerBench after;
    after.restore(before.snapshot());
    EXPECT_EQ(after.sched.next_event(), 1000u); // 50 ticks of 20
    EXPECT_EQ(after.sched.idle_horizon_past_limit(), 60u);
}

// The reset check. Each model is worked (every register it lets be written, three times over,
// with time between), reset, then compared field by field with a model new at the same cycle.
struct StateResetBench {
    Scheduler sched;
    Clock clock;
    GuestLog log;
};

struct StateModel {
    std::function<StateListing()> listing;
    std::function<void()> reset;
    std::function<void(StateResetBench &)> work;
};

// A register bank: every register not read-only written with each pattern, then read, then
// what `then` adds.
template <typename Bank>
StateModel state_bank(std::unique_ptr<Bank> bank, std::function<void(Bank &)> then = {}) {
    std::shared_ptr<Bank> b(std::move(bank));
    return {[b] { return b->state_listing(); }, [b] { b->reset(); },
            [b, then](StateResetBench &bench) {
                // Time between the rounds, none after the last: its events still pending.
                for (const uint32_t pattern : {0xFFFFFFFFu, 0x5A5AA5A5u, 0x00000001u}) {
                    state_run_to(bench.sched, bench.sched.now() + 5000);
                    for (const Register &r : b->registers())
                        if (!r.is_read_only())
                            b->write(r.offset(), pattern, 4);
                    for (const Register &r : b->registers())
                        b->read(r.offset(), 4);
                }
                if (then)
                    then(*b);
            }};
}

using StateModelMaker = std::function<StateModel(StateResetBench &)>;

struct StateModelRow {
    const char *name;
    StateModelMaker make;
};

DmaBus state_dma_bus() {
    return {[](uint32_t, unsigned) { return 0u; }, [](uint32_t, uint32_t, unsigned) {}};
}

const StateModelRow kStateModels[] = {
    {"timers",
     [](StateResetBench &b) {
         // The patterns leave every timer stopped: one started again, its zero pending.
         return state_bank<Timers>(std::make_unique<Timers>(b.sched, b.log), [](Timers &t) {
             t.write(Timers::TCNTB0, 100, 4);
             t.write(Timers::TCON, kStateTimer0Manual, 4);
             t.write(Timers::TCON, kStateTimer0Start, 4);
         });
     }},
    {"UART",
     [](StateResetBench &b) {
         return state_bank(std::make_unique<Uart>("UART0", b.sched, b.log));
     }},
    {"IIS", [](StateResetBench &b) { return state_bank(std::make_unique<Iis>(b.sched, b.log)); }},
    {"IIC", [](StateResetBench &b) { return state_bank(std::make_unique<Iic>(b.sched, b.log)); }},
    {"clock and power",
     [](StateResetBench &b) {
         return state_bank(std::make_unique<ClockPower>(b.clock, b.sched, b.log));
     }},
    {"interrupt controller",
     [](StateResetBench &b) { return state_bank(std::make_unique<InterruptController>(b.log)); }},
    {"LCD controller",
     [](StateResetBench &b) {
         return state_bank(std::make_unique<LcdController>(b.sched, b.log));
     }},
    {"BDMA",
     [](StateResetBench &b) {
         return state_bank(std::make_unique<Bdma>(state_dma_bus(), b.sched, b.log));
     }},
    {"watchdog",
     [](StateResetBench &b) { return state_bank(std::make_unique<Watchdog>(b.sched, b.log)); }},
    {"RTC",
     [](StateResetBench &b) {
         return state_bank(std::make_unique<Rtc>(b.sched, b.clock, b.log, RtcTime{}));
     }},
    {"I/O ports",
     [](StateResetBench &b) { return state_bank(std::make_unique<IoPorts>(b.sched, b.log)); }},
    {"8-segment latch",
     [](StateResetBench &b) {
         auto d = std::make_shared<SegmentDisplay>(b.sched, b.log);
         return StateModel{[d] { return list_fields([&](StateFields &s) { d->state(s); }); },
                           [d] { d->reset(); },
                           [d](StateResetBench &bench) {
                               d->write(0, 0x24, 1);
                               state_run_to(bench.sched, bench.sched.now() + 100);
                               d->write(0, 0x99, 1);
                           }};
     }},
    {"codec",
     [](StateResetBench &b) {
         auto d = std::make_shared<Uda1341>(b.sched, b.clock, b.log);
         return StateModel{[d] { return list_fields([&](StateFields &s) { d->state(s); }); },
                           [d] { d->reset(); },
                           [d](StateResetBench &bench) {
                               // An L3 address byte begun: mode low, clock pulses with data.
                               d->set_l3_pins(false, true, true);
                               for (int bit = 0; bit < 5; ++bit) {
                                   state_run_to(bench.sched, bench.sched.now() + 200);
                                   d->set_l3_pins(false, false, bit & 1);
                                   state_run_to(bench.sched, bench.sched.now() + 200);
                                   d->set_l3_pins(false, true, bit & 1);
                               }
                           }};
     }},
};

// The fields that differ between two listings of one model, the kept ones left out.
std::vector<std::string> state_fields_apart(const StateListing &a, const StateListing &b) {
    std::vector<std::string> apart;
    if (a.size() != b.size())
        return {"the number of fields"};
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name ||
            (a[i].over == OverReset::Restored && a[i].bytes != b[i].bytes))
            apart.push_back(a[i].name);
    return apart;
}

TEST(ModelStateTest, ResetBringsEveryFieldItDoesNotKeepBackToItsPowerOnValue) {
    for (const StateModelRow &row : kStateModels) {
        SCOPED_TRACE(row.name);
        StateResetBench worked_bench;
        const StateModel worked = row.make(worked_bench);
        const StateListing power_on_here = worked.listing();
        worked.work(worked_bench);
        // Else the check below would hold of a model the work never moved.
        EXPECT_FALSE(state_fields_apart(worked.listing(), power_on_here).empty());
        worked.reset();

        StateResetBench fresh_bench;
        fresh_bench.sched.advance_to(worked_bench.sched.now());
        const StateModel fresh = row.make(fresh_bench);
        EXPECT_EQ(state_fields_apart(worked.listing(), fresh.listing()),
                  std::vector<std::string>{});
    }
}

// A model of its own with a list that a test changes.
struct StateTestModel {
    uint32_t a = 0;
    uint64_t b = 0;
    bool extra = false; // in the other declaration only
    bool with_extra = false;
    void state(StateFields &s) {
        s.field("a", a);
        s.field("b", b);
        if (with_extra)
            s.field("extra", extra);
    }
};

TEST(ModelStateTest, AStateOfAnotherDeclarationIsRefusedAndFormat2ReadsWithoutTheFingerprint) {
    StateTestModel saved;
    saved.a = 0x12345678;
    saved.b = 0x1122334455667788ull;
    StateWriter out;
    save_state_of(out, saved);
    // The fingerprint, then the fields as their widths write them.
    ASSERT_EQ(out.data().size(), 8u + 4u + 8u);

    StateTestModel same;
    StateReader in(out.data());
    load_state_of(in, "test model", same);
    EXPECT_EQ(same.a, saved.a);
    EXPECT_EQ(same.b, saved.b);

    StateTestModel other;
    other.with_extra = true;
    StateReader again(out.data());
    try {
        load_state_of(again, "test model", other);
        ADD_FAILURE() << "a state of another list of fields was loaded";
    } catch (const StateError &e) {
        EXPECT_EQ(std::string(e.what()), "test model: saved with another list of fields");
    }

    const std::vector<uint8_t> format2(out.data().begin() + 8, out.data().end());
    StateTestModel old;
    StateReader old_in(format2);
    old_in.set_format(kOldestStateFormat);
    load_state_of(old_in, "test model", old);
    EXPECT_TRUE(old_in.done());
    EXPECT_EQ(old.a, saved.a);
    EXPECT_EQ(old.b, saved.b);
}

// The same model once a field came with format 4: `extra` is listed since then, and absent
// from an older state it takes `absent`.
struct StateTestModelSince {
    uint32_t a = 0;
    uint64_t b = 0;
    bool extra = false;
    bool absent = true;
    void state(StateFields &s) {
        s.field("a", a);
        s.field("b", b);
        s.since(
            kModelledBlocksStateFormat, [&] { s.field("extra", extra); }, [&] { extra = absent; });
    }
};

TEST(ModelStateTest, AFieldSinceFormat4IsReadFromItsFormatOnAndAbsentFromAnOlderOne) {
    // A format 3 state: the fingerprint of the declaration without the field, then its fields.
    StateTestModel before;
    before.a = 7;
    before.b = 9;
    StateWriter old_out;
    save_state_of(old_out, before);
    const std::vector<uint8_t> format2(old_out.data().begin() + 8, old_out.data().end());

    StateTestModelSince since;
    since.extra = false;
    StateWriter new_out;
    save_state_of(new_out, since);
    // Format 4 has the field, and a fingerprint of its own.
    EXPECT_EQ(new_out.data().size(), old_out.data().size() + 1);
    EXPECT_FALSE(
        std::equal(old_out.data().begin(), old_out.data().begin() + 8, new_out.data().begin()));

    struct Case {
        uint32_t format;
        const std::vector<uint8_t> &bytes;
    };
    for (const Case c :
         {Case{kFingerprintedStateFormat, old_out.data()}, Case{kOldestStateFormat, format2}}) {
        SCOPED_TRACE(c.format);
        StateTestModelSince loaded;
        loaded.extra = false; // as a board that ran: the absent value is set, not left
        StateReader in(c.bytes);
        in.set_format(c.format);
        load_state_of(in, "test model", loaded);
        EXPECT_TRUE(in.done());
        EXPECT_EQ(loaded.a, 7u);
        EXPECT_EQ(loaded.b, 9u);
        EXPECT_TRUE(loaded.extra);
    }

    // This format's state of it round-trips; read as format 3 it is another declaration.
    since.extra = true;
    since.a = 1;
    StateWriter out;
    save_state_of(out, since);
    StateTestModelSince back;
    back.absent = false;
    StateReader in(out.data());
    load_state_of(in, "test model", back);
    EXPECT_TRUE(in.done());
    EXPECT_TRUE(back.extra);
    EXPECT_EQ(back.a, 1u);
    StateReader as_old(out.data());
    as_old.set_format(kFingerprintedStateFormat);
    EXPECT_THROW(load_state_of(as_old, "test model", back), StateError);
}

TEST(ModelStateTest, ABoardBlockSavedInFormat2LoadsToTheSameState) {
    GuestLog log;
    Scheduler sched;
    Timers saved(sched, log);
    saved.write(Timers::TCFG0, 0x0307, 4);
    saved.write(Timers::TCNTB0, 1234, 4);
    saved.write(Timers::TCON, kStateTimer0Manual, 4);
    StateWriter out;
    saved.save_state(out);
    const std::vector<uint8_t> format2(out.data().begin() + 8, out.data().end());

    Scheduler other_sched;
    Timers loaded(other_sched, log);
    StateReader in(format2);
    in.set_format(kOldestStateFormat);
    loaded.load_state(in);
    EXPECT_TRUE(in.done());
    StateWriter again;
    loaded.save_state(again);
    EXPECT_TRUE(again.data() == out.data());
}

} // namespace
} // namespace vorn
