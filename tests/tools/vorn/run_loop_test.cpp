// The run loop's figures for the summary a run ends with: only what the board ran, each slice
// once however its time jumped (a snapshot loaded, going back), in the host time it ran (the
// time held for a debugger left out).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/files.h"
#include "support/session_options.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/snapshots.h"

namespace vorn {
namespace {

TEST(RunLoopTest, CountsTheTimeTheBoardRanAndNotTheTimeItWasHeld) {
    const testing::TestDirectory dir("vorn-run-loop");
    Session session(testing::built_session(dir.path().string()));
    FrontFace &board = session.board();
    const std::string snapshot = (dir.path() / "back.vorn").string();
    RunLoop loop(board);
    loop.end = 0.3;
    bool saved = false, went_back = false, held = false;
    double held_seconds = 0;
    loop.before_slice = [&] {
        const double now = board.seconds();
        if (!saved && now >= 0.1 - kReached) {
            save_run(snapshot, session, nullptr);
            saved = true;
        } else if (saved && !went_back && now >= 0.2 - kReached) {
            load_run(snapshot, session, nullptr, "", {}); // back to 0.1 s: 0.1 s run twice
            loop.restart_pacing();
            went_back = true;
        } else if (went_back && !held) {
            // Standing still as a debugger holds the CPU, for as long as it took.
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            loop.hold_pacing(held_seconds);
            held = true;
        }
        return went_back ? RunLoop::kForever : (saved ? 0.2 : 0.1);
    };
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(loop.run(), RunLoop::End::Reached);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(went_back && held);
    EXPECT_NEAR(board.seconds(), 0.3, 1e-3);
    EXPECT_NEAR(loop.emulated_seconds(), 0.4, 1e-3) << "0 to 0.2 s, then 0.1 to 0.3 s";
    EXPECT_TRUE(loop.jumped());
    EXPECT_LE(loop.host_seconds(), elapsed - held_seconds + 1e-6);
    EXPECT_GE(loop.host_seconds(), 0.0);
}

} // namespace
} // namespace vorn
