/*
 * Turns a board's state into the bytes of a snapshot file and back. Saving writes a plain header
 * followed by the state as one zstd frame. Loading checks in order of cost: magic, version and
 * header, then identity against this board, then sizes, and only then does it decompress and touch
 * the board. Since loading overwrites the board in place, its present state is saved first and put
 * back if the new state or the caller's check is refused. Failures found here come out as
 * SnapshotError, while what the caller's check throws passes through unchanged.
 */
#include "board/state/snapshot.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "board/board.h"
#include "board/core/elf_image.h"
#include "board/state/state_stream.h"
#include "board/state/whole_file.h"

namespace vorn {

namespace {

constexpr char kMagic[8] = {'V', 'O', 'R', 'N', 'S', 'N', 'A', 'P'};
// Fast enough to save every few seconds of a session; the memories are mostly zeros.
constexpr int kCompressionLevel = 3;
// Far above the memories and a long session's captures: what a damaged size would ask for.
constexpr uint64_t kLargestState = uint64_t(4) << 30;
// The fields before the state, the configuration's text included: far less than this.
constexpr uint64_t kLargestHeader = 4096;

// These words go into the configuration text that a load compares exactly, so changing one makes
// existing snapshots with that setting count as configured otherwise.
const char *alignment_name(AlignmentCheck check) {
    switch (check) {
    case AlignmentCheck::Off:
        return "off";
    case AlignmentCheck::Warn:
        return "warn";
    case AlignmentCheck::Fault:
        return "fault";
    }
    return "?";
}

// Far beyond any run: the clock's own bound on the times it keeps.
constexpr double kLongestRun = 1e12;

// Nine significant digits: 1234.56789012 shows as "1234.56789 s". Two times that differ only
// beyond that look alike in a message, though the comparison in the load is exact.
std::string seconds_text(double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g s", seconds);
    return text;
}

// Padded to sixteen digits so that two hashes line up in a message: 255 gives 00000000000000ff.
std::string hex64(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// Text read from a file as a message shows it: any byte outside printable ASCII as \xNN, so
// that a damaged file cannot break a one-line error.
std::string shown(const std::string &text) {
    std::string out;
    for (const char c : text) {
        // Plain char may be signed: 0xE9 would then be -23, and %02x would print it as ffffffe9
        // instead of e9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    return out;
}

// Gives callers one error type: a refusal by the file reader keeps its text but becomes a
// SnapshotError. Both the image and the snapshot are read through here.
std::vector<uint8_t> read_file(const std::string &path, const FileLimit &limit) {
    try {
        return read_user_file(path, limit, "cannot open");
    } catch (const UserFileError &e) {
        throw SnapshotError(e.what());
    }
}

// The order of the writes here is the order load_snapshot_bytes reads them in; the two must change
// together.
std::vector<uint8_t> frame_file(const SnapshotHeader &header, const std::vector<uint8_t> &state) {
    StateWriter out;
    out.bytes(kMagic, sizeof kMagic);
    out.u32(header.version);
    out.u64(header.image_hash);
    out.text(header.configuration);
    out.f64(header.seconds);
    // The size before compression. The load holds it against its limit and against the size in the
    // zstd frame before allocating anything for the state.
    out.u64(state.size());
    std::vector<uint8_t> file = out.take();
    const size_t head = file.size();
    // Room for the worst case, so that zstd can write straight after the header without a second
    // buffer; the unused tail is cut off once the packed size is known.
    file.resize(head + ZSTD_compressBound(state.size()));
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, kCompressionLevel);
    // With the checksum in the frame, altered content that still decodes is reported as an error
    // by the decompression.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    const size_t packed =
        ZSTD_compress2(cctx, file.data() + head, file.size() - head, state.data(), state.size());
    // Freed before the result is looked at, since the throw below would otherwise leak the
    // context.
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(packed))
        throw SnapshotError(std::string("compressing the snapshot: ") + ZSTD_getErrorName(packed));
    file.resize(head + packed);
    return file;
}

// What must match between a snapshot and the board loading it. The seconds stay 0 here:
// wrap_snapshot fills them in, and the load takes them from the file.
SnapshotHeader identity(const Board &board) {
    SnapshotHeader header;
    header.version = kSnapshotVersion;
    // Powered up from the flash there is no image: the flash's content is in the state.
    header.image_hash = board.image().path().empty() ? 0 : image_hash(board.image().path());
    header.configuration = board_configuration(board);
    return header;
}

} // namespace

// With a 4 GiB state the bound is 4294967296 + 16777216 (one 256th more) + 4096 for the header, or
// 4311748608 bytes.
const FileLimit kSnapshotFile{"a snapshot", kLargestHeader + ZSTD_COMPRESSBOUND(kLargestState)};

// The result identifies the image's content, not its path, so a moved or renamed image still
// matches. The XOR comes before the multiplication, and changing either constant would make every
// snapshot taken with an image look like another firmware's.
uint64_t image_hash(const std::string &image_path) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : read_file(image_path, kImageFile)) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Compared as a whole string, so the order, spacing and wording are part of the file format. With
// both switches off, alignment at warn and no flash it is "bench_scratch=off capture_audio=off
// unaligned=warn"; a flash adds " flash=on" beside an image and " boot=flash" without one.
std::string board_configuration(const Board &board) {
    const BoardOptions &o = board.options();
    return std::string("bench_scratch=") + (o.bench_scratch ? "on" : "off") +
           " capture_audio=" + (o.capture_audio ? "on" : "off") +
           " unaligned=" + alignment_name(o.alignment) +
           (o.flash.empty()   ? ""
            : o.image.empty() ? " boot=flash"
                              : " flash=on");
}

// Takes the time from the caller and does not compare it with the state; a load refuses the result
// if the two disagree.
std::vector<uint8_t> wrap_snapshot(const Board &board, const std::vector<uint8_t> &state,
                                   double seconds) {
    SnapshotHeader header = identity(board);
    header.seconds = seconds;
    return frame_file(header, state);
}

// The board's parts come first and the front end's bytes last, in a part of their own tagged "RUN
// " (the space fills the four-character tag). The load reads them in the same order.
std::vector<uint8_t> snapshot_bytes(Board &board, const std::vector<uint8_t> &run_state) {
    StateWriter out;
    board.save_state(out);
    out.begin("RUN ");
    out.blob(run_state);
    out.end();
    return wrap_snapshot(board, out.data(), board.seconds());
}

std::vector<uint8_t> load_snapshot_bytes(Board &board, const std::vector<uint8_t> &bytes,
                                         const std::string &name, const RunStateCheck &accept) {
    // Builds the error and leaves the throw to the caller, so each refusal is visible as a throw
    // where it happens.
    const auto fail = [&name](const std::string &what) -> SnapshotError {
        return SnapshotError(name + ": " + what);
    };
    // The size is tested first, because memcmp on a shorter input would read past its end.
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        throw fail("not a Vorn snapshot");
    StateReader head(bytes.data() + sizeof kMagic, bytes.size() - sizeof kMagic);
    SnapshotHeader header;
    uint64_t state_size = 0;
    try {
        header.version = head.u32();
        // Checked before the remaining fields are read, so an unknown format is named as such and
        // not misread. The SnapshotError thrown here is no StateError, so the catch below does not
        // turn it into "truncated".
        if (header.version < kOldestSnapshotVersion || header.version > kSnapshotVersion)
            throw fail("snapshot format version " + std::to_string(header.version) +
                       "; this vorn reads versions " + std::to_string(kOldestSnapshotVersion) +
                       " to " + std::to_string(kSnapshotVersion));
        header.image_hash = head.u64();
        header.configuration = head.text();
        header.seconds = head.f64();
        state_size = head.u64();
    } catch (const StateError &) {
        throw fail("truncated snapshot (its header is cut short)");
    }
    // A hash of 0 stands for a board started from its flash. That difference is tested before the
    // hashes themselves, so the message can say how each board starts instead of showing a zero
    // hash.
    const SnapshotHeader ours = identity(board);
    if ((header.image_hash == 0) != (ours.image_hash == 0))
        throw fail(header.image_hash == 0
                       ? "a snapshot of a board powered up from its flash (--flash without "
                         "--image); this board runs " +
                             board.image().path()
                       : "a snapshot of the monitor running an image; this board powers up "
                         "from its flash");
    if (header.image_hash != ours.image_hash)
        throw fail("a snapshot of another firmware image (image hash " + hex64(header.image_hash) +
                   ", " + board.image().path() + " has " + hex64(ours.image_hash) + ")");
    if (header.configuration != ours.configuration)
        throw fail("a snapshot of a board configured otherwise (" + shown(header.configuration) +
                   "; this board: " + ours.configuration + ")");
    if (state_size > kLargestState)
        throw fail("corrupt snapshot (a state of " + std::to_string(state_size) + " bytes)");
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(header.seconds >= 0 && header.seconds < kLongestRun))
        throw fail("corrupt snapshot (taken at " + seconds_text(header.seconds) + ")");

    // The frame starts where the header reader stopped: the total size less what it has left.
    const uint8_t *packed = bytes.data() + (bytes.size() - head.left());
    const unsigned long long content = ZSTD_getFrameContentSize(packed, head.left());
    if (content == ZSTD_CONTENTSIZE_ERROR)
        throw fail(head.left() == 0 ? "truncated snapshot (no state after its header)"
                                    : "corrupt snapshot (not zstd data after its header)");
    // A frame that does not state its size gives ZSTD_CONTENTSIZE_UNKNOWN, which is far above
    // kLargestState and so fails here as well.
    if (content != state_size)
        throw fail("corrupt snapshot (its state's size does not match its header)");
    std::vector<uint8_t> state(state_size);
    const size_t got = ZSTD_decompress(state.data(), state.size(), packed, head.left());
    if (ZSTD_isError(got)) {
        const ZSTD_ErrorCode code = ZSTD_getErrorCode(got);
        if (code == ZSTD_error_srcSize_wrong)
            throw fail("truncated snapshot");
        throw fail(std::string("corrupt snapshot (") + ZSTD_getErrorName(got) + ")");
    }
    if (got != state_size)
        throw fail("truncated snapshot");

    // A state refused part-way leaves the board as it was before the load began.
    StateWriter before;
    // Must come before load_state, which writes into the board as it reads.
    board.save_state(before);
    const auto put_back = [&] {
        StateReader back(before.data());
        board.load_state(back);
    };
    std::vector<uint8_t> run_state;
    try {
        StateReader in(state);
        // Set before loading, because the models ask the reader's format which fields the state
        // holds and whether fingerprints precede them.
        in.set_format(header.version);
        board.load_state(in);
        in.begin("RUN ");
        run_state = in.blob();
        in.end();
        if (!in.done())
            throw StateError("bytes after the last part");
        // The header's time is the one its clock and cycle count give, to the bit.
        if (board.seconds() != header.seconds)
            throw StateError("taken at " + seconds_text(header.seconds) + " by its header, at " +
                             seconds_text(board.seconds()) + " by its clock");
    } catch (const StateError &e) {
        put_back();
        throw fail(std::string("corrupt snapshot: ") + e.what());
    }
    if (accept) {
        try {
            accept(run_state);
        } catch (...) {
            // The check may throw any type, so everything is caught, the board restored, and the
            // same exception passed on.
            put_back();
            throw;
        }
    }
    // Reached only when the state and the run state have both been accepted, after the last point
    // where the board could be put back.
    board.state_taken();
    return run_state;
}

// The bytes are complete in memory before the file is touched, so a failure to build them leaves
// an existing snapshot alone.
void save_snapshot(const std::string &path, Board &board, const std::vector<uint8_t> &run_state) {
    const std::vector<uint8_t> bytes = snapshot_bytes(board, run_state);
    try {
        write_whole_file(path, {reinterpret_cast<const char *>(bytes.data()), bytes.size()});
    } catch (const std::runtime_error &e) {
        throw SnapshotError(e.what());
    }
}

// The path doubles as the name that begins each refusal.
std::vector<uint8_t> load_snapshot(const std::string &path, Board &board,
                                   const RunStateCheck &accept) {
    return load_snapshot_bytes(board, read_file(path, kSnapshotFile), path, accept);
}

} // namespace vorn
