// The UART0 console through the board's UART: line settings and the divisor from mclk,
// number formatting, and line reading with its bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/bsp_fixture.h"
#include "support/register_writes.h"

namespace vorn::testing {
namespace {

class UartDriverTest : public BspTest {
  protected:
    void SetUp() override { init_system(); }

    std::string sent_by(std::string_view function, uint32_t arg) {
        board.console().clear();
        call(function, {arg});
        return console();
    }

    // A buffer in scratch SDRAM between two guard areas filled with a known byte.
    struct Guarded {
        uint32_t begin, size;
    };
    static constexpr uint32_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;
    Guarded guarded_buffer(uint32_t size) {
        const uint32_t at = scratch.take(size + 2 * kGuard);
        std::vector<uint8_t> fill(size + 2 * kGuard, kGuardByte);
        board.memory().write(at, fill.data(), uint32_t(fill.size()));
        return {at + kGuard, size};
    }
    // Nothing written before the buffer or after its last byte.
    bool guards_intact(const Guarded &g) {
        std::vector<uint8_t> bytes(g.size + 2 * kGuard);
        board.memory().read(g.begin - kGuard, bytes.data(), uint32_t(bytes.size()));
        for (uint32_t i = 0; i < bytes.size(); ++i)
            if ((i < kGuard || i >= kGuard + g.size) && bytes[i] != kGuardByte)
                return false;
        return true;
    }
    std::string c_string_at(uint32_t address, uint32_t max) {
        std::string s;
        for (uint32_t i = 0; i < max; ++i) {
            const char c = char(board.memory().read8(address + i));
            if (!c)
                return s;
            s += c;
        }
        return s + "<no NUL>";
    }
};

TEST_F(UartDriverTest, InitSetsTheLineAndTheDivisorFromMclk) {
    EXPECT_EQ(read(reg::ULCON0), 0x3u);
    EXPECT_EQ(read(reg::UCON0), 0x5u);
    EXPECT_EQ(read(reg::UFCON0) & 0x1, 0x1u);
    EXPECT_EQ(read(reg::UMCON0), 0x0u);
    EXPECT_EQ(read(reg::UBRDIV0), 33u); // 64e6 / 16 = 4e6; 4e6 / 115200 = 34; minus 1
    EXPECT_EQ(read(reg::PCONE) & 0x3C, 0x28u);
    EXPECT_EQ(read(reg::PUPE) & 0x6, 0x6u);
    // At the 8 MHz the image starts with: 500000 / 115200 = 4, minus 1.
    write(board.symbol("mclk"), 8'000'000);
    call("uart0_init");
    EXPECT_EQ(read(reg::UBRDIV0), 3u);
}

TEST_F(UartDriverTest, NumbersAreSentInDecimalAndLowerCaseHex) {
    struct Case {
        const char *function;
        uint32_t value;
        const char *text;
    };
    const Case cases[] = {
        {"uart0_putint", 0, "0"},
        {"uart0_putint", uint32_t(-7), "-7"},
        {"uart0_putint", 10, "10"},
        {"uart0_putint", uint32_t(-10), "-10"},
        {"uart0_putint", 2147483647u, "2147483647"},
        {"uart0_putint", 0x80000000u, "-2147483648"},
        {"uart0_puthex", 0, "0"},
        {"uart0_puthex", 0xFFFFFFFFu, "ffffffff"},
        {"uart0_puthex", 0x0C100000u, "c100000"},
        {"uart0_puthex", 0xA, "a"},
        {"uart0_puthex", 0x10, "10"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sent_by(c.function, c.value), c.text) << c.function << " " << c.value;
}

TEST_F(UartDriverTest, PutsSendsTheBytesBeforeTheNulWithoutTranslation) {
    const uint32_t text = scratch.take(16);
    const char bytes[] = "a\nb\r\n";
    board.memory().write(text, bytes, sizeof bytes);
    EXPECT_EQ(sent_by("uart0_puts", text), "a\nb\r\n");
}

TEST_F(UartDriverTest, GetsStoresTheLineUpToItsLineFeed) {
    struct Case {
        std::string typed, stored;
    };
    const Case cases[] = {
        {"ab\r\n", "ab\r"},
        {"\n", ""},
        {"hola mundo\n", "hola mundo"},
    };
    for (const Case &c : cases) {
        const Guarded buffer = guarded_buffer(256);
        board.console().type(c.typed);
        call("uart0_gets", {buffer.begin});
        EXPECT_EQ(c_string_at(buffer.begin, 256), c.stored);
        EXPECT_TRUE(guards_intact(buffer));
    }
}

// UTXH0 and URXH0 are byte registers: a character goes out and comes in as one byte access,
// which the board takes without a width report.
TEST_F(UartDriverTest, TheDataRegistersAreReachedByByte) {
    constexpr uint32_t kUartUTXH0 = 0x01D00020;
    const RegisterWrites writes(board, kUartUTXH0, kUartUTXH0 + 4);
    call("uart0_putchar", {uint32_t('v')});
    board.console().type("x\n");
    EXPECT_EQ(call("uart0_getchar"), uint32_t('x'));
    ASSERT_EQ(writes.all().size(), 1u);
    EXPECT_EQ(writes.all()[0].address, kUartUTXH0);
    EXPECT_EQ(writes.all()[0].size, 1u);
    EXPECT_EQ(writes.all()[0].value & 0xFF, uint32_t('v'));
    EXPECT_EQ(console(), "v");
    for (const std::string &message : board.log().messages())
        EXPECT_EQ(message.find("width not supported"), std::string::npos) << message;
}

// With 16 bytes waiting the chip reports a count of 0 and the full bit: that is data too.
// The board's host sender stops one short of full, so the FIFO is filled in loop-back: the
// test writes 16 bytes to UTXH0 and the transmitter shifts them into the receive FIFO.
TEST_F(UartDriverTest, GetcharReadsAFullReceiveFifo) {
    constexpr uint32_t kUFSTAT0 = 0x01D00018, kUTXH0 = 0x01D00020;
    constexpr uint32_t kLoopBack = 1u << 5, kRxFull = 1u << 8;
    write(reg::UCON0, read(reg::UCON0) | kLoopBack);
    const std::string bytes = "0123456789abcdef";
    for (char c : bytes)
        board.memory().write8(kUTXH0, uint8_t(c));
    ASSERT_TRUE(board.run_until([&] { return (read(kUFSTAT0) & kRxFull) != 0; }, 0.1))
        << "the receive FIFO did not fill";
    ASSERT_EQ(read(kUFSTAT0) & 0x10F, kRxFull) << "full, with a count of 0";
    std::string got;
    for (size_t i = 0; i < bytes.size(); ++i)
        got += char(call("uart0_getchar", {}, 0.01));
    EXPECT_EQ(got, bytes);
}

TEST_F(UartDriverTest, ALongLineKeepsItsFirst255BytesAndTheNextLineIsReadWhole) {
    std::string long_line;
    for (int i = 0; i < 300; ++i)
        long_line += char('a' + i % 26);
    const Guarded buffer = guarded_buffer(256);
    board.console().type(long_line + "\n" + "next\n");
    call("uart0_gets", {buffer.begin});
    EXPECT_EQ(c_string_at(buffer.begin, 256), long_line.substr(0, 255));
    EXPECT_TRUE(guards_intact(buffer));
    call("uart0_gets", {buffer.begin});
    EXPECT_EQ(c_string_at(buffer.begin, 256), "next");
}

TEST_F(UartDriverTest, GetsIntoASmallBufferStopsAtItsSize) {
    const Guarded buffer = guarded_buffer(8);
    board.console().type("0123456789\n");
    call("uart0_getsn", {buffer.begin, 8});
    EXPECT_EQ(c_string_at(buffer.begin, 8), "0123456");
    EXPECT_TRUE(guards_intact(buffer));
}

TEST_F(UartDriverTest, GetintAndGethexFollowTheirDigitRules) {
    struct Case {
        const char *function, *typed;
        uint32_t value;
    };
    const Case cases[] = {
        {"uart0_getint", "-12\n", uint32_t(-12)},
        {"uart0_getint", "\n", 0},
        {"uart0_getint", "-\n", 0},
        {"uart0_getint", "1a\n", 59},                  // 'a' - '0' = 49: 1 x 10 + 49
        {"uart0_getint", "2147483648\n", 0x80000000u}, // wraps at 32 bits
        {"uart0_getint", "-2147483648\n", 0x80000000u},
        {"uart0_gethex", "1F\n", 31},
        {"uart0_gethex", "1f\n", 31},
        {"uart0_gethex", "0x10\n", 18448}, // 'x' - '0' = 72: (0 x 16 + 72) x 16 x 16 + 16
        {"uart0_gethex", "ffffffff\n", 0xFFFFFFFFu},
        {"uart0_gethex", "123456789\n", 0x23456789u}, // the leading digit wraps out
    };
    for (const Case &c : cases) {
        board.console().type(c.typed);
        EXPECT_EQ(call(c.function), c.value) << c.function << " \"" << c.typed << "\"";
    }
}

TEST_F(UartDriverTest, GetintOfAnOverlongLineReadsItsFirst255Bytes) {
    // 300 ones: only the first 255 count. Expected: the sum of 10^k for k < 255, mod 2^32.
    uint32_t expected = 0;
    for (int i = 0; i < 255; ++i)
        expected = expected * 10 + 1;
    board.console().type(std::string(300, '1') + "\n7\n");
    EXPECT_EQ(call("uart0_getint"), expected);
    EXPECT_EQ(call("uart0_getint"), 7u);
}

} // namespace
} // namespace vorn::testing
