// The lines a run ends with: one fact each, in words, with the figures of the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/vorn/run_summary.h"

namespace vorn {
namespace {

TEST(RunSummaryTest, SaysWhatRanAndHowFastInOneLineEach) {
    struct Case {
        double board, run, host;
        std::vector<std::string> said; // in this order, one line each
        bool jumped = false;
    };
    const Case cases[] = {
        {32.2,
         32.2,
         2.3,
         {"ran 32.2 s of emulated time from power-up", "that took 2.3 s",
          "14.0 times as fast as real time"}},
        {1.0, 1.0, 1.005, {"ran 1.0 s", "that took 1.0 s", "1.0 times as fast as real time"}},
        {6.0, 4.8, 9.6, {"ran 6.0 s", "its last 4.8 s took 9.6 s", "at 50% of real time"}},
        // Gone back to a snapshot on the way: 14 s run, the board ending at 7.0 s from power-up.
        {7.0,
         14.0,
         14.0,
         {"ran 7.0 s", "running 14.0 s in all, going back to snapshots, took 14.0 s",
          "1.0 times as fast as real time"},
         true},
    };
    for (const Case &c : cases) {
        const std::string text = run_summary(c.board, c.run, c.host, c.jumped);
        SCOPED_TRACE(text);
        size_t lines = 0;
        for (char ch : text)
            lines += ch == '\n';
        EXPECT_EQ(lines, 2u);
        size_t at = 0;
        for (const std::string &part : c.said) {
            const size_t found = text.find(part, at);
            ASSERT_NE(found, std::string::npos) << part;
            at = found;
        }
        EXPECT_EQ(text.find(" of it "), std::string::npos);
    }
}

} // namespace
} // namespace vorn
