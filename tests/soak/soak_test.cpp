// Ten minutes of a restless user on the sequencer, for a few seeds: nothing may go wrong at
// any point, and the run must have covered what the user set out to do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/session_options.h"
#include "tools/vorn/soak/soak_run.h"

namespace vorn::soak {
namespace {

class SoakTest : public ::testing::TestWithParam<uint64_t> {};

TEST_P(SoakTest, TenMinutesOfARestlessUser) {
    SoakOptions options;
    options.seed = GetParam();
    options.seconds = 600;
    if (const char *s = std::getenv("VORN_SOAK_SECONDS"))
        options.seconds = std::atof(s);
    options.session = testing::firmware_session();
    const SoakReport report = run_soak(options);
    std::printf("%s", format_report(report).c_str());
    write_figures(std::string(VORN_REPORT_DIR) + "/soak-" + std::to_string(options.seed) + ".txt",
                  figures(report));

    EXPECT_TRUE(report.passed()) << format_report(report);
    EXPECT_GE(report.emulated_seconds, options.seconds - 0.01);
    // The walk reached every part of the firmware it meant to.
    const UserIntents &i = report.intents;
    EXPECT_GT(i.recordings, 0u);
    EXPECT_GT(i.edits, 0u);
    EXPECT_GT(i.volumes, 0u);
    EXPECT_GT(i.pauses, 0u);
    EXPECT_GT(report.counts.recordings_heard, 0u);
    EXPECT_GT(report.counts.screens_checked, 0u);
    // The stacks were measured, and used.
    EXPECT_GT(report.counts.svc_stack_used, 0u);
    EXPECT_GT(report.counts.irq_stack_used, 0u);
    // The tick was checked for most of the run (it stops while recording and when paused).
    EXPECT_GT(double(report.counts.ticks_checked), 0.3 * 16000 * options.seconds);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SoakTest, ::testing::Values(1, 2, 3),
                         [](const auto &info) { return "seed" + std::to_string(info.param); });

} // namespace
} // namespace vorn::soak
