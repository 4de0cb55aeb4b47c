// A snapshot file: the whole board, and what the front end that ran it keeps of its own run,
// so that a new board on the same image goes on from that moment exactly.
//
// The file: "VORNSNAP", the format's version (the state's layout), the hash of the image file,
// the board's configuration, the emulated time, then the state compressed as one zstd frame
// (with its checksum). A file of an unknown format version, another image or configuration is
// refused before anything is loaded; a damaged one is refused with what is wrong, in one line,
// and so is one whose emulated time is not the one its state's clock and cycle count give.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/core/user_file.h"
#include "board/state/state_stream.h"

namespace vorn {

class Board;

class SnapshotError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The format written; a file of any format from kOldestSnapshotVersion on still loads.
constexpr uint32_t kSnapshotVersion = kStateFormat;
constexpr uint32_t kOldestSnapshotVersion = kOldestStateFormat;

// The largest snapshot file: the header and the largest state, compressed at its worst.
extern const FileLimit kSnapshotFile;

// What a snapshot file says of itself, read without loading it.
struct SnapshotHeader {
    uint32_t version = 0;
    uint64_t image_hash = 0;
    std::string configuration;
    double seconds = 0;
};

// FNV-1a over the image file's bytes.
uint64_t image_hash(const std::string &image_path);
// The options a board's state depends on, as text.
std::string board_configuration(const Board &board);

// The front end's look at the run state of a snapshot being loaded: whatever it throws
// refuses the load.
using RunStateCheck = std::function<void(const std::vector<uint8_t> &run_state)>;

// The file's bytes for the board now, with `run_state` (the front end's own, opaque here).
std::vector<uint8_t> snapshot_bytes(Board &board, const std::vector<uint8_t> &run_state);
// Loads the bytes into `board` and returns the run state, once `accept` (if any) has taken
// it. `name` is the file's, for messages. Throws SnapshotError: "NAME: what is wrong", or
// what `accept` threw, the board left as it was.
std::vector<uint8_t> load_snapshot_bytes(Board &board, const std::vector<uint8_t> &bytes,
                                         const std::string &name, const RunStateCheck &accept = {});

// What a snapshot's temporary file adds to its name.
constexpr const char *kPartialSuffix = ".partial";

// The same through a file. Saving writes a temporary file beside it (PATH.partial) and renames
// it, so that a snapshot interrupted half-way never replaces a good one.
void save_snapshot(const std::string &path, Board &board, const std::vector<uint8_t> &run_state);
std::vector<uint8_t> load_snapshot(const std::string &path, Board &board,
                                   const RunStateCheck &accept = {});

// For the fuzz target: the file of a board's identity around any state bytes.
std::vector<uint8_t> wrap_snapshot(const Board &board, const std::vector<uint8_t> &state,
                                   double seconds);

} // namespace vorn
