// The board's serial devices as a driver reaches them through the chip's registers: the IIC
// controller with the EEPROM on its bus (a page written, the write cycle waited out by ACK
// polling, read back, the file holding it; PF0/PF1 not in their IIC function; the clock gate;
// a snapshot), and UART1 with its own console, its interrupts on its own sources and its
// errors shared with UART0's on UERR01.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "board/board.h"
#include "board/state/snapshot.h"
#include "support/files.h"
#include "support/plain_image.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::TestDirectory;

// Addresses and bits from the chip's manual.
constexpr uint32_t kIicCon = 0x01D60000, kIicStat = 0x01D60004, kIicDs = 0x01D6000C;
constexpr uint32_t kIicAckEnable = 0x80, kIicIntEnable = 0x20, kIicPending = 0x10;
constexpr uint32_t kIicClock = 0x0F; // SCL = MCLK / 16 / 16
constexpr uint32_t kIicMasterTx = 0xD0, kIicMasterRx = 0x90, kIicStart = 0x20;
constexpr uint32_t kSerialPconf = 0x01D20034, kSerialIicPins = 0xA; // PF0 IICSCL, PF1 IICSDA
constexpr uint32_t kSerialClkcon = 0x01D80004, kSerialClkconReset = 0x7FF8;
constexpr uint32_t kSerialIntpnd = 0x01E00004, kSerialIspc = 0x01E00024;
constexpr unsigned kSerialIicSource = 5, kSerialUtxd1 = 2, kSerialUtxd0 = 3, kSerialUrxd1 = 6,
                   kSerialUrxd0 = 7, kSerialUerr = 14;
constexpr uint32_t kUart0 = 0x01D00000, kUart1 = 0x01D04000;
constexpr uint32_t kUlcon = 0x00, kUcon = 0x04, kUfcon = 0x08, kUtrstat = 0x10, kUerstat = 0x14,
                   kUtxh = 0x20, kUrxh = 0x24, kUbrdiv = 0x28;
constexpr double kEepromWriteSeconds = 5e-3; // the part's tWR

class SerialDevicesTest : public ::testing::Test {
  protected:
    SerialDevicesTest() : dir("serial-devices") {
        image = testing::write_plain_image(dir.path() / "plain.elf").string();
    }
    std::unique_ptr<Board> board_with(const std::string &eeprom) {
        BoardOptions options{image, false, false, false};
        options.eeprom = eeprom;
        auto made = std::make_unique<Board>(options);
        // The plain program's greeting out on UART0 first; then nothing but the host runs.
        EXPECT_TRUE(made->run_until(
            [&] { return made->console().contains(testing::kPlainGreeting); }, 0.5));
        return made;
    }
    fs::path file(const char *name) const { return dir.path() / name; }

    TestDirectory dir;
    std::string image;
};

// An IIC driver as start-up code has it, polling IICCON's pending bit.
struct SerialIicDriver {
    Board &board;
    uint32_t con() { return board.memory().read32(kIicCon); }
    uint32_t stat() { return board.memory().read32(kIicStat); }
    void wait() {
        EXPECT_TRUE(board.run_until([this] { return (con() & kIicPending) != 0; }, 0.01, 50))
            << "the byte never ends";
    }
    void resume(uint32_t ack = kIicAckEnable) {
        board.memory().write32(kIicCon, ack | kIicIntEnable | kIicClock);
    }
    // START and the device byte (in `mode`); whether the device acknowledged it.
    bool start(uint8_t device, uint32_t mode) {
        board.memory().write32(kIicDs, device);
        board.memory().write32(kIicStat, mode | kIicStart);
        wait();
        return (stat() & 1) == 0;
    }
    // A repeated START while the bus is stalled.
    bool restart(uint8_t device, uint32_t mode) {
        board.memory().write32(kIicDs, device);
        board.memory().write32(kIicStat, mode | kIicStart);
        resume();
        wait();
        return (stat() & 1) == 0;
    }
    bool send(uint8_t byte) {
        board.memory().write32(kIicDs, byte);
        resume();
        wait();
        return (stat() & 1) == 0;
    }
    uint8_t receive(bool last) {
        resume(last ? 0 : kIicAckEnable);
        wait();
        return uint8_t(board.memory().read32(kIicDs));
    }
    void stop(uint32_t mode) {
        board.memory().write32(kIicStat, mode);
        resume();
    }
    // A random read of `n` bytes at `address`: the device byte carries its bits 9..8.
    std::vector<uint8_t> read(uint16_t address, unsigned n) {
        const uint8_t device = uint8_t(0xA0 | (address >> 7 & 6));
        std::vector<uint8_t> bytes;
        if (!start(device, kIicMasterTx) || !send(uint8_t(address)) ||
            !restart(device | 1, kIicMasterRx)) {
            ADD_FAILURE() << "the EEPROM did not acknowledge the read";
            return bytes;
        }
        for (unsigned i = 0; i < n; ++i)
            bytes.push_back(receive(i + 1 == n));
        stop(kIicMasterRx);
        return bytes;
    }
    void setup() {
        board.memory().write32(kSerialPconf, kSerialIicPins);
        resume();
    }
};

TEST_F(SerialDevicesTest, APageWrittenOverIicIsPolledForItsWriteCycleReadBackAndInTheFile) {
    const fs::path eeprom = file("eeprom.bin");
    std::string before(100, '\0');
    for (size_t i = 0; i < before.size(); ++i)
        before[i] = char(i * 7 + 1);
    std::ofstream(eeprom, std::ios::binary) << before; // shorter than the part
    std::unique_ptr<Board> board = board_with(eeprom.string());
    SerialIicDriver iic{*board};
    iic.setup();

    // A page at 0x230: device byte 1010 0 P1 P0 0 with P1 P0 = 10, word address 0x30.
    board->memory().write32(kSerialIspc, 0x03FFFFFF);
    ASSERT_TRUE(iic.start(0xA4, kIicMasterTx));
    EXPECT_TRUE(board->memory().read32(kSerialIntpnd) & (1u << kSerialIicSource))
        << "INT_IIC at the end of the address byte";
    ASSERT_TRUE(iic.send(0x30));
    std::vector<uint8_t> page(16);
    for (unsigned i = 0; i < 16; ++i) {
        page[i] = uint8_t(0xC0 + i * 3);
        ASSERT_TRUE(iic.send(page[i])) << i;
    }
    iic.stop(kIicMasterTx);
    const double stopped = board->seconds();
    EXPECT_FALSE(iic.stat() & 0x20) << "the STOP frees the bus";

    // ACK polling: the part answers no START until its write cycle is over.
    unsigned unanswered = 0;
    double last_unanswered = stopped, answered = 0;
    for (;;) {
        const double poll = board->seconds();
        if (iic.start(0xA4, kIicMasterTx)) {
            answered = poll;
            break;
        }
        ++unanswered;
        last_unanswered = poll;
        iic.stop(kIicMasterTx);
        ASSERT_LT(unanswered, 1000u) << "the part never answers again";
    }
    EXPECT_GT(unanswered, 0u);
    EXPECT_LT(last_unanswered - stopped, kEepromWriteSeconds);
    EXPECT_GE(answered - stopped, kEepromWriteSeconds);
    iic.stop(kIicMasterTx);

    // Read back from two bytes before the page: erased, past the file's old end.
    const std::vector<uint8_t> got = iic.read(0x22E, 18);
    ASSERT_EQ(got.size(), 18u);
    EXPECT_EQ(got[0], 0xFF);
    EXPECT_EQ(got[1], 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 2, got.end()), page);
    EXPECT_EQ(iic.read(0x005, 2), (std::vector<uint8_t>{uint8_t(before[5]), uint8_t(before[6])}));

    // The file: what it held, erased up to the page, the page.
    std::string expected = before;
    expected.resize(0x230, char(0xFF));
    expected.append(page.begin(), page.end());
    EXPECT_EQ(file_text(eeprom), expected);
    EXPECT_FALSE(board->fault());
}

TEST_F(SerialDevicesTest, WithPf0AndPf1NotInTheirIicFunctionTheEepromSeesNothing) {
    std::unique_ptr<Board> board = board_with("");
    SerialIicDriver iic{*board};
    iic.resume();
    board->memory().write32(kSerialPconf, 0x5); // PF0, PF1 outputs
    EXPECT_FALSE(iic.start(0xA0, kIicMasterTx));
    EXPECT_FALSE(iic.send(0x00));
    EXPECT_FALSE(iic.send(0x12));
    iic.stop(kIicMasterTx);
    EXPECT_TRUE(board->log().contains("IIC: a transfer with PF0/PF1 not set to IICSCL/IICSDA"));
    EXPECT_FALSE(board->eeprom().writing()) << "no write cycle";

    board->memory().write32(kSerialPconf, kSerialIicPins);
    EXPECT_TRUE(iic.start(0xA0, kIicMasterTx));
    iic.stop(kIicMasterTx);
    EXPECT_EQ(iic.read(0x000, 1), std::vector<uint8_t>{0xFF}) << "erased without a file";
}

TEST_F(SerialDevicesTest, TheIicClockGateHoldsAByteOnTheBusWhereItIs) {
    std::unique_ptr<Board> board = board_with("");
    SerialIicDriver iic{*board};
    iic.setup();
    const uint64_t byte = 9 * 16 * (kIicClock + 1); // nine SCL clocks of MCLK / 16 / 16
    board->memory().write32(kSerialClkcon, kSerialClkconReset & ~(1u << 13));
    board->memory().write32(kIicDs, 0xA0);
    board->memory().write32(kIicStat, kIicMasterTx | kIicStart);
    board->run_cycles(3 * byte);
    EXPECT_FALSE(iic.con() & kIicPending) << "gated: the byte waits";
    board->memory().write32(kSerialClkcon, kSerialClkconReset);
    const uint64_t ungated = board->now();
    iic.wait();
    EXPECT_LE(board->now() - ungated, byte + 50);
    EXPECT_GE(board->now() - ungated, byte);
    EXPECT_EQ(iic.stat() & 1, 0u);
}

// The part's content and bus state go with a snapshot; the loading board's file takes them
// once the load is taken, and a load refused (put back) leaves the file as it was.
TEST_F(SerialDevicesTest, TheEepromGoesWithASnapshotIntoTheLoadingBoardsFile) {
    std::unique_ptr<Board> saved = board_with(file("first.bin").string());
    SerialIicDriver iic{*saved};
    iic.setup();
    // A byte at 0x005 written and done, one at 0x110 still in its write cycle.
    for (const auto &[device, address, value] :
         {std::tuple{0xA0, 0x05, 0x33}, std::tuple{0xA2, 0x10, 0x5A}}) {
        while (!iic.start(uint8_t(device), kIicMasterTx))
            iic.stop(kIicMasterTx);
        ASSERT_TRUE(iic.send(uint8_t(address)));
        ASSERT_TRUE(iic.send(uint8_t(value)));
        iic.stop(kIicMasterTx);
    }
    saved->uart1_console().byte_in('u');
    const std::vector<uint8_t> snapshot = snapshot_bytes(*saved, {});

    std::unique_ptr<Board> loaded = board_with(file("second.bin").string());
    EXPECT_THROW(
        load_snapshot_bytes(*loaded, snapshot, "s.vorn",
                            [](const std::vector<uint8_t> &) { throw SnapshotError("refused"); }),
        SnapshotError);
    EXPECT_FALSE(fs::exists(file("second.bin"))) << "a refused load writes nothing";

    load_snapshot_bytes(*loaded, snapshot, "s.vorn");
    std::string content = file_text(file("second.bin"));
    ASSERT_EQ(content.size(), 6u) << "the file up to the loaded content's last change";
    EXPECT_EQ(uint8_t(content[5]), 0x33);
    EXPECT_TRUE(loaded->eeprom().writing());
    loaded->run_for(2 * kEepromWriteSeconds);
    content = file_text(file("second.bin"));
    ASSERT_EQ(content.size(), 0x120u);
    EXPECT_EQ(uint8_t(content[0x110]), 0x5A);
    EXPECT_EQ(loaded->uart1_console().text(), "u");
}

// A UART's registers at `base`: 8N1, no FIFOs, interrupt or polling mode both ways, errors
// raising their interrupt.
void serial_uart_setup(Board &board, uint32_t base) {
    board.memory().write32(base + kUlcon, 0x3);
    board.memory().write32(base + kUfcon, 0x0);
    board.memory().write32(base + kUbrdiv, 3);
    board.memory().write32(base + kUcon, 0x45);
}

uint32_t serial_pending(Board &board) {
    return board.memory().read32(kSerialIntpnd);
}

TEST_F(SerialDevicesTest, Uart1SendsToItsOwnConsoleAndReceivesOnItsOwnSources) {
    std::unique_ptr<Board> board = board_with("");
    serial_uart_setup(*board, kUart1);
    board->memory().write32(kSerialIspc, 0x03FFFFFF);
    for (char c : std::string("hi\n")) {
        ASSERT_TRUE(
            board->run_until([&] { return board->memory().read32(kUart1 + kUtrstat) & 2; }, 0.01));
        board->memory().write8(kUart1 + kUtxh, uint8_t(c));
    }
    ASSERT_TRUE(board->run_until([&] { return board->uart1_console().contains("hi\n"); }, 0.01));
    EXPECT_EQ(board->uart1_console().text(), "hi\n");
    EXPECT_EQ(board->console().text(), testing::kPlainGreeting) << "nothing on UART0's";
    EXPECT_TRUE(serial_pending(*board) & (1u << kSerialUtxd1));
    EXPECT_FALSE(serial_pending(*board) & (1u << kSerialUtxd0));

    board->memory().write32(kSerialIspc, 0x03FFFFFF);
    board->uart1_console().type("ab");
    ASSERT_TRUE(
        board->run_until([&] { return board->memory().read32(kUart1 + kUtrstat) & 1; }, 0.01));
    EXPECT_TRUE(serial_pending(*board) & (1u << kSerialUrxd1));
    EXPECT_FALSE(serial_pending(*board) & (1u << kSerialUrxd0));
    EXPECT_EQ(board->memory().read8(kUart1 + kUrxh), 'a');
    ASSERT_TRUE(
        board->run_until([&] { return board->memory().read32(kUart1 + kUtrstat) & 1; }, 0.01));
    EXPECT_EQ(board->memory().read8(kUart1 + kUrxh), 'b');
    EXPECT_EQ(serial_pending(*board) & (1u << kSerialUerr), 0u) << "no error yet";
}

// Echoed where UART0's text goes, UART1's lines stand apart by their mark.
TEST_F(SerialDevicesTest, Uart1sTextIsEchoedByLinesMarkedAsItsOwn) {
    BoardOptions options{image, false, false, false};
    options.echo_console = true;
    ::testing::internal::CaptureStdout();
    {
        Board board(options);
        serial_uart_setup(board, kUart1);
        for (char c : std::string("port 1\n")) {
            ASSERT_TRUE(board.run_until(
                [&] { return board.memory().read32(kUart1 + kUtrstat) & 2; }, 0.01));
            board.memory().write8(kUart1 + kUtxh, uint8_t(c));
        }
        ASSERT_TRUE(
            board.run_until([&] { return board.uart1_console().lines().size() == 1; }, 0.1));
        ASSERT_TRUE(board.run_until(
            [&] { return board.console().contains(testing::kPlainGreeting); }, 0.5));
        board.console().flush();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    // UART1's line on a line of its own, even inside one of UART0's, whose bytes are all there.
    std::vector<std::string> marked;
    std::string uart0;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << out;
        const std::string line = out.substr(at, end - at);
        if (line.rfind("[UART1] ", 0) == 0)
            marked.push_back(line);
        else
            uart0 += line;
        at = end + 1;
    }
    EXPECT_EQ(marked, std::vector<std::string>{"[UART1] port 1"}) << out;
    EXPECT_EQ(uart0 + "\n", testing::kPlainGreeting) << out;
}

// Both UARTs' errors are one source: an overrun on either is pending on UERR01, and each
// UART's UERSTAT says which.
TEST_F(SerialDevicesTest, AnOverrunOnEitherUartIsPendingOnTheSharedErrorSource) {
    struct Case {
        const char *name;
        uint32_t base;
    };
    const Case cases[] = {{"UART0", kUart0}, {"UART1", kUart1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Board> board = board_with("");
        serial_uart_setup(*board, kUart0);
        serial_uart_setup(*board, kUart1);
        board->memory().write32(kSerialIspc, 0x03FFFFFF);
        Console &console = c.base == kUart0 ? board->console() : board->uart1_console();
        console.type("xyz"); // the holding register takes one; the next overruns
        board->run_for(0.005);
        EXPECT_TRUE(serial_pending(*board) & (1u << kSerialUerr));
        const uint32_t other = c.base == kUart0 ? kUart1 : kUart0;
        EXPECT_EQ(board->memory().read32(c.base + kUerstat) & 1, 1u) << "overrun";
        EXPECT_EQ(board->memory().read32(other + kUerstat), 0u);
    }
}

} // namespace
} // namespace vorn
