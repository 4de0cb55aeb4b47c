// The console on a UART of its own: what it keeps, the line times, the echo and typing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "board/chip/uart.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "board/devices/console.h"
#include "support/files.h"

namespace vorn {
namespace {

constexpr uint64_t kConsoleByteCycles = 16 * 34 * 10; // 8N1 at UBRDIV 33

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uart.write(Uart::ULCON, 0x03, 4); // 8N1
        uart.write(Uart::UBRDIV, 33, 4);
        uart.write(Uart::UFCON, 0x01, 4); // FIFOs on
        uart.write(Uart::UCON, 0x05, 4);  // transmit and receive
    }
    // Sends the bytes as a polled putchar would and runs until the line is idle.
    void send(const std::string &s) {
        for (char c : s) {
            while ((uart.read(Uart::UFSTAT, 4) & (1u << 9)) && step()) {
            }
            uart.write(Uart::UTXH, uint8_t(c), 1);
        }
        while (!uart.transmitter_idle() && step()) {
        }
    }
    // Runs to the next event; false (and a failure) if there is none.
    bool step() {
        if (sched.next_event() == kNever) {
            ADD_FAILURE() << "the UART has nothing scheduled";
            return false;
        }
        sched.advance_to(sched.next_event());
        sched.run_due();
        return true;
    }
    // What has reached the file itself, not the stream's buffer.
    static std::string file_contents(std::FILE *f) {
        char buf[256];
        const ssize_t n = pread(fileno(f), buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }

    Scheduler sched;
    GuestLog log;
    Uart uart{"uart0", sched, log};
    Console console{sched};
    // The terminal on the UART's pins, as the board joins them.
    const bool joined = [this] {
        uart.tx.listen([this](uint8_t b) { console.byte_in(b); });
        console.typed.listen([this](uint8_t b) { uart.receive(std::string(1, char(b))); });
        return true;
    }();
};

TEST_F(ConsoleTest, KeepsTheTextInOrderAndEachLineWithTheCycleItEnded) {
    std::string seen;
    console.on_char = [&](char c) { seen += c; };
    send("ok\r\nsecond line\nprompt> ");
    EXPECT_EQ(console.text(), "ok\r\nsecond line\nprompt> ");
    EXPECT_EQ(seen, console.text());
    // "ok\r\n" ends with byte 4, "second line\n" with byte 4 + 12 = 16; the prompt has not
    // ended.
    ASSERT_EQ(console.lines().size(), 2u);
    EXPECT_EQ(console.lines()[0].text, "ok");
    EXPECT_EQ(console.lines()[0].cycle, 4 * kConsoleByteCycles);
    EXPECT_EQ(console.lines()[1].text, "second line");
    EXPECT_EQ(console.lines()[1].cycle, 16 * kConsoleByteCycles);
    EXPECT_TRUE(console.contains("prompt> "));
    EXPECT_TRUE(console.contains("k\r\ns"));
    EXPECT_FALSE(console.contains("third"));

    console.clear();
    EXPECT_EQ(console.text(), "");
    EXPECT_TRUE(console.lines().empty());
    // The unfinished prompt went with the rest.
    send("x\n");
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0].text, "x");
}

TEST_F(ConsoleTest, EchoWritesEachByteAndFlushesAtLineFeeds) {
    const testing::TestDirectory dir("vorn-console");
    std::FILE *f = std::fopen((dir.path() / "echo.txt").c_str(), "w+");
    ASSERT_NE(f, nullptr);
    send("before echo\n");
    console.set_echo(f);
    send("ab");
    EXPECT_EQ(file_contents(f), ""); // still in the stream's buffer
    console.flush();
    EXPECT_EQ(file_contents(f), "ab");
    send("c\nd");
    EXPECT_EQ(file_contents(f), "abc\n");
    console.set_echo(nullptr);
    send("e\n");
    std::fflush(f);
    EXPECT_EQ(file_contents(f), "abc\nd");
    std::fclose(f);
}

// A second console on the same stream (UART1's): whole lines, each after its mark; a line
// cut by a flush goes on after the mark on a line of its own.
TEST_F(ConsoleTest, AMarkedEchoWritesWholeLinesEachAfterItsMark) {
    const testing::TestDirectory dir("vorn-console");
    std::FILE *f = std::fopen((dir.path() / "echo.txt").c_str(), "w+");
    ASSERT_NE(f, nullptr);
    console.set_echo(f, "[UART1] ");
    send("one\r\ntw");
    EXPECT_EQ(file_contents(f), "[UART1] one\n");
    console.flush();
    EXPECT_EQ(file_contents(f), "[UART1] one\n[UART1] tw\n");
    send("o\n\nthree");
    console.flush();
    send("\n");
    std::fflush(f);
    EXPECT_EQ(file_contents(f), "[UART1] one\n[UART1] tw\n[UART1] o\n[UART1] \n[UART1] three\n");
    std::fclose(f);
}

TEST_F(ConsoleTest, TypedBytesReachTheUartReceiver) {
    console.type("hi\n");
    EXPECT_EQ(uart.input_pending(), 3u);
    std::string got;
    while (got.size() < 3) {
        while (!(uart.read(Uart::UTRSTAT, 4) & 1))
            ASSERT_TRUE(step());
        got += char(uart.read(Uart::URXH, 1));
    }
    EXPECT_EQ(got, "hi\n");
    EXPECT_EQ(sched.now(), 3 * kConsoleByteCycles);
    EXPECT_TRUE(console.text().empty()); // typing is not echoed by the console itself
}

} // namespace
} // namespace vorn
