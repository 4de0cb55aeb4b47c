// The snapshot file around the board's state: a board loaded from another's snapshot holds the
// same state, byte for byte; a state refused part-way (here cut after its memories) leaves the
// board it was loaded into as it was.
#include <gtest/gtest.h>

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

} // namespace
} // namespace vorn
