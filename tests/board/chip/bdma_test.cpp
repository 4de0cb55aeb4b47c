// The bridge DMA alone, on a fake bus of plain memory and one FIFO register: the firmware's
// play and record words, terminal count, reload, address modes, refusals, cancel, the current
// registers and the clock gate.
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <vector>

#include "board/chip/bdma.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "support/interrupt_outputs.h"

namespace vorn {
namespace {

// The fake bus backs this one address with queues: a read pops fifo_in and a write appends to
// fifo_out. It lies below kRam, so a write to it never lands in the fake memory.
constexpr uint32_t kFifo = 0x01D18010; // IISFIF
constexpr uint32_t kRam = 0x0C200000;  // start of the fake memory
constexpr uint32_t kRamSize = 0x1000;
constexpr uint32_t kBuf = kRam + 0x100, kBuf2 = kRam + 0x800;
// Addresses from here up to kRam, the FIFO aside, read as 0 on the fake bus, and writes to them
// are logged but stored nowhere.
constexpr uint32_t kPeripheral = 0x01D00000; // a block of the chip's registers, for the bus here

// Channel words, worked out from the field tables.
constexpr uint32_t kPlaySource = 0x50000000; // DST 01 halfword, DAL 01 increment
// The control fields sit above a 28-bit address: the top digit 7 is 01 11, so TDM is 01 and DAL is
// 11, and 0x1d18010 is left as the address.
constexpr uint32_t kFifoFixed = 0x71d18010;  // TDM 01 M2IO, DAL 11 fixed, IISFIF
constexpr uint32_t kRecordDest = 0x90000000; // TDM 10 IO2M, DAL 01 increment
// The byte count is ORed into the low bits of these words, so a length has to stay below bit 20,
// which is EN. The digit d is 1101: INTS 11, AR 0, EN 1.
constexpr uint32_t kCountOnce = 0x44d00000;  // QSC 01 IIS, TMD 01, INTS 11, AR 0, EN 1
constexpr uint32_t kCountLoop = 0x44300000;  // QSC 01 IIS, TMD 01, INTS 00, AR 1, EN 1
constexpr uint32_t kCountEach = 0x44900000;  // QSC 01 IIS, TMD 01, INTS 10, AR 0, EN 1
constexpr uint32_t kUartOnce = 0x84d00000;   // QSC 10 UART, otherwise as kCountOnce
constexpr uint32_t kEnable = 1u << 20;

// Added to a register's offset to reach the same register of channel 1.
constexpr uint32_t kCh1 = Bdma::kChannelStride;
// The interrupt source numbers run against the channel numbers: channel 0 raises 17 and channel 1
// raises 16.
constexpr unsigned kSourceBdma0 = 17, kSourceBdma1 = 16;

// One access as the fake bus saw it. Equality and printing are defined so that whole sequences can
// be compared with EXPECT_EQ and shown when they differ.
struct Access {
    bool write;
    uint32_t address;
    uint32_t value;
    unsigned size;
    bool operator==(const Access &o) const {
        return write == o.write && address == o.address && value == o.value && size == o.size;
    }
};

// Has to be in the namespace of Access for gtest to find it. It ends with std::dec, so numbers
// printed after it on the same stream are not left in hexadecimal.
std::ostream &operator<<(std::ostream &os, const Access &a) {
    return os << (a.write ? "write 0x" : "read 0x") << std::hex << a.address << " = 0x" << a.value
              << " (" << std::dec << a.size << ")";
}

// Each test gets a new DMA with its own scheduler, log and fake bus. Tests write registers, make
// requests by hand in place of a peripheral, then look at log_bus, fifo_out and irqs for what came
// of it.
class BdmaTest : public ::testing::Test {
  protected:
    // Each interrupt pulse is kept as its source number, so irqs shows both how many came and from
    // which channel.
    void SetUp() override {
        testing::listen_to_pulses(dma, chip::kBdma, [this](unsigned s) { irqs.push_back(s); });
    }

    // The closures hold this fixture's pointer, so a Bdma built on this bus must not outlive the
    // fixture. Several Bdma objects may use it, and then they share the memory, the queues and
    // log_bus.
    DmaBus bus() {
        return {[this](uint32_t a, unsigned size) {
                    uint32_t v = 0;
                    if (a == kFifo) {
                        // front() needs a queued value: a test has to put one halfword in fifo_in
                        // for each FIFO read it causes.
                        v = fifo_in.front();
                        fifo_in.pop_front();
                    } else if (a >= kRam) {
                        // Bytes are joined lowest address first, as on a little-endian bus: 0x78,
                        // 0x56, 0x34, 0x12 gives 0x12345678. ram.at throws for an address past the
                        // fake memory, so a stray transfer fails the test.
                        for (unsigned i = 0; i < size; ++i)
                            v |= uint32_t(ram.at(a - kRam + i)) << (8 * i);
                    }
                    log_bus.push_back({false, a, v, size});
                    return v;
                },
                [this](uint32_t a, uint32_t v, unsigned size) {
                    // Logged before the address is looked at, so writes to peripheral registers
                    // show up although nothing stores them.
                    log_bus.push_back({true, a, v, size});
                    if (a == kFifo)
                        fifo_out.push_back(uint16_t(v));
                    if (a < kRam)
                        return; // a peripheral register
                    for (unsigned i = 0; i < size; ++i)
                        ram.at(a - kRam + i) = uint8_t(v >> (8 * i));
                }};
    }

    uint32_t rd(uint32_t offset) { return dma.read(offset, 4); }
    void wr(uint32_t offset, uint32_t value) { dma.write(offset, value, 4); }
    // Low byte first, to match the order in which the bus joins bytes.
    void put16(uint32_t a, uint16_t v) {
        ram.at(a - kRam) = uint8_t(v);
        ram.at(a - kRam + 1) = uint8_t(v >> 8);
    }
    uint16_t get16(uint32_t a) const {
        return uint16_t(ram.at(a - kRam) | ram.at(a - kRam + 1) << 8);
    }
    void fill(uint32_t a, const std::vector<uint16_t> &v) {
        for (size_t i = 0; i < v.size(); ++i)
            put16(a + 2 * uint32_t(i), v[i]);
    }
    // The firmware's iis_play: source, destination, BDCON = 0, then the count word.
    void play(uint32_t buffer, uint32_t length, uint32_t count_word) {
        wr(Bdma::BDISRC, buffer | kPlaySource);
        wr(Bdma::BDIDES, kFifoFixed);
        wr(Bdma::BDCON, 0);
        // This comes last because a count word with EN set starts the channel, which loads its
        // current registers from the initial ones. With the addresses written after it, the run
        // would use the old ones.
        wr(Bdma::BDICNT, length | count_word);
    }
    // Makes n requests and returns how many were accepted. Asking for more than the count allows
    // is fine: a refused request adds 0.
    unsigned serve(unsigned n, unsigned channel = 0,
                   Bdma::RequestSource who = Bdma::RequestSource::Iis) {
        unsigned served = 0;
        for (unsigned i = 0; i < n; ++i)
            served += dma.request(channel, who);
        return served;
    }
    // The state field STE, bits 5:4 of BDCON. The tests meet 0 when ready or stopped, 1 while
    // transferring and 2 after terminal count.
    unsigned ste(unsigned channel = 0) { return (rd(channel * kCh1 + Bdma::BDCON) >> 4) & 3; }

    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize);
    std::deque<uint16_t> fifo_in;
    std::vector<uint16_t> fifo_out;
    std::vector<Access> log_bus;
    std::vector<unsigned> irqs;
    Scheduler sched;
    GuestLog log;
    // Stays below sched and log, which it is constructed with: members are initialised in the
    // order of their declaration.
    Bdma dma{bus(), sched, log};
};

// Channel 0 is reset in mid-transfer and channel 1 with a source word written, so that zeros
// afterwards come from the reset and not from registers that were never used.
TEST_F(BdmaTest, EveryRegisterOfBothChannelsResetsToZero) {
    fill(kBuf, {1, 2});
    play(kBuf, 4, kCountOnce);
    serve(1);
    wr(kCh1 + Bdma::BDISRC, 0x12345678);
    dma.reset();
    for (uint32_t base : {0u, kCh1})
        for (uint32_t reg = Bdma::BDCON; reg <= Bdma::BDCCNT; reg += 4)
            EXPECT_EQ(rd(base + reg), 0u) << std::hex << "offset 0x" << base + reg;
    EXPECT_EQ(dma.units(0), 0u);
    EXPECT_FALSE(dma.active(0));
    EXPECT_FALSE(dma.request(0, Bdma::RequestSource::Iis));
}

TEST_F(BdmaTest, PlayWordsMoveHalfwordsInOrderToTheFifoOnePerRequest) {
    const std::vector<uint16_t> samples{0x1111, 0x8000, 0x7FFF, 0x0001, 0xABCD, 0x0000};
    fill(kBuf, samples);
    play(kBuf, 12, kCountOnce);
    EXPECT_EQ(ste(), 1u); // transferring
    EXPECT_TRUE(dma.active(0));

    for (size_t i = 0; i < samples.size(); ++i) {
        // Cleared for each unit, so the comparison below shows that one request makes exactly one
        // read and then one write.
        log_bus.clear();
        ASSERT_TRUE(dma.request(0, Bdma::RequestSource::Iis)) << "unit " << i;
        const uint32_t from = kBuf + 2 * uint32_t(i);
        const std::vector<Access> expected{{false, from, samples[i], 2},
                                           {true, kFifo, samples[i], 2}};
        EXPECT_EQ(log_bus, expected) << "unit " << i;
        // The interrupt comes with the last unit only.
        EXPECT_EQ(irqs.size(), i + 1 < samples.size() ? 0u : 1u) << "unit " << i;
    }
    EXPECT_EQ(fifo_out, samples);
    EXPECT_EQ(dma.units(0), 6u);
}

TEST_F(BdmaTest, OneShotWordStopsAtTerminalCountWithOneInterrupt) {
    fill(kBuf, {5, 6, 7, 8});
    play(kBuf, 8, kCountOnce);
    EXPECT_EQ(serve(4), 4u);
    // The braces make a list of one element, the source number 17. Parentheses would make a vector
    // of 17 zeros.
    EXPECT_EQ(irqs, std::vector<unsigned>{kSourceBdma0});
    EXPECT_EQ(ste(), 2u); // terminal count reached
    EXPECT_FALSE(dma.active(0));
    // EN cleared: 0x44d00000 without bit 20 is 0x44c00000, count as written.
    EXPECT_EQ(rd(Bdma::BDICNT), 0x44c00008u);
    EXPECT_EQ(rd(Bdma::BDCCNT), 0x44c00000u);

    // A finished channel must refuse requests without touching the bus, and must not raise its
    // interrupt again.
    log_bus.clear();
    EXPECT_EQ(serve(3), 0u);
    EXPECT_TRUE(log_bus.empty());
    EXPECT_EQ(irqs.size(), 1u);

    // A new count word starts it again from the initial registers.
    play(kBuf, 4, kCountOnce);
    EXPECT_EQ(ste(), 1u);
    EXPECT_EQ(serve(2), 2u);
    // fifo_out was not cleared between the runs: the first four values are the first run and 5, 6
    // the second.
    EXPECT_EQ(fifo_out, (std::vector<uint16_t>{5, 6, 7, 8, 5, 6}));
    EXPECT_EQ(irqs.size(), 2u);
}

TEST_F(BdmaTest, LoopWordReloadsAndWrapsWithoutInterrupts) {
    fill(kBuf, {10, 11, 12, 13});
    fill(kBuf2, {20, 21, 22, 23});
    play(kBuf, 8, kCountLoop);
    // 8 bytes are four halfwords a pass, so ten requests are two full passes and two units of a
    // third.
    EXPECT_EQ(serve(10), 10u);
    EXPECT_EQ(fifo_out, (std::vector<uint16_t>{10, 11, 12, 13, 10, 11, 12, 13, 10, 11}));
    EXPECT_TRUE(irqs.empty());
    EXPECT_TRUE(dma.active(0));
    EXPECT_EQ(ste(), 1u);
    // Two units into the third pass: 8 - 2 x 2 bytes left, source two halfwords in.
    EXPECT_EQ(dma.current_count(0), 4u);
    // The current source reads back with its control bits as well as the moved address.
    EXPECT_EQ(rd(Bdma::BDCSRC), kPlaySource | (kBuf + 4));
    EXPECT_EQ(rd(Bdma::BDICNT), 8 | kCountLoop); // EN stays set

    // A new buffer written while running plays from the next reload on.
    wr(Bdma::BDISRC, kBuf2 | kPlaySource);
    fifo_out.clear();
    // Two units finish the third pass from the old buffer, then four make a whole pass from the
    // new one. The reload happens with a pass's last unit, not at the next request, which is why
    // the source is already back at the start of kBuf2 with all 8 bytes to go.
    EXPECT_EQ(serve(6), 6u);
    EXPECT_EQ(fifo_out, (std::vector<uint16_t>{12, 13, 20, 21, 22, 23}));
    EXPECT_EQ(rd(Bdma::BDCSRC), kPlaySource | kBuf2); // reloaded, not yet moved
    EXPECT_EQ(dma.current_count(0), 8u);
}

TEST_F(BdmaTest, RecordWordsMoveHalfwordsFromTheFifoIntoMemory) {
    fifo_in = {0x0102, 0xFFFE, 0x1234, 0x8001};
    // The same word serves as a source here: its top bits 01 are then read as DST, halfword units,
    // and no longer as TDM. DAL 11 keeps the address on the FIFO.
    wr(Bdma::BDISRC, kFifoFixed);
    wr(Bdma::BDIDES, kBuf | kRecordDest);
    wr(Bdma::BDCON, 0);
    wr(Bdma::BDICNT, 8 | kCountOnce);

    EXPECT_EQ(serve(4), 4u);
    // Each halfword is stored before the next is taken from the FIFO, and only the memory address
    // moves, by 2 a unit.
    const std::vector<Access> expected{
        {false, kFifo, 0x0102, 2},   {true, kBuf + 0, 0x0102, 2}, {false, kFifo, 0xFFFE, 2},
        {true, kBuf + 2, 0xFFFE, 2}, {false, kFifo, 0x1234, 2},   {true, kBuf + 4, 0x1234, 2},
        {false, kFifo, 0x8001, 2},   {true, kBuf + 6, 0x8001, 2},
    };
    EXPECT_EQ(log_bus, expected);
    EXPECT_EQ(get16(kBuf + 6), 0x8001);
    EXPECT_TRUE(fifo_in.empty());
    EXPECT_EQ(irqs, std::vector<unsigned>{kSourceBdma0});
    EXPECT_EQ(ste(), 2u);
    EXPECT_FALSE(dma.request(0, Bdma::RequestSource::Iis));
}

// Channel 0 is running and waits for IIS, so each refusal has one cause: the wrong source, a
// channel not started, or a channel number out of range.
TEST_F(BdmaTest, RequestsFromOtherSourcesOrTheOtherChannelAreRefused) {
    fill(kBuf, {1, 2});
    play(kBuf, 4, kCountOnce);
    struct Case {
        unsigned channel;
        Bdma::RequestSource who;
    };
    const Case refused[] = {
        {0, Bdma::RequestSource::None}, {0, Bdma::RequestSource::Uart},
        {0, Bdma::RequestSource::Sio},  {1, Bdma::RequestSource::Iis}, // channel 1 not started
        {2, Bdma::RequestSource::Iis},                                 // no such channel
    };
    for (const auto &c : refused)
        EXPECT_FALSE(dma.request(c.channel, c.who))
            << "channel " << c.channel << " source " << int(c.who);
    // A refused request must leave no trace: no bus access, no change to the count of 4 bytes, no
    // unit counted.
    EXPECT_TRUE(log_bus.empty());
    EXPECT_EQ(dma.current_count(0), 4u);
    EXPECT_EQ(dma.units(0), 0u);
}

TEST_F(BdmaTest, ChannelOneServesItsOwnSourceAndRaisesSourceSixteen) {
    fill(kBuf, {0x4142, 0x4344});
    // Everything is written at channel 1's stride, so channel 0 stays unstarted and has to refuse
    // even the source that channel 1 accepts.
    wr(kCh1 + Bdma::BDISRC, kBuf | kPlaySource);
    wr(kCh1 + Bdma::BDIDES, 0x71d04020); // M2IO, fixed, UTXH1
    wr(kCh1 + Bdma::BDICNT, 4 | kUartOnce);
    EXPECT_FALSE(dma.request(1, Bdma::RequestSource::Iis));
    EXPECT_FALSE(dma.request(0, Bdma::RequestSource::Uart));
    EXPECT_EQ(serve(2, 1, Bdma::RequestSource::Uart), 2u);
    // Two units make four accesses, a read and a write each, so index 3 is the second unit's
    // write.
    ASSERT_EQ(log_bus.size(), 4u);
    EXPECT_EQ(log_bus[3], (Access{true, 0x01D04020, 0x4344, 2}));
    EXPECT_EQ(irqs, std::vector<unsigned>{kSourceBdma1});
    EXPECT_EQ(dma.units(0), 0u);
    EXPECT_EQ(dma.units(1), 2u);
}

TEST_F(BdmaTest, AddressesMoveByTheUnitSizePerTheirMode) {
    struct Case {
        const char *name;
        uint32_t src, des; // BDISRC (with DST) and BDIDES words
        unsigned size;
        int src_step, des_step; // bytes per unit
    };
    // DST: 00 byte, 01 halfword, 10 word; DAL: 01 +, 10 -, 11 fixed. Memory to a peripheral's
    // registers (TDM 01), the only kind of destination whose direction matches.
    const uint32_t s = kRam + 0x200, d = kPeripheral + 0x400;
    // The top digit holds both fields. As a source, 0x6 is 01 10, halfword and decrement; as a
    // destination the same digit is TDM 01, memory to peripheral, and decrement.
    const Case cases[] = {
        {"byte +, byte -", 0x10000000 | s, 0x60000000 | d, 1, +1, -1},
        {"halfword -, halfword +", 0x60000000 | s, 0x50000000 | d, 2, -2, +2},
        {"word +, word fixed", 0x90000000 | s, 0x70000000 | d, 4, +4, 0},
        {"word fixed, word -", 0xB0000000 | s, 0x60000000 | d, 4, 0, -4},
    };
    for (const auto &c : cases) {
        log_bus.clear();
        wr(Bdma::BDISRC, c.src);
        wr(Bdma::BDIDES, c.des);
        // 0x40 bytes is more than three units of any size here, 12 bytes at most, so the channel
        // is still in mid-transfer when its current registers are read. Writing the count word
        // also restarts the channel left running by the case before.
        wr(Bdma::BDICNT, 0x40 | kCountOnce);
        ASSERT_EQ(serve(3), 3u) << c.name;
        ASSERT_EQ(log_bus.size(), 6u) << c.name;
        for (unsigned i = 0; i < 3; ++i) {
            // A negative step works through unsigned wrap-around: for step -2 and unit 2, adding 2
            // x 0xFFFFFFFE gives s - 4.
            EXPECT_EQ(log_bus[2 * i].address, s + i * c.src_step) << c.name << " unit " << i;
            EXPECT_EQ(log_bus[2 * i + 1].address, d + i * c.des_step) << c.name << " unit " << i;
            EXPECT_EQ(log_bus[2 * i].size, c.size) << c.name;
            EXPECT_EQ(log_bus[2 * i + 1].size, c.size) << c.name;
        }
        // The step is added to the whole word because only the address part moves. Halfword and
        // decrement: 0x6C200200 becomes 0x6C2001FA after three units, with its control digit
        // unchanged.
        EXPECT_EQ(rd(Bdma::BDCSRC), c.src + 3 * c.src_step) << c.name;
        EXPECT_EQ(rd(Bdma::BDCDES), c.des + 3 * c.des_step) << c.name;
        EXPECT_EQ(dma.current_count(0), 0x40 - 3 * c.size) << c.name;
    }
}

TEST_F(BdmaTest, WordUnitsCarryAllFourBytes) {
    const uint32_t s = kRam + 0x200, d = kPeripheral + 0x300;
    // The lower halfword goes at the lower address, so the one word read must come out as
    // 0x12345678. 4 bytes are a single word unit, hence the one interrupt.
    put16(s, 0x5678);
    put16(s + 2, 0x1234);
    wr(Bdma::BDISRC, 0x90000000 | s); // word, increment
    wr(Bdma::BDIDES, 0x50000000 | d); // M2IO, increment
    wr(Bdma::BDICNT, 4 | kCountOnce);
    EXPECT_EQ(serve(1), 1u);
    ASSERT_EQ(log_bus.size(), 2u);
    EXPECT_EQ(log_bus[1], (Access{true, d, 0x12345678, 4}));
    EXPECT_EQ(irqs.size(), 1u);
}

TEST_F(BdmaTest, CurrentRegistersReadBackMidTransfer) {
    fill(kBuf, {1, 2, 3, 4, 5, 6, 7, 8});
    play(kBuf, 16, kCountOnce);
    // Before the first unit the current registers equal the initial ones: the count word loaded
    // them, without waiting for a request.
    EXPECT_EQ(rd(Bdma::BDCSRC), kBuf | kPlaySource);
    EXPECT_EQ(rd(Bdma::BDCCNT), 16 | kCountOnce);
    serve(3);
    // Three halfwords in: source +6, destination fixed, 16 - 6 = 10 bytes left.
    EXPECT_EQ(rd(Bdma::BDCSRC), (kBuf + 6) | kPlaySource);
    EXPECT_EQ(rd(Bdma::BDCDES), kFifoFixed);
    EXPECT_EQ(rd(Bdma::BDCCNT), 10 | kCountOnce);
    EXPECT_EQ(dma.current_count(0), 10u);
    // The initial registers still read as written.
    EXPECT_EQ(rd(Bdma::BDISRC), kBuf | kPlaySource);
    EXPECT_EQ(rd(Bdma::BDICNT), 16 | kCountOnce);
    // Writes to the current ones are ignored.
    wr(Bdma::BDCCNT, 0);
    wr(Bdma::BDCSRC, 0);
    EXPECT_EQ(rd(Bdma::BDCCNT), 10 | kCountOnce);
    EXPECT_EQ(rd(Bdma::BDCSRC), (kBuf + 6) | kPlaySource);
    EXPECT_TRUE(log.contains("read-only"));
}

TEST_F(BdmaTest, SourceAndDestinationWrittenWhileRunningWaitForTheNextStart) {
    fill(kBuf, {1, 2, 3});
    fill(kBuf2, {9, 8, 7});
    play(kBuf, 6, kCountOnce);
    serve(1);
    // The channel has moved one unit of three. The other two still come from kBuf, because this
    // run works from its current registers.
    wr(Bdma::BDISRC, kBuf2 | kPlaySource);
    serve(2);
    EXPECT_EQ(fifo_out, (std::vector<uint16_t>{1, 2, 3}));
    // Restarted mid-run by the count word: the current registers load afresh.
    play(kBuf2, 6, kCountOnce);
    serve(1);
    // Only the count word is written again. After a single 9 the source returns to the start of
    // kBuf2, so 9 is sent twice and the full three units follow.
    wr(Bdma::BDICNT, 6 | kCountOnce);
    serve(3);
    EXPECT_EQ(fifo_out, (std::vector<uint16_t>{1, 2, 3, 9, 9, 8, 7}));
}

TEST_F(BdmaTest, CancelStopsTheChannelAndClearsItsCommand) {
    fill(kBuf, {1, 2, 3, 4});
    play(kBuf, 8, kCountOnce);
    serve(2);
    wr(Bdma::BDCON, 0x3);
    EXPECT_EQ(rd(Bdma::BDCON), 0u); // CMD self-clearing, STE ready
    // The initial count still reads 8 although two units were moved: cancelling clears EN and
    // leaves the rest of the word.
    EXPECT_EQ(rd(Bdma::BDICNT), 8 | (kCountOnce & ~kEnable));
    EXPECT_FALSE(dma.active(0));
    EXPECT_EQ(serve(2), 0u);
    EXPECT_EQ(fifo_out, (std::vector<uint16_t>{1, 2}));
    EXPECT_TRUE(irqs.empty());
}

TEST_F(BdmaTest, BdconKeepsQdsAndIntButNotItsCommandOrState) {
    fill(kBuf, {1, 2});
    play(kBuf, 4, kCountOnce);
    wr(Bdma::BDCON, 0xCC | 0x30); // INT, QDS, and an attempt at STE = 11
    // STE cannot be written: the 11 is dropped and the field reads 01, as the channel is still
    // running.
    EXPECT_EQ(rd(Bdma::BDCON), 0xCCu | 0x10u);
    EXPECT_TRUE(dma.active(0));
    wr(Bdma::BDCON, 0xCC | 0x3); // cancel, fields kept
    EXPECT_EQ(rd(Bdma::BDCON), 0xCCu);
    EXPECT_FALSE(dma.active(0));
}

TEST_F(BdmaTest, ClearingEnableStopsTheChannel) {
    fill(kBuf, {1, 2, 3});
    play(kBuf, 6, kCountOnce);
    serve(1);
    // The same count word without EN stops the run. STE goes to 0 and not to 2, since terminal
    // count was never reached, and no interrupt is raised.
    wr(Bdma::BDICNT, 6 | (kCountOnce & ~kEnable));
    EXPECT_FALSE(dma.active(0));
    EXPECT_EQ(ste(), 0u);
    EXPECT_EQ(serve(2), 0u);
    EXPECT_TRUE(irqs.empty());
}

TEST_F(BdmaTest, InterruptAfterEveryUnitIsRaisedOncePerUnit) {
    fill(kBuf, {1, 2, 3});
    play(kBuf, 6, kCountEach);
    serve(1);
    EXPECT_EQ(irqs.size(), 1u);
    serve(5); // two more units, then refused
    // Three units give three interrupts: the last unit, which also reaches terminal count, does
    // not raise a second one.
    EXPECT_EQ(irqs, (std::vector<unsigned>{kSourceBdma0, kSourceBdma0, kSourceBdma0}));
    EXPECT_EQ(ste(), 2u);
}

TEST_F(BdmaTest, CountsThatDoNotFitTheUnitAreLoggedAndMoveWholeUnitsOnly) {
    struct Case {
        uint32_t count;
        unsigned units;
        const char *log_fragment;
    };
    // Halfword units: 5 bytes are two units and one byte left over; 1 byte is none.
    const Case cases[] = {
        {5, 2, "not a multiple"},
        {1, 0, "not a multiple"},
        {0, 0, "count of 0"},
    };
    fill(kBuf, {1, 2, 3});
    for (const auto &c : cases) {
        // A new log for each case, so that a message from an earlier count cannot satisfy the
        // check. The Bdma is new as well and needs its own listener, because SetUp listens to the
        // fixture's dma alone.
        GuestLog fresh;
        log_bus.clear();
        irqs.clear();
        Bdma d{bus(), sched, fresh};
        testing::listen_to_pulses(d, chip::kBdma, [this](unsigned s) { irqs.push_back(s); });
        d.write(Bdma::BDISRC, kBuf | kPlaySource, 4);
        d.write(Bdma::BDIDES, kFifoFixed, 4);
        d.write(Bdma::BDICNT, c.count | kCountOnce, 4);
        unsigned served = 0;
        for (int i = 0; i < 4; ++i)
            served += d.request(0, Bdma::RequestSource::Iis);
        EXPECT_EQ(served, c.units) << "count " << c.count;
        EXPECT_EQ(log_bus.size(), 2 * c.units) << "count " << c.count;
        // Terminal count comes with the last whole unit, even with a byte left over: 5 bytes raise
        // one interrupt after two units. A count with no whole unit raises none.
        EXPECT_EQ(irqs.size(), c.units ? 1u : 0u) << "count " << c.count;
        EXPECT_TRUE(fresh.contains(c.log_fragment)) << "count " << c.count;
    }
}

TEST_F(BdmaTest, FirmwareInitWordsLogNothing) {
    // bdma0_init clears every register; the channel is not started, so its zero modes pass.
    wr(Bdma::BDCON, 0);
    wr(Bdma::BDISRC, 0);
    wr(Bdma::BDIDES, 0);
    wr(Bdma::BDICNT, 0);
    fill(kBuf, {1});
    play(kBuf, 2, kCountOnce);
    serve(1);
    // front() is evaluated only if the expectation fails, when there is at least one message, so
    // an empty log is no problem here.
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
}

// TDM must name the way the data goes (a register of the chip being a peripheral): any
// other code moves nothing and is reported.
TEST_F(BdmaTest, ADirectionNotMatchingSourceAndDestinationMovesNothing) {
    struct Case {
        const char *name;
        uint32_t src, des;
        bool moves;
    };
    // Apart from the first and the two aimed at kBuf2, the cases differ in TDM alone, the top two
    // bits: 0x3 is 00, 0xB is 10 and 0xF is 11, all with DAL 11 on the same FIFO address.
    const Case cases[] = {
        {"M2IO to IISFIF", kBuf, 0x71d18010, true},
        {"reserved 00", kBuf, 0x31d18010, false},
        {"IO2M from memory", kBuf, 0xB1d18010, false},
        {"IO2IO from memory", kBuf, 0xF1d18010, false},
        {"M2IO into memory", kBuf, 0x70000000 | kBuf2, false},
        {"IO2M into memory, from memory", kBuf, 0xB0000000 | kBuf2, false},
    };
    for (const Case &c : cases) {
        GuestLog l;
        Bdma d{bus(), sched, l};
        fill(kBuf, {0x7777});
        fifo_out.clear();
        d.write(Bdma::BDISRC, c.src | kPlaySource, 4);
        d.write(Bdma::BDIDES, c.des, 4);
        d.write(Bdma::BDICNT, 2 | kCountOnce, 4);
        EXPECT_EQ(d.request(0, Bdma::RequestSource::Iis), c.moves) << c.name;
        // The mask keeps the 28 address bits and drops TDM and DAL, so a FIFO write is expected
        // only where the unit moves and the destination is the FIFO.
        EXPECT_EQ(fifo_out.size(), c.moves && (c.des & 0xFFFFFFF) == 0x1d18010 ? 1u : 0u) << c.name;
        // Checked both ways: a refused direction must be reported, and the one that moves must not
        // be.
        EXPECT_EQ(l.contains("direction"), !c.moves) << c.name;
    }
}

TEST_F(BdmaTest, ClockGateHoldsRequestsAndTheChannelResumesWhereItStood) {
    fill(kBuf, {1, 2, 3});
    play(kBuf, 6, kCountOnce);
    serve(1);
    dma.set_clock_enabled(false);
    EXPECT_EQ(serve(3), 0u);
    EXPECT_TRUE(log.contains("clock is off"));
    EXPECT_EQ(log.messages().size(), 1u); // logged once for the three requests
    // The held requests used up nothing: 6 bytes less the one halfword moved before the gate
    // closed.
    EXPECT_EQ(dma.current_count(0), 4u);
    dma.set_clock_enabled(true);
    // They are not replayed either. Of three new requests two are accepted, for the two halfwords
    // left, and the third comes after terminal count.
    EXPECT_EQ(serve(3), 2u);
    EXPECT_EQ(fifo_out, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(irqs.size(), 1u);
}

} // namespace
} // namespace vorn
