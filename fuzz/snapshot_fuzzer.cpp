// Any bytes as a snapshot for `vorn run --load-state`. The first byte picks what the rest is:
// even, the whole file; odd, the board's state without its memories, which are put back in
// (those of the board at power-up) and the whole framed as a file of this image, at the time
// its clock gives, so that the parts behind the header and the compression are reached, and
// an input stays small. Either the board loads and runs on, or SnapshotError says what is
// wrong in one line naming the file.
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "board/core/clock.h"
#include "board/state/snapshot.h"
#include "board/state/state_stream.h"
#include "support/fuzz_input.h"

namespace {

constexpr const char *kTarget = "snapshot";
constexpr size_t kPartHead = 12; // tag and length

std::unique_ptr<vorn::Board> new_board() {
    return std::make_unique<vorn::Board>(vorn::BoardOptions{VORN_DEFAULT_ELF});
}

// The memories' part of a board at power-up, and where it goes: after the clock's and the
// CPU's parts.
const std::vector<uint8_t> &memories_part() {
    static const std::vector<uint8_t> part = [] {
        vorn::StateWriter state;
        new_board()->save_state(state);
        const std::vector<uint8_t> &all = state.data();
        size_t at = 0;
        for (;;) { // to the part tagged MEMS
            uint64_t length = 0;
            std::memcpy(&length, all.data() + at + 4, 8);
            if (std::memcmp(all.data() + at, "MEMS", 4) == 0)
                return std::vector<uint8_t>(all.begin() + long(at),
                                            all.begin() + long(at + kPartHead + length));
            at += kPartHead + length;
        }
    }();
    return part;
}

std::vector<uint8_t> with_memories(const uint8_t *state, size_t size) {
    size_t at = 0;
    for (int part = 0; part < 2 && at + kPartHead <= size; ++part) {
        uint64_t length = 0;
        std::memcpy(&length, state + at + 4, 8);
        if (length > size - at - kPartHead)
            break;
        at += kPartHead + size_t(length);
    }
    std::vector<uint8_t> out(state, state + at);
    out.insert(out.end(), memories_part().begin(), memories_part().end());
    out.insert(out.end(), state + at, state + size);
    return out;
}

// The time the state's own clock and cycle count give, which its header must say (0 when
// the parts cannot be read: the load refuses those anyway).
double seconds_of(const std::vector<uint8_t> &state) {
    vorn::Clock clock;
    uint64_t now = 0;
    for (size_t at = 0; at + kPartHead <= state.size();) {
        uint64_t length = 0;
        std::memcpy(&length, state.data() + at + 4, 8);
        if (length > state.size() - at - kPartHead)
            return 0;
        try {
            vorn::StateReader part(state.data() + at, size_t(kPartHead + length));
            if (std::memcmp(state.data() + at, "CLCK", 4) == 0) {
                part.begin("CLCK");
                clock.load_state(part);
            } else if (std::memcmp(state.data() + at, "SCHD", 4) == 0) {
                part.begin("SCHD");
                now = part.u64();
            }
        } catch (const vorn::StateError &) {
            return 0;
        }
        at += kPartHead + size_t(length);
    }
    return clock.seconds_at(now);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static vorn::fuzz::InputFile file("state.vorn");
    // Kept while inputs are refused (the load puts back what it had begun to change).
    static std::unique_ptr<vorn::Board> board;
    static bool touched = true;
    if (size == 0)
        return 0;
    if (touched) {
        board = new_board();
        touched = false;
    }
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) {
        const std::vector<uint8_t> state = with_memories(data + 1, size - 1);
        bytes = vorn::wrap_snapshot(*board, state, seconds_of(state));
    }
    const std::string &path = file.write(bytes.data(), bytes.size());
    try {
        vorn::load_snapshot(path, *board);
    } catch (const vorn::SnapshotError &e) {
        vorn::fuzz::expect_one_line(e.what(), kTarget);
        if (!std::string_view(e.what()).starts_with(path))
            vorn::fuzz::finding(kTarget,
                                std::string("a rejection not naming the file: ") + e.what());
        // A refused state was put back as it was: the same board serves the next input.
        return 0;
    } catch (const std::exception &e) {
        vorn::fuzz::finding(kTarget, std::string("not a SnapshotError: ") + e.what());
    }
    touched = true;
    // A state that loaded runs on: a fault of the board is fine, a crash is not.
    board->run_for(0.0005);
    return 0;
}
