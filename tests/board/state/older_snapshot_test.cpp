// Snapshots saved by older boards load on this one and go on as the older board went on.
//
// The fixtures in older_snapshots/ are real files of the older formats: register_echo.elf is
// write_code_image(kOlderSnapshotProgram) (tests/support/plain_image.h), and each .vorn is what
// save_snapshot wrote, with an empty run state, for a Board(BoardOptions{that image}) after
// run_for(1.0), on the board of commit 0d66f33 (format 2) and of commit bdccd3c (format 3),
// built in their own worktrees. There the memory controller and UART1 were unmodelled blocks
// keeping the words written, so those words are in the files as such a block's state. From
// the same files those boards printed kOlderSnapshotEcho on UART0 by 2.0 s.
#include <gtest/gtest.h>

#include <zstd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/chip/unmodelled_block.h"
#include "board/state/snapshot.h"
#include "board/state/state_stream.h"
#include "support/files.h"
#include "support/plain_image.h"

namespace vorn {
namespace {

// Writes REFRESH and UART1's ULCON1 and UBRDIV1, sets UART0 up, counts 0x100000 down (past the
// snapshot at 1.0 s), then reads the three registers back and prints each as 8 hex digits and
// a line feed on UART0 by polling, and loops.
const std::vector<uint32_t> kOlderSnapshotProgram = {
    0xE3A01772, // mov   r1, #0x01C80000      the memory controller
    0xE3A0272B, // mov   r2, #0x00AC0000
    0xE3822E45, // orr   r2, r2, #0x450
    0xE3822005, // orr   r2, r2, #5
    0xE5812024, // str   r2, [r1, #0x24]      REFRESH = 0x00AC0455
    0xE3A0561D, // mov   r5, #0x01D00000      UART0
    0xE2854901, // add   r4, r5, #0x4000      UART1
    0xE3A02003, // mov   r2, #3
    0xE5842000, // str   r2, [r4]             ULCON1 = 3
    0xE3A0202A, // mov   r2, #0x2A
    0xE5842028, // str   r2, [r4, #0x28]      UBRDIV1 = 0x2A
    0xE3A02003, // mov   r2, #3
    0xE5852000, // str   r2, [r5]             ULCON0: 8N1
    0xE3A02000, // mov   r2, #0
    0xE5852008, // str   r2, [r5, #8]         UFCON0: no FIFOs
    0xE3A02004, // mov   r2, #4
    0xE5852004, // str   r2, [r5, #4]         UCON0: transmit by polling
    0xE3A02003, // mov   r2, #3
    0xE5852028, // str   r2, [r5, #0x28]      UBRDIV0
    0xE3A06601, // mov   r6, #0x100000
    0xE2566001, // delay: subs r6, r6, #1
    0x1AFFFFFD, //        bne  delay
    0xE5910024, // ldr   r0, [r1, #0x24]      REFRESH
    0xEB000004, // bl    hex
    0xE5940000, // ldr   r0, [r4]             ULCON1
    0xEB000002, // bl    hex
    0xE5940028, // ldr   r0, [r4, #0x28]      UBRDIV1
    0xEB000000, // bl    hex
    0xEAFFFFFE, // done: b done
    0xE3A0301C, // hex:   mov   r3, #28
    0xE1A02330, // digit: lsr   r2, r0, r3
    0xE202200F, //        and   r2, r2, #15
    0xE352000A, //        cmp   r2, #10
    0xB2822030, //        addlt r2, r2, #'0'
    0xA2822057, //        addge r2, r2, #'a' - 10
    0xE5957010, // wait:  ldr   r7, [r5, #0x10]   UTRSTAT0
    0xE3170002, //        tst   r7, #2
    0x0AFFFFFC, //        beq   wait
    0xE5C52020, //        strb  r2, [r5, #0x20]   UTXH0
    0xE2533004, //        subs  r3, r3, #4
    0x5AFFFFF4, //        bpl   digit
    0xE3A0200A, //        mov   r2, #'\n'
    0xE5957010, // wait2: ldr   r7, [r5, #0x10]
    0xE3170002, //        tst   r7, #2
    0x0AFFFFFC, //        beq   wait2
    0xE5C52020, //        strb  r2, [r5, #0x20]
    0xE12FFF1E, //        bx    lr
};
// Each register reads back what was written (every bit written is one of its fields).
constexpr char kOlderSnapshotEcho[] = "00ac0455\n00000003\n0000002a\n";
constexpr double kOlderSnapshotTaken = 1.0, kOlderSnapshotEnd = 2.0;

const std::string kOlderSnapshotDir = VORN_SOURCE_DIR "/tests/board/state/older_snapshots/";
const std::string kOlderSnapshotImage = kOlderSnapshotDir + "register_echo.elf";

std::vector<uint8_t> older_snapshot_file(const std::string &name) {
    std::ifstream in(kOlderSnapshotDir + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> older_snapshot_state_of(Board &board) {
    StateWriter out;
    board.save_state(out);
    return out.take();
}

struct OlderSnapshot {
    const char *file;
    uint32_t version;
};
constexpr OlderSnapshot kOlderSnapshots[] = {{"register_echo_format2.vorn", 2},
                                             {"register_echo_format3.vorn", 3}};

TEST(OlderSnapshotTest, TheFixtureImageIsTheProgramListedHere) {
    TestDirectory dir("older-snapshot");
    const auto written = testing::write_code_image(dir.path() / "echo.elf", kOlderSnapshotProgram);
    EXPECT_EQ(image_hash(written.string()), image_hash(kOlderSnapshotImage));
}

TEST(OlderSnapshotTest, AnOlderSnapshotLoadsAndGoesOnAsTheOlderBoardDid) {
    const BoardOptions options{kOlderSnapshotImage};
    Board from_power_up(options);
    from_power_up.run_for(kOlderSnapshotEnd);
    ASSERT_EQ(from_power_up.console().text(), kOlderSnapshotEcho);

    // Into a new board, as vorn run --load-state does, and into one that has run the program's
    // writes already: what the older state lacks is set anew either way.
    for (const double ran : {0.0, 0.25})
        for (const OlderSnapshot &old : kOlderSnapshots) {
            SCOPED_TRACE(std::string(old.file) + " into a board run for " + std::to_string(ran) +
                         " s");
            const std::vector<uint8_t> file = older_snapshot_file(old.file);
            ASSERT_GT(file.size(), 12u);
            uint32_t version = 0;
            std::memcpy(&version, file.data() + 8, 4);
            ASSERT_EQ(version, old.version);

            Board board(options);
            if (ran > 0)
                board.run_for(ran);
            load_snapshot_bytes(board, file, old.file);
            EXPECT_EQ(board.seconds(), kOlderSnapshotTaken);
            EXPECT_EQ(board.console().text(), "") << "printed before the snapshot";
            board.run_for(kOlderSnapshotEnd - board.seconds());
            // Without the older block's words in the new models, the echo would be their reset
            // values.
            EXPECT_EQ(board.console().text(), kOlderSnapshotEcho);
            EXPECT_FALSE(board.fault().has_value());

            // Saved again it is this board's format, and loads to the same state.
            const std::vector<uint8_t> again = snapshot_bytes(board, {7});
            std::memcpy(&version, again.data() + 8, 4);
            EXPECT_EQ(version, kSnapshotVersion);
            Board other(options);
            EXPECT_EQ(load_snapshot_bytes(other, again, "again.vorn"), (std::vector<uint8_t>{7}));
            EXPECT_TRUE(older_snapshot_state_of(other) == older_snapshot_state_of(board));
        }
}

// The state of a file, and the file of a state with the header of format `version`.
std::vector<uint8_t> older_snapshot_unpacked(const std::vector<uint8_t> &file) {
    // The magic, the version, the image's hash, the configuration's text, the time, the size.
    uint32_t text = 0;
    std::memcpy(&text, file.data() + 20, 4);
    const size_t head = 24 + text + 8 + 8;
    std::vector<uint8_t> state(ZSTD_getFrameContentSize(file.data() + head, file.size() - head));
    const size_t got =
        ZSTD_decompress(state.data(), state.size(), file.data() + head, file.size() - head);
    EXPECT_EQ(got, state.size());
    return state;
}

// Where the body of the BLCK part named `name` begins, past its name.
size_t older_snapshot_block(const std::vector<uint8_t> &state, const std::string &name) {
    for (size_t at = 0; at + 12 <= state.size();) {
        uint64_t length = 0;
        std::memcpy(&length, state.data() + at + 4, 8);
        const std::string tag(state.begin() + long(at), state.begin() + long(at) + 4);
        uint32_t name_size = 0;
        std::memcpy(&name_size, state.data() + at + 12, 4);
        if (tag == "BLCK" && std::string(state.begin() + long(at) + 16,
                                         state.begin() + long(at) + 16 + name_size) == name)
            return at + 16 + name_size;
        at += 12 + size_t(length);
    }
    ADD_FAILURE() << "no block " << name;
    return 0;
}

// The state with each named block's part holding instead what an unmodelled block that was
// written `words` saves (the older layout of the blocks modelled since).
using OlderWords = std::vector<std::pair<uint32_t, uint32_t>>;
std::vector<uint8_t>
older_snapshot_with_words(const std::vector<uint8_t> &state,
                          const std::vector<std::pair<std::string, OlderWords>> &blocks) {
    StateWriter out;
    for (size_t at = 0; at + 12 <= state.size();) {
        uint64_t length = 0;
        std::memcpy(&length, state.data() + at + 4, 8);
        const char tag[5] = {char(state[at]), char(state[at + 1]), char(state[at + 2]),
                             char(state[at + 3]), 0};
        const uint8_t *body = state.data() + at + 12;
        bool replaced = false;
        for (const auto &[name, words] : blocks) {
            if (std::string(tag) != "BLCK" ||
                at != older_snapshot_block(state, name) - 16 - name.size())
                continue;
            GuestLog log;
            UnmodelledBlock old(name, log);
            for (const auto &[offset, word] : words)
                old.write(offset, word, 4);
            out.begin("BLCK");
            out.text(name);
            old.save_state(out);
            out.end();
            replaced = true;
        }
        if (!replaced) {
            out.bytes(state.data() + at, 12);
            out.bytes(body, size_t(length));
        }
        at += 12 + size_t(length);
    }
    return out.take();
}

TEST(OlderSnapshotTest, AnOlderBlocksWordsGoIntoItsModelAsWrittenSaveThoseThatActOnTheOutside) {
    const BoardOptions options{kOlderSnapshotImage};
    const std::vector<uint8_t> state =
        older_snapshot_unpacked(older_snapshot_file("register_echo_format3.vorn"));
    // UART1 set to send by polling with a byte in UTXH1, the IIC set as a master sending with
    // a START asked for, the RTC's tick on.
    const std::vector<std::pair<std::string, OlderWords>> words = {
        {"UART1", {{Uart::ULCON, 3}, {Uart::UCON, 5}, {Uart::UBRDIV, 0x2A}, {Uart::UTXH, 'A'}}},
        {"IIC",
         {{Iic::IICCON, 0x2F}, {Iic::IICADD, 0x10}, {Iic::IICSTAT, 0xF0}, {Iic::IICDS, 0xA0}}},
        {"RTC", {{Rtc::RTCCON, 1}, {Rtc::TICNT, 0x81}}},
    };
    Board source(options);
    std::vector<uint8_t> file =
        wrap_snapshot(source, older_snapshot_with_words(state, words), kOlderSnapshotTaken);
    const uint32_t format3 = 3;
    std::memcpy(file.data() + 8, &format3, 4);
    Board board(options);
    load_snapshot_bytes(board, file, "words.vorn");

    // What a firmware's writes of the configuration alone leave on a board of these models.
    Board expected(options);
    expected.uart1().write(Uart::ULCON, 3, 4);
    expected.uart1().write(Uart::UCON, 5, 4);
    expected.uart1().write(Uart::UBRDIV, 0x2A, 4);
    expected.iic().write(Iic::IICCON, 0x2F, 4);
    expected.iic().write(Iic::IICADD, 0x10, 4);
    struct Read {
        const char *what;
        MmioDevice &(*model)(Board &);
        uint32_t offset;
        unsigned size;
    };
    const Read reads[] = {
        {"ULCON1", [](Board &b) -> MmioDevice & { return b.uart1(); }, Uart::ULCON, 4},
        {"UCON1", [](Board &b) -> MmioDevice & { return b.uart1(); }, Uart::UCON, 4},
        {"UBRDIV1", [](Board &b) -> MmioDevice & { return b.uart1(); }, Uart::UBRDIV, 4},
        {"UTRSTAT1", [](Board &b) -> MmioDevice & { return b.uart1(); }, Uart::UTRSTAT, 4},
        {"IICCON", [](Board &b) -> MmioDevice & { return b.iic(); }, Iic::IICCON, 4},
        {"IICADD", [](Board &b) -> MmioDevice & { return b.iic(); }, Iic::IICADD, 4},
        {"IICSTAT", [](Board &b) -> MmioDevice & { return b.iic(); }, Iic::IICSTAT, 4},
        {"RTCCON", [](Board &b) -> MmioDevice & { return b.rtc(); }, Rtc::RTCCON, 1},
        {"TICNT", [](Board &b) -> MmioDevice & { return b.rtc(); }, Rtc::TICNT, 1},
    };
    for (const Read &r : reads)
        EXPECT_EQ(r.model(board).read(r.offset, r.size), r.model(expected).read(r.offset, r.size))
            << r.what;
    EXPECT_EQ(board.uart1().read(Uart::ULCON, 4), 3u);
    EXPECT_EQ(board.iic().read(Iic::IICADD, 4), 0x10u);

    // The byte the older block only kept is not sent, and no tick is raised.
    board.run_for(kOlderSnapshotEnd - board.seconds());
    EXPECT_EQ(board.uart1_console().text(), "");
    EXPECT_EQ(board.console().text(), kOlderSnapshotEcho);
    EXPECT_EQ(board.intc().read(InterruptController::INTPND, 4) & (1u << chip::TICK), 0u);
}

TEST(OlderSnapshotTest, ACutOrGarbledOlderSnapshotIsRefusedInOneLineAndTheBoardLeftAsItWas) {
    const BoardOptions options{kOlderSnapshotImage};
    Board board(options);
    board.run_for(0.25);
    const std::vector<uint8_t> before = older_snapshot_state_of(board);
    const std::vector<uint8_t> file = older_snapshot_file("register_echo_format3.vorn");

    // An older block's words counted past the state's end, and a word kept at an offset past
    // its part's end: the file framed again around the garbled state, still of format 3.
    std::vector<uint8_t> counted = older_snapshot_unpacked(file);
    const uint32_t huge = 0x40000000;
    std::memcpy(counted.data() + older_snapshot_block(counted, "memory controller"), &huge, 4);
    std::vector<uint8_t> garbled = wrap_snapshot(board, counted, kOlderSnapshotTaken);
    const uint32_t format3 = 3;
    std::memcpy(garbled.data() + 8, &format3, 4);

    std::vector<uint8_t> flipped = file;
    flipped[flipped.size() - 40] ^= 0x5A;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *says;
    };
    const Case cases[] = {
        {"cut in its header", {file.begin(), file.begin() + 30}, "truncated snapshot"},
        {"cut in its state", {file.begin(), file.end() - 200}, "truncated snapshot"},
        {"a byte of its state changed", flipped, "corrupt snapshot"},
        {"an older block's count garbled", garbled, "corrupt snapshot: part BLCK"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            load_snapshot_bytes(board, c.bytes, "old.vorn");
            ADD_FAILURE() << "loaded";
        } catch (const SnapshotError &e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(std::string("old.vorn: ") + c.says, 0), 0u) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        EXPECT_TRUE(older_snapshot_state_of(board) == before) << "the refused load changed it";
    }
}

} // namespace
} // namespace vorn
