// The board's face for front ends where it does more than pass a call on: guest memory read
// from the memories alone, a control reaching the keypad or the pushbuttons as asked, and the
// interrupt controller's mask as a front end asks about it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "board/front_face.h"
#include "board/machine/s3c44b0x.h"
#include "support/checked_board.h"

namespace vorn::testing {
namespace {

// Each test gets a fresh board of its own. The face is built on a reference to it, so `board` has
// to stay declared first: members are constructed in the order of their declaration.
class FrontFaceTest : public ::testing::Test {
  protected:
    Board board{checked_board(/*bench_scratch*/ true, /*capture_audio*/ false)};
    FrontFace face{board};
};

TEST_F(FrontFaceTest, ReadsGuestMemoryAsTheFirmwareStoredIt) {
    // The five-byte read spans both writes. The word 0x11223344 has its lowest byte at the lowest
    // address, so it comes back as 44 33 22 11, followed by the single 55.
    board.memory().write32(layout::kScratchBase, 0x11223344);
    board.memory().write8(layout::kScratchBase + 4, 0x55);
    std::array<uint8_t, 5> bytes{};
    ASSERT_TRUE(face.read_guest(layout::kScratchBase, bytes.data(), 5));
    EXPECT_EQ(bytes, (std::array<uint8_t, 5>{0x44, 0x33, 0x22, 0x11, 0x55})) << "little-endian";
}

TEST_F(FrontFaceTest, RefusesDevicesAndRangesLeavingTheMemories) {
    std::array<uint8_t, 8> bytes;
    // A pattern the face would hardly write by itself, so that a refused read that still copied
    // something shows up in the comparison at the end.
    bytes.fill(0xA5);
    const std::array<uint8_t, 8> untouched = bytes;
    EXPECT_FALSE(face.read_guest(chip::kUart0.base, bytes.data(), 4)) << "UART0's registers";
    EXPECT_FALSE(face.read_guest(chip::kIntc.base, bytes.data(), 4));
    // The first four of these eight bytes are real SDRAM. The range is refused as a whole, and not
    // even its valid half may reach the buffer.
    EXPECT_FALSE(face.read_guest(layout::kSdramEnd - 4, bytes.data(), 8)) << "past SDRAM's end";
    EXPECT_EQ(bytes, untouched);
}

TEST_F(FrontFaceTest, ControlsReachTheKeyOrTheButtonAtTheirTimes) {
    const double t = face.seconds();
    // Times are absolute board seconds. The first run ends at t+0.015: key 9 is down since
    // t+0.010, Left is inside its tap from t+0.010 to t+0.025, and Right waits for t+0.020. The
    // second run ends at t+0.030, past all of them.
    face.press(BoardControl::of_key(9), t + 0.010);
    face.press(BoardControl::of_button(Pushbuttons::Button::Right), t + 0.020);
    face.tap(BoardControl::of_button(Pushbuttons::Button::Left), t + 0.010, 0.015);
    face.run_for(0.015);
    EXPECT_TRUE(face.key_down(9));
    EXPECT_FALSE(face.key_down(8));
    EXPECT_FALSE(face.button_down(Pushbuttons::Button::Right)) << "not yet";
    EXPECT_TRUE(face.button_down(Pushbuttons::Button::Left)) << "within its tap";
    face.run_for(0.015);
    EXPECT_TRUE(face.button_down(Pushbuttons::Button::Right));
    EXPECT_FALSE(face.button_down(Pushbuttons::Button::Left)) << "its tap over";
    face.release(BoardControl::of_key(9), face.seconds());
    face.release(BoardControl::of_button(Pushbuttons::Button::Right), face.seconds());
    // The releases are queued for the present moment; this short run lets the board reach and
    // apply them, which also empties the queue counted below.
    face.run_for(0.001);
    EXPECT_FALSE(face.key_down(9));
    EXPECT_FALSE(face.button_down(Pushbuttons::Button::Right));
    EXPECT_EQ(face.inputs_pending(), 0u);
}

TEST_F(FrontFaceTest, AnInterruptIsUnmaskedOnlyWithItsBitAndTheGlobalBitClear) {
    constexpr unsigned kSource = 13; // timer 0
    const uint32_t intmsk = chip::kIntc.base + InterruptController::INTMSK;
    // A set bit masks. The last row is 0x03FFDFFF: each other source is masked while bits 13 and
    // 26 are clear, so timer 0 still gets through.
    const struct {
        uint32_t mask;
        bool unmasked;
    } cases[] = {
        {0, true},
        {1u << kSource, false},
        {1u << 26, false},
        {1u << (kSource - 1), true},
        {0x07FFFFFF & ~(1u << kSource) & ~(1u << 26), true},
    };
    for (const auto &c : cases) {
        board.memory().write32(intmsk, c.mask);
        EXPECT_EQ(face.interrupt_unmasked(kSource), c.unmasked) << std::hex << c.mask;
    }
}

} // namespace
} // namespace vorn::testing
