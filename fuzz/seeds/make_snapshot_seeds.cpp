// The snapshot target's seeds: snapshots of the firmware's board at power-up and a little
// later, each as a whole file (first byte 0) and as the state without its memories (first
// byte 1), which the target puts back.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/state/snapshot.h"
#include "board/state/state_stream.h"

namespace {

void write(const std::filesystem::path &path, uint8_t mode, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.put(char(mode));
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// The parts but the one tagged MEMS.
std::vector<uint8_t> without_memories(const std::vector<uint8_t> &state) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at + 12 <= state.size();) {
        uint64_t length = 0;
        std::memcpy(&length, state.data() + at + 4, 8);
        const size_t end = at + 12 + size_t(length);
        if (std::memcmp(state.data() + at, "MEMS", 4) != 0)
            out.insert(out.end(), state.begin() + long(at), state.begin() + long(end));
        at = end;
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_snapshot_seeds IMAGE DIR\n");
        return 2;
    }
    const std::filesystem::path dir(argv[2]);
    std::filesystem::create_directories(dir);
    vorn::Board board(vorn::BoardOptions{argv[1]});
    for (const double at : {0.0, 0.05}) {
        board.run_for(at - board.seconds());
        const std::string name = "at-" + std::to_string(int(at * 1000)) + "ms";
        write(dir / (name + ".vorn"), 0, vorn::snapshot_bytes(board, {}));
        vorn::StateWriter state;
        board.save_state(state);
        state.begin("RUN ");
        state.blob({});
        state.end();
        write(dir / (name + ".state"), 1, without_memories(state.data()));
    }
    return 0;
}
