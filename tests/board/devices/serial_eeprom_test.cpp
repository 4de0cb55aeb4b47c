// The serial EEPROM as the IIC controller drives it, byte by byte: which device bytes it
// answers, page writes and their roll-over, the write cycle started by STOP during which it
// does not acknowledge, and current-address, random and sequential reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/core/clock.h"
#include "board/core/scheduler.h"
#include "board/devices/serial_eeprom.h"

namespace vorn {
namespace {

class SerialEepromTest : public ::testing::Test {
  protected:
    SerialEepromTest() : content(SerialEeprom::kSize) {
        for (uint32_t i = 0; i < content.size(); ++i)
            content[i] = uint8_t(i ^ 0x5A);
    }
    // START, the device byte for a write of `address`, the address byte, the data, STOP.
    bool write_bytes(uint16_t address, const std::vector<uint8_t> &data) {
        if (!eeprom.start(uint8_t(0xA0 | (address >> 7 & 6))) || !eeprom.write(uint8_t(address)))
            return false;
        for (uint8_t b : data)
            EXPECT_TRUE(eeprom.write(b));
        eeprom.stop();
        return true;
    }
    // A random read: the dummy write of the address, a repeated START, then `n` bytes.
    std::vector<uint8_t> read_bytes(uint16_t address, unsigned n) {
        EXPECT_TRUE(eeprom.start(uint8_t(0xA0 | (address >> 7 & 6))));
        EXPECT_TRUE(eeprom.write(uint8_t(address)));
        EXPECT_TRUE(eeprom.start(0xA1));
        std::vector<uint8_t> bytes;
        for (unsigned i = 0; i < n; ++i)
            bytes.push_back(eeprom.read(i + 1 < n));
        eeprom.stop();
        return bytes;
    }
    void finish_write() {
        sched.advance_to(sched.next_event());
        sched.run_due();
    }

    std::vector<uint8_t> content;
    Scheduler sched;
    Clock clock;
    SerialEeprom eeprom{content.data(), sched, clock};
};

TEST_F(SerialEepromTest, AnswersOnlyItsOwnDeviceBytes) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        const bool ours = (byte & 0xF8) == 0xA0; // 1010, A2 = 0, any P1 P0, R/W
        EXPECT_EQ(eeprom.start(uint8_t(byte)), ours) << byte;
        eeprom.stop();
    }
    EXPECT_EQ(sched.next_event(), kNever) << "no write without data";
}

TEST_F(SerialEepromTest, RandomAndSequentialReadsInEachQuarter) {
    for (uint16_t address : {0x000, 0x105, 0x2FF, 0x3F0}) {
        SCOPED_TRACE(address);
        const std::vector<uint8_t> got = read_bytes(address, 3);
        ASSERT_EQ(got.size(), 3u);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(got[i], content[(address + i) % SerialEeprom::kSize]);
    }
    // The counter rolls over from the last byte to the first; a current-address read goes on.
    const std::vector<uint8_t> end = read_bytes(0x3FF, 2);
    ASSERT_EQ(end.size(), 2u);
    EXPECT_EQ(end[1], content[0]);
    ASSERT_TRUE(eeprom.start(0xA1));
    EXPECT_EQ(eeprom.read(false), content[1]);
    eeprom.stop();
}

TEST_F(SerialEepromTest, APageWriteLandsAtStopAfterTheWriteCycleAndRollsOverInItsPage) {
    const uint64_t start = sched.now();
    ASSERT_TRUE(write_bytes(0x21C, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(content[0x21C], uint8_t(0x21C ^ 0x5A)) << "nothing before the write cycle";
    EXPECT_FALSE(eeprom.start(0xA0)) << "no ACK while the part writes";
    eeprom.stop();
    finish_write();
    EXPECT_EQ(sched.now() - start, clock.cycles_for(SerialEeprom::kWriteSeconds));
    // 0x21C..0x21F, then the page's first bytes 0x210, 0x211.
    const uint8_t expected[][2] = {{0x1C, 1}, {0x1D, 2}, {0x1E, 3},
                                   {0x1F, 4}, {0x10, 5}, {0x11, 6}};
    for (const auto &[low, value] : expected)
        EXPECT_EQ(content[0x200 | low], value) << int(low);
    EXPECT_EQ(content[0x212], uint8_t(0x212 ^ 0x5A));
    EXPECT_EQ(content[0x220], uint8_t(0x220 ^ 0x5A));
    EXPECT_TRUE(eeprom.start(0xA0));
}

TEST_F(SerialEepromTest, ARepeatedStartBeforeStopWritesNothing) {
    ASSERT_TRUE(eeprom.start(0xA0));
    ASSERT_TRUE(eeprom.write(0x40));
    ASSERT_TRUE(eeprom.write(0x99));
    ASSERT_TRUE(eeprom.start(0xA1));
    EXPECT_EQ(eeprom.read(false), content[0x41]);
    eeprom.stop();
    EXPECT_EQ(sched.next_event(), kNever);
    EXPECT_EQ(content[0x40], uint8_t(0x40 ^ 0x5A));
}

} // namespace
} // namespace vorn
