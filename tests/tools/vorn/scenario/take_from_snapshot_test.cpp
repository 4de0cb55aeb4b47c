// A take recorded in a session that went on from a snapshot names the snapshot and the board
// options it ran with, so that `vorn run --headless --scenario TAKE` replays it from there:
// the same sound, byte for byte. The session is played as the window plays one (each press
// applied between two slices, at the cycle the board is on, and told to the recorder then).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/session_options.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/run_options.h"
#include "tools/vorn/scenario/session_recorder.h"
#include "tools/vorn/snapshots.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

TEST(TakeFromSnapshotTest, ReplaysFromItsSnapshotToTheSameSound) {
    const testing::TestDirectory scratch("vorn-take-from-snapshot");
    const fs::path dir = scratch.path();
    const std::string snapshot = (dir / "song.vorn").string();
    RunOptions options;
    options.session = testing::built_session(dir.string());
    options.session.unaligned = "warn"; // an option the snapshot's board was configured with
    options.snapshots.load = snapshot;
    {
        // Past the start-up, the start screen (key 1) and the instructions (key 3): a
        // replay from power-up would be on the start screen still.
        Session first(options.session);
        FrontFace &board = first.board();
        first.start_capture(first.output_path("first.wav"));
        ASSERT_EQ(board.run_for(1.6), RunResult::Completed);
        board.tap(BoardControl::of_key(1), 1.7, 0.1);
        board.tap(BoardControl::of_key(3), 2.1, 0.1);
        ASSERT_EQ(board.run_for(0.8), RunResult::Completed);
        save_run(snapshot, first, nullptr);
        first.stop_capture();
    }

    const std::string take = (dir / "take.toml").string();
    uint64_t end_cycle = 0;
    {
        Session session(options.session);
        const SavedRun saved = read_run(snapshot, session, nullptr);
        resume_run(saved, session, nullptr, session.output_path("window.wav"), {});
        SessionRecorder recorder(session.board(), take, SessionRecorder::board_table(options));
        FrontFace &board = session.board();
        const double start = board.seconds();
        RunLoop loop(board);
        loop.slice = kWindowSlice;
        loop.end = start + 1.0;
        // Keys C and D, each held a tenth of a second: the kick and the clap armed.
        const struct {
            double after;
            unsigned key;
            bool down;
        } script[] = {{0.1, 12, true}, {0.2, 12, false}, {0.3, 13, true}, {0.38, 13, false}};
        size_t next = 0;
        loop.before_slice = [&] {
            while (next < std::size(script) && board.seconds() >= start + script[next].after) {
                const ScenarioInput input{ScenarioInput::Kind::Key, script[next].key};
                const BoardControl control = BoardControl::of_key(script[next].key);
                if (script[next].down) {
                    board.press(control, board.seconds());
                    recorder.press(input);
                } else {
                    board.release(control, board.seconds());
                    recorder.release(input);
                }
                ++next;
            }
            return RunLoop::kForever;
        };
        ASSERT_EQ(loop.run(), RunLoop::End::Reached);
        ASSERT_EQ(next, std::size(script));
        end_cycle = board.cycle();
        recorder.finish();
        session.stop_capture();
    }

    const Scenario played = load_scenario(take);
    EXPECT_EQ(played.board.load_state, fs::absolute(snapshot).string());
    EXPECT_EQ(played.board.unaligned, "warn");
    // Replayed by the command as a user does, from another directory, naming nothing else.
    const testing::CommandResult replay =
        testing::run_in("/", "'" VORN_CLI "' run --headless -q --scenario '" + take + "' --out '" +
                                 dir.string() + "' --wav replay.wav");
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.err, "");
    const std::string window_wav = testing::file_text(dir / "window.wav");
    ASSERT_GT(window_wav.size(), 44u + 15625u * 4) << "the snapshot's 2.4 s and the take's 1 s";
    EXPECT_TRUE(window_wav == testing::file_text(dir / "replay.wav"))
        << "the window's capture has " << window_wav.size() << " bytes, the replay's "
        << testing::file_text(dir / "replay.wav").size() << "; the take ends at cycle "
        << end_cycle;
}

} // namespace
} // namespace vorn
