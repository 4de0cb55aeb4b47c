// The snapshot file around the board's state: a board loaded from another's snapshot holds the
// same state, byte for byte; a state refused part-way (here cut after its memories) leaves the
// board it was loaded into as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/state/snapshot.h"
#include "board/state/state_stream.h"

namespace vorn {
namespace {

std::vector<uint8_t> state_of(Board &board) {
    StateWriter out;
    board.save_state(out);
    return out.take();
}

// The parts of a state up to and including the one tagged `last`.
std::vector<uint8_t> cut_after(const std::vector<uint8_t> &state, const char *last) {
    size_t at = 0;
    while (at + 12 <= state.size()) {
        uint64_t length = 0;
        for (int i = 0; i < 8; ++i)
            length |= uint64_t(state[at + 4 + i]) << (8 * i);
        const bool found =
            std::string(state.begin() + long(at), state.begin() + long(at) + 4) == last;
        at += 12 + size_t(length);
        if (found)
            break;
    }
    return {state.begin(), state.begin() + long(at)};
}

TEST(SnapshotTest, ALoadedBoardHoldsTheSameStateAndARefusedOneIsLeftAsItWas) {
    const BoardOptions options{VORN_ELF};
    Board source(options), target(options);
    source.run_for(0.3);
    target.run_for(0.1);
    const std::vector<uint8_t> file = snapshot_bytes(source, {1, 2, 3});

    const std::vector<uint8_t> before = state_of(target);
    const std::vector<uint8_t> cut =
        wrap_snapshot(source, cut_after(state_of(source), "MEMS"), source.seconds());
    try {
        load_snapshot_bytes(target, cut, "cut.vorn");
        ADD_FAILURE() << "a state cut after its memories was loaded";
    } catch (const SnapshotError &e) {
        EXPECT_EQ(std::string(e.what()).rfind("cut.vorn: corrupt snapshot: ", 0), 0u) << e.what();
    }
    EXPECT_TRUE(state_of(target) == before) << "the refused load changed the board";

    EXPECT_EQ(load_snapshot_bytes(target, file, "good.vorn"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(state_of(target) == state_of(source));
    EXPECT_EQ(target.seconds(), source.seconds());
}

// The state with the front end's part after it, as snapshot_bytes frames it.
std::vector<uint8_t> with_run_part(Board &board) {
    StateWriter out;
    board.save_state(out);
    out.begin("RUN ");
    out.blob({});
    out.end();
    return out.take();
}

TEST(SnapshotTest, AHeaderTimeThatIsNotItsClocksIsRefusedAndTheBoardLeftAsItWas) {
    const BoardOptions options{VORN_ELF};
    Board source(options), target(options);
    source.run_for(0.3);
    target.run_for(0.1);
    const std::vector<uint8_t> state = with_run_part(source);
    const double at = source.seconds();
    ASSERT_GT(at, 0.29);
    const std::vector<uint8_t> before = state_of(target);
    // A later time, an earlier one, the nearest other double, and none at all.
    const double wrong[] = {at + 0.5, at - 0.1, std::nextafter(at, 1e9), -1.0,
                            std::numeric_limits<double>::quiet_NaN()};
    for (const double seconds : wrong) {
        try {
            load_snapshot_bytes(target, wrap_snapshot(source, state, seconds), "time.vorn");
            ADD_FAILURE() << "a header saying " << seconds << " s was loaded (" << at << " s)";
        } catch (const SnapshotError &e) {
            EXPECT_EQ(std::string(e.what()).rfind("time.vorn: corrupt snapshot", 0), 0u)
                << e.what();
        }
        EXPECT_TRUE(state_of(target) == before) << "the refused load changed the board";
    }
    load_snapshot_bytes(target, wrap_snapshot(source, state, at), "time.vorn");
    EXPECT_EQ(target.seconds(), at);
}

} // namespace
} // namespace vorn
