// The keypad alone on its bus window: which row each address drives, which bit each key
// clears, several keys and rows at once, the any-key line, and the accesses it ignores.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "board/devices/keypad.h"

namespace vorn {
namespace {

// Row addresses the firmware reads: its scan, and its single-key test.
constexpr uint32_t kScanRow[4] = {0x0600001C, 0x0600001A, 0x06000016, 0x0600000E};
constexpr uint32_t kStatusRow[4] = {0x060000FD, 0x060000FB, 0x060000F7, 0x060000EF};

class KeypadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        keypad.any_key.listen([this](bool level) { line.push_back(level); });
    }
    uint32_t byte_at(uint32_t address) { return keypad.read(address - chip::kKeypad.base, 1); }
    void hold(std::initializer_list<unsigned> keys) {
        for (unsigned k : keys)
            keypad.press(k);
    }

    Scheduler sched;
    GuestLog log;
    Keypad keypad{sched, log};
    std::vector<bool> line;
};

TEST_F(KeypadTest, EachKeyClearsItsColumnBitInItsRowOnly) {
    struct Case {
        unsigned key, row;
        uint8_t byte; // the row's byte with the key alone down; upper nibble pulled up
    };
    const Case cases[] = {
        {0x0, 0, 0xF7}, {0x1, 0, 0xFB}, {0x2, 0, 0xFD}, {0x3, 0, 0xFE},
        {0x4, 1, 0xF7}, {0x5, 1, 0xFB}, {0x6, 1, 0xFD}, {0x7, 1, 0xFE},
        {0x8, 2, 0xF7}, {0x9, 2, 0xFB}, {0xA, 2, 0xFD}, {0xB, 2, 0xFE},
        {0xC, 3, 0xF7}, {0xD, 3, 0xFB}, {0xE, 3, 0xFD}, {0xF, 3, 0xFE},
    };
    for (const auto &c : cases) {
        keypad.press(c.key);
        for (unsigned row = 0; row < 4; ++row) {
            const uint32_t expected = row == c.row ? c.byte : 0xFF;
            EXPECT_EQ(byte_at(kScanRow[row]), expected) << "key " << c.key << " row " << row;
            EXPECT_EQ(byte_at(kStatusRow[row]), expected) << "key " << c.key << " row " << row;
        }
        keypad.release(c.key);
    }
}

TEST_F(KeypadTest, SeveralKeysReadTogetherInTheirRows) {
    struct Case {
        std::initializer_list<unsigned> keys;
        uint8_t rows[4];
    };
    const Case cases[] = {
        {{0x4, 0x6}, {0xFF, 0xF5, 0xFF, 0xFF}},           // bits 3 and 1 of row 1
        {{0x0, 0x1, 0x2, 0x3}, {0xF0, 0xFF, 0xFF, 0xFF}}, // the whole of row 0
        {{0x1, 0x9, 0xF}, {0xFB, 0xFF, 0xFB, 0xFE}},      {{0x5, 0x9}, {0xFF, 0xFB, 0xFB, 0xFF}},
        {{0xC, 0xF, 0x3}, {0xFE, 0xFF, 0xFF, 0xF6}},
    };
    for (const auto &c : cases) {
        hold(c.keys);
        for (unsigned row = 0; row < 4; ++row) {
            EXPECT_EQ(byte_at(kScanRow[row]), c.rows[row]) << "row " << row;
            EXPECT_EQ(byte_at(kStatusRow[row]), c.rows[row]) << "row " << row;
        }
        for (unsigned k : c.keys)
            keypad.release(k);
    }
}

TEST_F(KeypadTest, EveryRowWithItsAddressBitClearIsDriven) {
    hold({0x0, 0x6, 0xA, 0xD}); // row 0 bit 3, row 1 bit 1, row 2 bit 1, row 3 bit 2
    struct Case {
        uint32_t offset;
        uint8_t byte;
    };
    const Case cases[] = {
        {0x14, 0xF5},  // A1, A3 low: rows 0 and 2, 0111 & 1101
        {0x0C, 0xF3},  // A1, A4 low: rows 0 and 3, 0111 & 1011
        {0x00, 0xF1},  // all four rows: 0111 & 1101 & 1101 & 1011
        {0x1E, 0xFF},  // no row driven: all contacts open
        {0x1F, 0xFF},  // A0 is not wired to the matrix
        {0x7FE, 0xFF}, // nor are the lines above A4
        {0x7FC, 0xF7}, // row 0 alone, high lines set
        {0x1D, 0xF7},  // row 0 alone, A0 set
    };
    for (const auto &c : cases)
        EXPECT_EQ(keypad.read(c.offset, 1), c.byte) << std::hex << c.offset;
}

TEST_F(KeypadTest, AnyKeyLineIsLowWhileAnyKeyIsDown) {
    EXPECT_TRUE(keypad.any_key_line());
    keypad.press(3);
    keypad.press(7);
    keypad.press(3); // already down
    keypad.release(3);
    EXPECT_FALSE(keypad.any_key_line()); // key 7 still down
    keypad.release(7);
    keypad.release(7);
    keypad.press(0xF);
    EXPECT_EQ(line, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(keypad.down(0xF));
    EXPECT_FALSE(keypad.down(7));
}

TEST_F(KeypadTest, WideReadsAnswerTheByteAndWritesChangeNothing) {
    hold({0x9});
    EXPECT_EQ(keypad.read(0x16, 2), 0xFBu);
    EXPECT_EQ(keypad.read(0x16, 4), 0xFBu);
    EXPECT_TRUE(log.contains("keypad: 2-byte read"));
    EXPECT_TRUE(log.contains("keypad: 4-byte read"));
    keypad.write(0x16, 0x00, 1);
    EXPECT_TRUE(log.contains("keypad: write"));
    EXPECT_EQ(keypad.read(0x16, 1), 0xFBu);
    EXPECT_TRUE(keypad.down(0x9));
}

TEST_F(KeypadTest, ResetLeavesHeldKeysDown) {
    hold({0x5});
    keypad.reset();
    EXPECT_TRUE(keypad.down(0x5));
    EXPECT_FALSE(keypad.any_key_line());
    EXPECT_EQ(byte_at(kScanRow[1]), 0xFBu);
}

TEST_F(KeypadTest, KeysOutsideTheMatrixThrow) {
    EXPECT_THROW(keypad.press(16), std::out_of_range);
    EXPECT_THROW(keypad.release(100), std::out_of_range);
    EXPECT_THROW((void)keypad.down(16), std::out_of_range);
    EXPECT_TRUE(line.empty());
}

} // namespace
} // namespace vorn
