// The pushbutton driver against the board's buttons: the left one's priority, the status of
// one or both, the waits, getchar with a second button, the time-out and the interrupt.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/bsp_fixture.h"

namespace vorn::testing {
namespace {

constexpr uint32_t kLeftButton = 0x40, kRightButton = 0x80, kPbFailure = 0xFF, kPbTimeout = 0xFE;
constexpr uint32_t kPbDown = 1, kPbUp = 0;
constexpr unsigned kPbSource = 21; // EINT4..7
using Button = Pushbuttons::Button;

class PbsDriverTest : public BspTest {
  protected:
    void SetUp() override {
        init_system();
        call("pbs_init", {}, 2.0);
    }
    void hold(bool left, bool right) {
        left ? board.buttons().press(Button::Left) : board.buttons().release(Button::Left);
        right ? board.buttons().press(Button::Right) : board.buttons().release(Button::Right);
    }
    double now() { return board.seconds(); }
};

TEST_F(PbsDriverTest, ScanAndStatusOfEveryCombination) {
    struct Case {
        bool left, right;
        uint32_t scan, status_left, status_right, status_both;
    };
    const Case cases[] = {
        {false, false, kPbFailure, kPbUp, kPbUp, kPbUp},
        {false, true, kRightButton, kPbUp, kPbDown, kPbUp},
        {true, false, kLeftButton, kPbDown, kPbUp, kPbUp},
        {true, true, kLeftButton, kPbDown, kPbDown, kPbDown},
    };
    for (const Case &c : cases) {
        hold(c.left, c.right);
        EXPECT_EQ(call("pb_scan"), c.scan) << c.left << c.right;
        EXPECT_EQ(call("pb_status", {kLeftButton}), c.status_left);
        EXPECT_EQ(call("pb_status", {kRightButton}), c.status_right);
        EXPECT_EQ(call("pb_status", {kLeftButton | kRightButton}), c.status_both);
    }
}

TEST_F(PbsDriverTest, GetcharKeepsTheFirstButtonUntilBothAreUp) {
    const double t = now();
    board.input().tap_button(Button::Right, t + 0.05, 0.4);
    board.input().tap_button(Button::Left, t + 0.2, 0.5); // pressed after the scan
    EXPECT_EQ(call("pb_getchar", {}, 2.0), kRightButton);
    EXPECT_NEAR(now() - t, 0.7 + 0.1, 0.005);
}

TEST_F(PbsDriverTest, AShortTapIsNoButton) {
    board.input().tap_button(Button::Left, now() + 0.05, 0.01);
    EXPECT_EQ(call("pb_getchar", {}, 2.0), kPbFailure);
}

TEST_F(PbsDriverTest, WaitAnyKeydownNeedsBothButtons) {
    board.input().press_button(Button::Left, now() + 0.01);
    EXPECT_THROW(call("pb_wait_any_keydown", {}, 0.5), std::runtime_error);
    board.input().press_button(Button::Right, now() + 0.01);
    call("pb_wait_any_keydown", {}, 0.5);
    board.input().release_button(Button::Right, now() + 0.05);
    const double t = now();
    call("pb_wait_any_keyup", {}, 1.0);
    // Both are down already: its 30 ms pass before the right one lets go, then 100 ms.
    EXPECT_NEAR(now() - t, 0.05 + 0.1, 0.005);
}

TEST_F(PbsDriverTest, WaitKeyupOfOneButtonIgnoresTheOther) {
    const double t = now();
    board.input().tap_button(Button::Left, t + 0.01, 0.3);
    board.input().tap_button(Button::Right, t + 0.1, 0.1);
    call("pb_wait_keyup", {kRightButton}, 1.0);
    EXPECT_NEAR(now() - t, 0.2 + 0.1, 0.005);
}

TEST_F(PbsDriverTest, TimeoutGetcharWithoutAPress) {
    const double t = now();
    EXPECT_EQ(call("pb_timeout_getchar", {500}, 1.0), kPbTimeout);
    EXPECT_NEAR(now() - t, 0.5, 0.005);
    board.input().tap_button(Button::Right, now() + 0.1, 0.1);
    EXPECT_EQ(call("pb_timeout_getchar", {500}, 1.0), kRightButton);
}

// As for the keypad: limits past timer 3's 6553 ms are cut to it, not wrapped.
TEST_F(PbsDriverTest, TimeoutGetcharCutsLongLimitsToTheTimersRange) {
    for (uint32_t ms : {6553u, 6554u, 13110u, 65535u}) {
        const double t = now();
        EXPECT_EQ(call("pb_timeout_getchar", {ms}, 8.0), kPbTimeout) << ms << " ms";
        EXPECT_NEAR(now() - t, 6.553, 0.005) << ms << " ms";
    }
}

TEST_F(PbsDriverTest, GetchartimeMeasuresThePress) {
    board.input().tap_button(Button::Left, now() + 0.05, 0.25);
    const uint32_t ms = scratch.take(4);
    EXPECT_EQ(call("pb_getchartime", {ms}, 2.0), kLeftButton);
    const uint16_t held = board.memory().read16(ms);
    EXPECT_GE(held, 249);
    EXPECT_LE(held, 250);
}

TEST_F(PbsDriverTest, OpenSendsPressesToTheHandlerAndCloseTakesItBack) {
    const uint32_t handler = install_counting_handler(kPbSource);
    call("pbs_open", {handler});
    EXPECT_EQ(read(reg::EXTINTPND) & 0xC, 0u);
    park_idle(board);
    const double t = now();
    board.input().tap_button(Button::Left, t + 0.01, 0.05);
    board.input().tap_button(Button::Right, t + 0.1, 0.05);
    board.run_for(0.2);
    EXPECT_EQ(handler_calls(), 2u);
    EXPECT_EQ(read(reg::EXTINTPND) & 0xC, 0xCu) << "both lines' pending bits, left to the handler";
    call("pbs_close");
    EXPECT_EQ(read(layout::vector_slot_of_source(kPbSource)), board.symbol("isr_PB_dummy"));
    park_idle(board);
    board.input().tap_button(Button::Left, now() + 0.01, 0.05);
    board.run_for(0.1);
    EXPECT_EQ(handler_calls(), 2u);
}

// A press made before the handler is attached left its line's pending bit and the
// controller's request; pbs_open clears both, so only later presses reach the handler.
TEST_F(PbsDriverTest, OpenDropsAPressMadeBeforeIt) {
    for (Button b : {Button::Left, Button::Right}) {
        SCOPED_TRACE(b == Button::Left ? "left" : "right");
        park_idle(board);
        board.input().tap_button(b, now() + 0.01, 0.05);
        board.run_for(0.1);
        const uint32_t handler = install_counting_handler(kPbSource);
        call("pbs_open", {handler});
        EXPECT_EQ(read(reg::EXTINTPND) & 0xC, 0u);
        park_idle(board);
        board.run_for(0.05);
        EXPECT_EQ(handler_calls(), 0u);
        board.input().tap_button(b, now() + 0.01, 0.05);
        board.run_for(0.1);
        EXPECT_EQ(handler_calls(), 1u);
        call("pbs_close");
        write(reg::EXTINTPND, 0xC); // what the handler left, for the next button
    }
}

// EINT6 and EINT7 trigger on the falling edge: the handler runs as a button goes down, and
// not again when it comes up.
TEST_F(PbsDriverTest, TheHandlerRunsAtThePressNotAtTheRelease) {
    for (Button b : {Button::Left, Button::Right}) {
        SCOPED_TRACE(b == Button::Left ? "left" : "right");
        const uint32_t handler = install_counting_handler(kPbSource);
        call("pbs_open", {handler});
        park_idle(board);
        board.input().tap_button(b, now() + 0.01, 0.2);
        board.run_for(0.005);
        EXPECT_EQ(handler_calls(), 0u) << "before the press";
        board.run_for(0.01);
        EXPECT_EQ(handler_calls(), 1u) << "just after the press";
        board.run_for(0.3);
        EXPECT_EQ(handler_calls(), 1u) << "after the release";
        call("pbs_close");
        write(reg::EXTINTPND, 0xC);
    }
}

} // namespace
} // namespace vorn::testing
