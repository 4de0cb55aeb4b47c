// The IIC controller as a master with the board's EEPROM on its bus, driven through its
// registers the way start-up code drives it: a byte write, the random read after it, the
// byte time, the ACK bit, a device that is not there, and the interrupt.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/chip/iic.h"
#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "board/devices/serial_eeprom.h"

namespace vorn {
namespace {

constexpr uint32_t kIicAckEnable = 0x80, kIicIntEnable = 0x20, kIicPending = 0x10;
constexpr uint32_t kIicMasterTx = 0xD0, kIicMasterRx = 0x90, kIicStart = 0x20;
constexpr uint32_t kIicClockValue = 12; // SCL = MCLK / 16 / 13

class IicTest : public ::testing::Test {
  protected:
    IicTest() : content(SerialEeprom::kSize) {
        for (uint32_t i = 0; i < content.size(); ++i)
            content[i] = uint8_t(i * 3);
        iic.attach(eeprom);
        iic.interrupt.listen([this](bool) { ++interrupts; });
        iic.write(Iic::IICCON, kIicAckEnable | kIicIntEnable | kIicClockValue, 4);
    }
    uint32_t con() { return iic.read(Iic::IICCON, 4); }
    uint32_t stat() { return iic.read(Iic::IICSTAT, 4); }
    // Waits for the pending bit as polling code would, returning the cycles it took.
    uint64_t wait_pending() {
        const uint64_t start = sched.now();
        while (!(con() & kIicPending)) {
            if (sched.next_event() == kNever)
                ADD_FAILURE() << "the bus never stalls";
            if (sched.next_event() == kNever)
                return 0;
            sched.advance_to(sched.next_event());
            sched.run_due();
        }
        return sched.now() - start;
    }
    void resume(uint32_t ack = kIicAckEnable) {
        iic.write(Iic::IICCON, ack | kIicIntEnable | kIicClockValue, 4);
    }
    // START with the address byte; true if acknowledged.
    bool start(uint8_t address, uint32_t mode) {
        iic.write(Iic::IICDS, address, 4);
        iic.write(Iic::IICSTAT, mode | kIicStart, 4);
        wait_pending();
        return (stat() & 1) == 0;
    }
    bool send(uint8_t byte) {
        iic.write(Iic::IICDS, byte, 4);
        resume();
        wait_pending();
        return (stat() & 1) == 0;
    }
    void stop(uint32_t mode) {
        iic.write(Iic::IICSTAT, mode, 4);
        resume();
    }

    std::vector<uint8_t> content;
    Scheduler sched;
    Clock clock;
    GuestLog log;
    SerialEeprom eeprom{content.data(), sched, clock};
    Iic iic{sched, log};
    unsigned interrupts = 0;
};

TEST_F(IicTest, AByteTakesNineClocksAndStallsTheBusWithItsAck) {
    iic.write(Iic::IICDS, 0xA0, 4);
    iic.write(Iic::IICSTAT, kIicMasterTx | kIicStart, 4);
    EXPECT_TRUE(stat() & 0x20) << "busy";
    EXPECT_EQ(wait_pending(), 9u * 16 * (kIicClockValue + 1));
    EXPECT_EQ(stat() & 1, 0u) << "acknowledged";
    EXPECT_EQ(interrupts, 1u);
    // Writing the pending bit 1 changes nothing; the bus stays stalled.
    iic.write(Iic::IICCON, kIicAckEnable | kIicIntEnable | kIicPending | kIicClockValue, 4);
    EXPECT_EQ(sched.next_event(), kNever);
    EXPECT_TRUE(con() & kIicPending);
}

TEST_F(IicTest, ByteWriteThenRandomReadOfTheEeprom) {
    ASSERT_TRUE(start(0xA2, kIicMasterTx)) << "device, high address bit 1";
    ASSERT_TRUE(send(0x34));
    ASSERT_TRUE(send(0x5A));
    stop(kIicMasterTx);
    EXPECT_FALSE(stat() & 0x20) << "the STOP frees the bus";
    // The part writes for a while and does not answer meanwhile.
    EXPECT_FALSE(start(0xA2, kIicMasterTx)) << "no ACK during the write cycle";
    stop(kIicMasterTx);
    sched.advance_to(sched.now() + clock.cycles_for(SerialEeprom::kWriteSeconds));
    sched.run_due();
    EXPECT_EQ(content[0x134], 0x5A);
    // Random read: the dummy write of the address, a repeated START for reading, two bytes.
    ASSERT_TRUE(start(0xA2, kIicMasterTx));
    ASSERT_TRUE(send(0x34));
    iic.write(Iic::IICDS, 0xA3, 4);
    iic.write(Iic::IICSTAT, kIicMasterRx | kIicStart, 4);
    resume();
    wait_pending();
    ASSERT_EQ(stat() & 1, 0u) << "the read address acknowledged";
    resume(kIicAckEnable);
    wait_pending();
    EXPECT_EQ(iic.read(Iic::IICDS, 4), 0x5Au);
    resume(0); // the last byte: no ACK
    wait_pending();
    EXPECT_EQ(iic.read(Iic::IICDS, 4), uint32_t(uint8_t(0x135 * 3)));
    stop(kIicMasterRx);
    EXPECT_FALSE(stat() & 0x20);
}

TEST_F(IicTest, NoDeviceAtAnAddressLeavesItUnacknowledged) {
    EXPECT_FALSE(start(0x90, kIicMasterTx));
    EXPECT_EQ(stat() & 1, 1u);
    EXPECT_FALSE(send(0x00)) << "nobody takes the byte either";
    stop(kIicMasterTx);
}

} // namespace
} // namespace vorn
