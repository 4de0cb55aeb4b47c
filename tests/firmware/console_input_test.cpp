// Console input as a user at a terminal can send it: lines far longer than the firmware's
// buffers, any byte value, carriage returns without line feeds, lines back to back. Reading
// them never writes outside the buffer given (or, for the number readers, outside their own
// stack frame), and keeps what the line reader defines: at most size - 1 bytes, NUL after,
// the rest of a longer line dropped up to its 0x0A.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/bsp_fixture.h"

namespace vorn::testing {
namespace {

constexpr uint32_t kLineSize = 256; // UART0_LINE_SIZE
constexpr uint8_t kGuardByte = 0xA5;

class ConsoleInputTest : public BspTest {
  protected:
    void SetUp() override { init_system(); }

    // A buffer in scratch SDRAM with guard areas on both sides, all of it filled with a known
    // byte. Returns the buffer's first byte.
    static constexpr uint32_t kGuard = 64;
    uint32_t guarded(uint32_t size) {
        if (size + 2 * kGuard > area_size_) {
            area_size_ = size + 2 * kGuard;
            area_ = scratch.take(area_size_);
        }
        const std::vector<uint8_t> fill(area_size_, kGuardByte);
        board.memory().write(area_, fill.data(), area_size_);
        return area_ + kGuard;
    }

    // The line reader's result for `line` (without its 0x0A) into `size` bytes: its first
    // size - 1 bytes, NUL; the rest of the buffer as it was.
    static std::vector<uint8_t> expected_buffer(const std::string &line, uint32_t size) {
        std::vector<uint8_t> b(size, kGuardByte);
        const size_t kept = std::min<size_t>(line.size(), size - 1);
        std::copy(line.begin(), line.begin() + long(kept), b.begin());
        b[kept] = 0;
        return b;
    }

    // The buffer and its guards, compared with what they should hold.
    void expect_buffer(uint32_t at, const std::vector<uint8_t> &expected, const std::string &what) {
        std::vector<uint8_t> all(expected.size() + 2 * kGuard);
        board.memory().read(at - kGuard, all.data(), uint32_t(all.size()));
        for (uint32_t i = 0; i < all.size(); ++i) {
            const bool inside = i >= kGuard && i < kGuard + expected.size();
            const uint8_t want = inside ? expected[i - kGuard] : kGuardByte;
            if (all[i] != want) {
                ADD_FAILURE() << what << ": byte " << int64_t(i) - int64_t(kGuard) << " is 0x"
                              << std::hex << int(all[i]) << ", expected 0x" << int(want)
                              << (inside ? "" : " (a guard byte)");
                return;
            }
        }
    }

  private:
    uint32_t area_ = 0, area_size_ = 0;
};

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

TEST_F(ConsoleInputTest, AnyByteButLineFeedIsKeptAsItCame) {
    const std::string cases[] = {
        bytes({0x00}),
        bytes({'a', 0x00, 'b'}),
        bytes({0xFF, 0xFE, 0x80, 0x7F}),
        bytes({'a', '\r', 'b', '\r', '\r'}), // carriage returns without line feeds
        std::string(300, '\r'),
        std::string(255, char(0xFF)),
        std::string(256, char(0x00)),
        std::string(1000, char(0xFF)) + "tail",
    };
    for (const std::string &line : cases) {
        const uint32_t at = guarded(kLineSize);
        board.console().type(line + "\n");
        call("uart0_gets", {at});
        expect_buffer(at, expected_buffer(line, kLineSize),
                      "a line of " + std::to_string(line.size()) + " bytes");
    }
}

// Lines of 10 KB and more go by at 115200 baud: each takes most of a second to arrive.
TEST_F(ConsoleInputTest, VeryLongLinesBackToBackEachKeepTheirStart) {
    std::vector<std::string> lines;
    for (size_t length : {10000u, 0u, 257u, 12000u, 1u}) {
        std::string line;
        for (size_t i = 0; i < length; ++i)
            line += char('A' + (i * 7 + length) % 26);
        lines.push_back(line);
    }
    std::string typed;
    for (const std::string &line : lines)
        typed += line + "\n";
    board.console().type(typed);
    for (const std::string &line : lines) {
        const uint32_t at = guarded(kLineSize);
        call("uart0_gets", {at}, 2.0);
        expect_buffer(at, expected_buffer(line, kLineSize),
                      "a line of " + std::to_string(line.size()) + " bytes");
    }
    EXPECT_EQ(board.uart0().input_pending(), 0u);
}

// Random lines of random bytes (any value but 0x0A), some far longer than the buffer, read
// back to back into buffers of random sizes from 1 byte up.
TEST_F(ConsoleInputTest, RandomLinesIntoBuffersOfAnySize) {
    std::mt19937 random(20261222);
    struct Line {
        std::string text;
        uint32_t size;
    };
    std::vector<Line> lines;
    std::string typed;
    for (int n = 0; n < 240; ++n) {
        const bool is_long = random() % 4 == 0;
        const size_t length = is_long ? 256 + random() % 500 : random() % 80;
        std::string text;
        while (text.size() < length) {
            const char c = char(random() % 256);
            if (c != '\n')
                text += c;
        }
        lines.push_back({text, 1 + uint32_t(random() % 300)});
        typed += text + "\n";
    }
    board.console().type(typed);
    for (size_t n = 0; n < lines.size(); ++n) {
        const Line &line = lines[n];
        const uint32_t at = guarded(line.size);
        call("uart0_getsn", {at, line.size});
        expect_buffer(at, expected_buffer(line.text, line.size),
                      "line " + std::to_string(n) + " (" + std::to_string(line.text.size()) +
                          " bytes) into " + std::to_string(line.size));
        if (HasFailure())
            return;
    }
    EXPECT_EQ(board.uart0().input_pending(), 0u);
}

// The number readers' digit rules over the line the reader keeps: decimal digits (a leading
// '-' negates), hex digits in either case, any other byte counted as its value minus '0'
// (bytes are unsigned on the ARM), all modulo 2^32; a NUL ends the number.
uint32_t int_of(const std::string &kept) {
    size_t i = 0;
    const bool negative = !kept.empty() && kept[0] == '-';
    if (negative)
        ++i;
    uint32_t acc = 0;
    for (; i < kept.size() && kept[i] != 0; ++i)
        acc = acc * 10 + uint32_t(uint8_t(kept[i]) - '0');
    return negative ? 0u - acc : acc;
}

uint32_t hex_of(const std::string &kept) {
    uint32_t acc = 0;
    for (size_t i = 0; i < kept.size() && kept[i] != 0; ++i) {
        const uint8_t b = uint8_t(kept[i]);
        const uint32_t v = b >= 'A' && b <= 'F'   ? b - 'A' + 10u
                           : b >= 'a' && b <= 'f' ? b - 'a' + 10u
                                                  : uint32_t(b - '0');
        acc = acc * 16 + v;
    }
    return acc;
}

// getint and gethex read into a 256-byte line on their own stack. Below the stack pointer
// the stack is filled with a known byte: afterwards nothing at or above the pointer has
// changed, nothing further down than the line and a frame's saved registers, and the
// callee-saved registers are as they were.
TEST_F(ConsoleInputTest, NumberReadersStayInTheirFrameWithLongLines) {
    constexpr uint32_t kBelow = 2048, kAbove = 64, kFrameAllowance = kLineSize + 128;
    const int kSaved[] = {UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                          UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11};
    struct Case {
        const char *function;
        std::string line;
    };
    std::mt19937 random(7);
    std::string noise;
    while (noise.size() < 900) {
        const char b = char(1 + random() % 255); // no NUL: the whole line counts
        if (b != '\n')
            noise += b;
    }
    const Case cases[] = {
        {"uart0_getint", std::string(300, '9')},
        {"uart0_getint", "-" + std::string(5000, '7')},
        {"uart0_getint", noise},
        {"uart0_gethex", std::string(300, 'f')},
        {"uart0_gethex", std::string(4000, 'A') + "123"},
        {"uart0_gethex", noise},
        {"uart0_gethex", bytes({'1', 0x00, '2'}) + std::string(400, '3')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " of " + std::to_string(c.line.size()) + " bytes");
        const uint32_t sp = board.cpu().reg(UC_ARM_REG_SP);
        const std::vector<uint8_t> fill(kBelow, kGuardByte);
        board.memory().write(sp - kBelow, fill.data(), kBelow);
        std::vector<uint8_t> above(kAbove), after_above(kAbove);
        board.memory().read(sp, above.data(), kAbove);
        for (int r : kSaved)
            board.cpu().set_reg(r, 0x5A000000u + uint32_t(r));

        board.console().type(c.line + "\n");
        const uint32_t value = call(c.function, {}, 2.0);
        const std::string kept = c.line.substr(0, kLineSize - 1);
        EXPECT_EQ(value, std::string(c.function) == "uart0_getint" ? int_of(kept) : hex_of(kept));

        for (int r : kSaved)
            EXPECT_EQ(board.cpu().reg(r), 0x5A000000u + uint32_t(r)) << "register " << r;
        board.memory().read(sp, after_above.data(), kAbove);
        EXPECT_EQ(after_above, above) << "written above the stack pointer";
        std::vector<uint8_t> below(kBelow);
        board.memory().read(sp - kBelow, below.data(), kBelow);
        uint32_t lowest = kBelow;
        for (uint32_t i = 0; i < kBelow && lowest == kBelow; ++i)
            if (below[i] != kGuardByte)
                lowest = i;
        EXPECT_LE(kBelow - lowest, kFrameAllowance) << "stack written that far below the pointer";
        // The kept line itself, NUL-terminated, lies inside that frame.
        const std::string stored = kept + '\0';
        const std::string stack(below.begin(), below.end());
        EXPECT_NE(stack.find(stored), std::string::npos) << "the kept line is not on the stack";
    }
}

} // namespace
} // namespace vorn::testing
