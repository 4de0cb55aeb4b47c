// The keypad driver against the board's keypad: the scan's order and its bus reads, the
// single-key test, debouncing, the waits, timing and time-outs, and the interrupt line.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support/bsp_fixture.h"

namespace vorn::testing {
namespace {

constexpr uint32_t kKeypadFailure = 0xFF, kKeypadTimeout = 0xFE, kKeyDown = 1, kKeyUp = 0;
constexpr unsigned kKeypadSource = 24; // EINT1

class KeypadDriverTest : public BspTest {
  protected:
    void SetUp() override {
        init_system();
        call("keypad_init", {}, 2.0);
        board.keypad().on_read = [this](uint32_t offset) { reads.push_back(offset); };
    }
    void hold(std::initializer_list<unsigned> keys) {
        for (unsigned k = 0; k < 16; ++k)
            board.keypad().release(k);
        for (unsigned k : keys)
            board.keypad().press(k);
        board.run_for(0.001);
    }
    // A call that blocks on the user: the presses are scheduled from now.
    uint32_t call_and_time(std::string_view function, std::initializer_list<uint32_t> args,
                           double *seconds, double timeout = 5.0) {
        const double start = board.seconds();
        const uint32_t r = call(function, args, timeout);
        *seconds = board.seconds() - start;
        return r;
    }
    double now() const { return const_cast<Board &>(board).seconds(); }

    std::vector<uint32_t> reads;
};

TEST_F(KeypadDriverTest, ScanFindsTheLowestCodeReadingRowsOnlyAsNeeded) {
    struct Case {
        std::vector<unsigned> held;
        uint32_t code;
        std::vector<uint32_t> rows_read; // offsets in bank 3
    };
    const std::vector<uint32_t> all_rows = {0x1C, 0x1A, 0x16, 0x0E};
    const Case cases[] = {
        {{}, kKeypadFailure, all_rows},    {{5, 9}, 0x5, {0x1C, 0x1A}}, {{3, 0}, 0x0, {0x1C}},
        {{7, 4}, 0x4, {0x1C, 0x1A}}, {{0xC, 0xF}, 0xC, all_rows}, {{0xB}, 0xB, {0x1C, 0x1A, 0x16}},
    };
    for (const Case &c : cases) {
        for (unsigned k = 0; k < 16; ++k)
            board.keypad().release(k);
        for (unsigned k : c.held)
            board.keypad().press(k);
        reads.clear();
        EXPECT_EQ(call("keypad_scan"), c.code);
        EXPECT_EQ(reads, c.rows_read) << "code " << c.code;
    }
}

TEST_F(KeypadDriverTest, StatusReadsTheKeysOwnRowAtItsOwnAddress) {
    hold({6, 1, 0xE});
    const uint32_t status_rows[4] = {0xFD, 0xFB, 0xF7, 0xEF};
    for (unsigned k = 0; k < 16; ++k) {
        reads.clear();
        EXPECT_EQ(call("keypad_status", {k}), (k == 6 || k == 1 || k == 0xE) ? kKeyDown : kKeyUp) << k;
        EXPECT_EQ(reads, std::vector<uint32_t>{status_rows[k / 4]}) << k;
    }
    reads.clear();
    EXPECT_EQ(call("keypad_status", {0x10}), kKeyUp);
    EXPECT_TRUE(reads.empty());
}

TEST_F(KeypadDriverTest, GetcharOfAPressReturnsItsCodeAfterTheRelease) {
    board.input().tap_key(0xA, now() + 0.05, 0.2);
    double took = 0;
    EXPECT_EQ(call_and_time("keypad_getchar", {}, &took), 0xAu);
    EXPECT_NEAR(took, 0.05 + 0.2 + 0.1, 0.01); // press, hold, release debounce
}

TEST_F(KeypadDriverTest, ATapShorterThanTheDebounceIsNoKey) {
    board.input().tap_key(3, now() + 0.05, 0.02);
    double took = 0;
    EXPECT_EQ(call_and_time("keypad_getchar", {}, &took), kKeypadFailure);
    EXPECT_NEAR(took, 0.05 + 0.03 + 0.1, 0.01);
}

TEST_F(KeypadDriverTest, BouncingContactsStillGiveOneKey) {
    board.input().set_bounce_ms(5);
    board.input().tap_key(7, now() + 0.05, 0.2);
    EXPECT_EQ(call("keypad_getchar", {}, 2.0), 7u);
}

TEST_F(KeypadDriverTest, WaitKeydownSitsOutOtherKeys) {
    const double t = now();
    board.input().tap_key(2, t + 0.01, 0.2);
    board.input().tap_key(3, t + 0.5, 1.0);
    call("keypad_wait_keydown", {3}, 3.0);
    EXPECT_NEAR(now() - t, 0.5 + 0.03, 0.005);
    EXPECT_TRUE(board.keypad().down(3));
}

TEST_F(KeypadDriverTest, WaitKeyupNeedsTheKeysWholePress) {
    const double t = now();
    board.input().tap_key(9, t + 0.01, 0.1);
    board.input().tap_key(4, t + 0.3, 0.2);
    call("keypad_wait_keyup", {4}, 3.0);
    EXPECT_NEAR(now() - t, 0.3 + 0.2 + 0.1, 0.005);
}

TEST_F(KeypadDriverTest, TimeoutGetcharCoversThePressAndTheRelease) {
    struct Case {
        const char *what;
        double press_at, hold; // negative: no press
        uint32_t result;
        double returns_after;
    };
    const Case cases[] = {
        {"no key", -1, 0, kKeypadTimeout, 1.0},
        {"a key held past the limit", 0.2, 2.0, kKeypadTimeout, 1.0},
        {"a press and release in time", 0.2, 0.3, 0x6, 0.5 + 0.1},
    };
    for (const Case &c : cases) {
        const double t = now();
        if (c.press_at >= 0)
            board.input().tap_key(6, t + c.press_at, c.hold);
        EXPECT_EQ(call("keypad_timeout_getchar", {1000}, 3.0), c.result) << c.what;
        EXPECT_NEAR(now() - t, c.returns_after, 0.005) << c.what;
        board.run_for(2.5); // every key up again
    }
}

// Timer 3 counts tenths of a millisecond in 16 bits: a limit past 6553 ms is cut to 6553,
// never wrapped to a short one (6554 ms would be 4 ticks).
TEST_F(KeypadDriverTest, TimeoutGetcharCutsLongLimitsToTheTimersRange) {
    for (uint32_t ms : {6553u, 6554u, 13110u, 65535u}) {
        const double t = now();
        EXPECT_EQ(call("keypad_timeout_getchar", {ms}, 8.0), kKeypadTimeout) << ms << " ms";
        EXPECT_NEAR(now() - t, 6.553, 0.005) << ms << " ms";
    }
}

TEST_F(KeypadDriverTest, GetchartimeMeasuresThePress) {
    board.input().tap_key(0xF, now() + 0.05, 0.5);
    const uint32_t ms = scratch.take(4);
    EXPECT_EQ(call("keypad_getchartime", {ms}, 2.0), 0xFu);
    const uint16_t held = board.memory().read16(ms);
    EXPECT_GE(held, 499);
    EXPECT_LE(held, 500);
}

TEST_F(KeypadDriverTest, OpenSendsPressesToTheHandlerAndCloseTakesItBack) {
    const uint32_t handler = install_counting_handler(kKeypadSource);
    call("keypad_open", {handler});
    EXPECT_EQ(read(layout::vector_slot_of_source(kKeypadSource)), handler);
    park_idle(board);
    const double t = now();
    board.input().tap_key(1, t + 0.01, 0.05);
    board.input().tap_key(2, t + 0.10, 0.05);
    board.run_for(0.2);
    EXPECT_EQ(handler_calls(), 2u);
    call("keypad_close");
    EXPECT_EQ(read(layout::vector_slot_of_source(kKeypadSource)), board.symbol("isr_KEYPAD_dummy"));
    EXPECT_EQ(read(reg::INTMSK) & (1u << kKeypadSource), 1u << kKeypadSource);
    park_idle(board);
    board.input().tap_key(3, now() + 0.01, 0.05);
    board.run_for(0.1);
    EXPECT_EQ(handler_calls(), 2u);
    EXPECT_FALSE(board.fault().has_value());
}

// A press made before the handler is attached was latched by the interrupt controller;
// keypad_open clears it, so the handler sees only presses made after it.
TEST_F(KeypadDriverTest, OpenDropsAPressMadeBeforeIt) {
    park_idle(board);
    board.input().tap_key(4, now() + 0.01, 0.05);
    board.run_for(0.1);
    const uint32_t handler = install_counting_handler(kKeypadSource);
    call("keypad_open", {handler});
    park_idle(board);
    board.run_for(0.05);
    EXPECT_EQ(handler_calls(), 0u);
    board.input().tap_key(4, now() + 0.01, 0.05);
    board.run_for(0.1);
    EXPECT_EQ(handler_calls(), 1u);
    call("keypad_close");
}

// EINT1 triggers on the falling edge of the any-key line: the handler runs as the key goes
// down, and not again when it comes up.
TEST_F(KeypadDriverTest, TheHandlerRunsAtThePressNotAtTheRelease) {
    const uint32_t handler = install_counting_handler(kKeypadSource);
    call("keypad_open", {handler});
    park_idle(board);
    const double t = now();
    board.input().tap_key(9, t + 0.01, 0.2);
    board.run_for(0.005);
    EXPECT_EQ(handler_calls(), 0u) << "before the press";
    board.run_for(0.01);
    EXPECT_EQ(handler_calls(), 1u) << "just after the press";
    board.run_for(0.3);
    EXPECT_EQ(handler_calls(), 1u) << "after the release";
    call("keypad_close");
}

// The keypad sits on bank 3 and is selected by nGCS3, PB8's function: with PB8 an output
// the bus read finds nobody (the pulled-up bus, no key seen) and the board says why.
TEST_F(KeypadDriverTest, TheKeypadAnswersOnlyWhilePb8IsNgcs3) {
    board.keypad().press(5); // row 1, second key: bit 2 of the row byte
    struct Case {
        uint32_t pconb;
        uint8_t row_byte;
    };
    const Case cases[] = {
        {0x7FF, 0xFB},          // reset: PB8 is nGCS3
        {0x7FF & ~0x100, 0xFF}, // PB8 an output: no chip select
        {0x14F, 0xFB},          // the firmware's set-up: nGCS3 again
    };
    for (const Case &c : cases) {
        write(reg::PCONB, c.pconb);
        EXPECT_EQ(board.memory().read8(0x0600001A), c.row_byte) << std::hex << c.pconb;
    }
    EXPECT_TRUE(board.log().contains("PB8 not in its nGCS3 function"));
}

} // namespace
} // namespace vorn::testing
