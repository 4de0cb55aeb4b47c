// The benchmarks' baseline is the engine at its fastest: after its first calls it translates
// nothing more, however many ticks it runs (an `until` address would cost a translation a call).
#include <gtest/gtest.h>

#include "bench/bare_engine.h"

namespace vorn::testing {
namespace {

TEST(BareEngine, RunsTheTickWithoutTranslatingItAgain) {
    bench::BareEngine bare(VORN_ELF, {0, 2, 9, 12});
    for (int i = 0; i < 100; ++i)
        bare.run_tick();
    const uint64_t warm = bare.translations();
    EXPECT_GT(warm, 0u); // the handler was translated, so the count does count
    // New paths through the handler (a sample ending, a track's turn) are translated as they
    // come: a few in thousands of calls.
    constexpr uint64_t kCalls = 5000;
    for (uint64_t i = 0; i < kCalls; ++i)
        bare.run_tick();
    EXPECT_LT(bare.translations() - warm, kCalls / 100);
}

} // namespace
} // namespace vorn::testing
