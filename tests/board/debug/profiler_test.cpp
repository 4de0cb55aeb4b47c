// The profiler on the real image: the tick's handler among the costliest functions, every
// cycle of the run put down to a function or reported as outside them, and the handler's
// runs timed from entry to return.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "board/board.h"
#include "board/bring_up.h"
#include "board/debug/profiler.h"

namespace vorn {
namespace {

TEST(ProfilerTest, CyclesGoToFunctionsAndTheTickIsTimed) {
    Board board({VORN_ELF, false, false, false});
    bring_up::boot(board);
    Profiler profiler(board);
    const uint64_t start = board.now(), interrupts = board.interrupts_taken();
    // At the start screen the main flow waits for a key; the tick runs 16000 times a second.
    ASSERT_EQ(board.run_for(0.2), RunResult::Completed);
    const uint64_t elapsed = board.now() - start;
    const uint64_t ticks = board.interrupts_taken() - interrupts;
    ASSERT_GT(ticks, 3000u);

    // The firmware never enters idle mode: every cycle of the run is the CPU's.
    EXPECT_EQ(profiler.total_cycles(), elapsed);
    const auto functions = profiler.functions();
    uint64_t sum = profiler.unattributed_cycles();
    for (const auto &f : functions)
        sum += f.cycles;
    EXPECT_EQ(sum, profiler.total_cycles());
    ASSERT_FALSE(functions.empty());
    for (size_t i = 1; i < functions.size(); ++i)
        EXPECT_GE(functions[i - 1].cycles, functions[i].cycles);

    const auto isr = std::find_if(functions.begin(), functions.end(),
                                  [](const auto &f) { return f.name == "isr_timer0"; });
    ASSERT_NE(isr, functions.end());
    EXPECT_LT(isr - functions.begin(), 5);
    EXPECT_EQ(isr->calls, ticks);

    const auto tick = profiler.handler("isr_timer0");
    ASSERT_TRUE(tick);
    EXPECT_GE(tick->runs + 1, ticks); // the last one may still run at the end
    EXPECT_LE(tick->runs, ticks);
    EXPECT_GT(tick->mean_cycles(), 0);
    EXPECT_GE(double(tick->worst_cycles), tick->mean_cycles());
    EXPECT_NEAR(tick->mean_us(), tick->mean_cycles() / 64.0, 1e-9); // MCLK is 64 MHz
    // From entry to return the handler runs itself, the veneer and iis_putSample, which the
    // waiting main flow never calls: the two ways of counting agree.
    uint64_t in_handler = 0;
    for (const auto &f : functions)
        if (f.name == "isr_timer0" || f.name == "__iis_putSample_veneer" ||
            f.name == "iis_putSample")
            in_handler += f.cycles;
    EXPECT_NEAR(double(tick->total_cycles), double(in_handler), double(in_handler) * 0.002);

    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    profiler.report(out, 5);
    std::fclose(out);
    const std::string report(text, size);
    std::free(text);
    EXPECT_NE(report.find("isr_timer0"), std::string::npos) << report;
    EXPECT_NE(report.find("outside every function"), std::string::npos) << report;
    EXPECT_NE(report.find("worst"), std::string::npos) << report;
}

// Without a profiler the CPU is told nothing; the board keeps its hook free.
TEST(ProfilerTest, DetachesWhenGone) {
    Board board({VORN_ELF, false, false, false});
    {
        Profiler profiler(board);
        board.run_for(0.001);
        EXPECT_GT(profiler.total_cycles(), 0u);
    }
    EXPECT_FALSE(board.execution().interrupt_entries.heard());
    board.run_for(0.001); // nothing left pointing at the profiler
}

} // namespace
} // namespace vorn
