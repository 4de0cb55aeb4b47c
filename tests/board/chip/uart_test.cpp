// The UART alone, on its own scheduler: frame timing, the transmit FIFO and holding
// register, received bytes and the host sender's pause, loop-back, interrupt pulses and the
// clock gate.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "board/chip/uart.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "support/interrupt_outputs.h"

namespace vorn {
namespace {

constexpr uint32_t k8N1 = 0x03;
constexpr uint32_t kDiv = 33;                  // UBRDIV for 115200 baud at 64 MHz
constexpr uint64_t kByteCycles = 16 * 34 * 10; // 8N1 at UBRDIV 33: 5440 cycles
constexpr uint32_t kTxRx = 0x05; // UCON: transmit and receive in interrupt/polling mode
constexpr uint32_t kLoopBack = 1u << 5, kErrorInt = 1u << 6;
constexpr uint32_t kFifoOn = 0x01;
constexpr unsigned kRx0 = 7, kTx0 = 3, kErr = 14;

struct Timed {
    uint64_t cycle;
    unsigned value;
    bool operator==(const Timed &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Timed &t) {
    return os << "{" << t.cycle << ", " << t.value << "}";
}

class UartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uart.tx.listen([this](uint8_t b) { out.push_back({sched.now(), b}); });
        testing::listen_to_pulses(uart, chip::kUart0, [this](unsigned s) {
            irqs.push_back({sched.now(), s});
        });
    }
    uint32_t rd(uint32_t offset) { return uart.read(offset, 4); }
    void wr(uint32_t offset, uint32_t value) { uart.write(offset, value, 4); }
    void put(char c) { uart.write(Uart::UTXH, uint8_t(c), 1); }
    void put(const std::string &s) {
        for (char c : s)
            put(c);
    }
    uint32_t tx_count() { return (rd(Uart::UFSTAT) >> 4) & 0xF; }
    uint32_t rx_count() { return rd(Uart::UFSTAT) & 0xF; }

    void setup(uint32_t ufcon = kFifoOn, uint32_t ucon = kTxRx, uint32_t ulcon = k8N1) {
        wr(Uart::ULCON, ulcon);
        wr(Uart::UBRDIV, kDiv);
        wr(Uart::UFCON, ufcon);
        wr(Uart::UCON, ucon);
    }
    void run_to(uint64_t cycle) {
        while (sched.next_event() <= cycle) {
            sched.advance_to(sched.next_event());
            sched.run_due();
        }
        sched.advance_to(cycle);
    }
    // Runs to the next event; false if there is none.
    bool step() {
        if (sched.next_event() == kNever)
            return false;
        run_to(sched.next_event());
        return true;
    }
    std::string out_text() const {
        std::string s;
        for (const auto &t : out)
            s += char(t.value);
        return s;
    }
    std::vector<uint64_t> irq_times(unsigned source) const {
        std::vector<uint64_t> t;
        for (const auto &i : irqs)
            if (i.value == source)
                t.push_back(i.cycle);
        return t;
    }

    Scheduler sched;
    GuestLog log;
    Uart uart{"uart0", sched, log};
    std::vector<Timed> out, irqs;
};

TEST_F(UartTest, RegistersHoldTheirResetValues) {
    EXPECT_EQ(rd(Uart::ULCON), 0u);
    EXPECT_EQ(rd(Uart::UCON), 0u);
    EXPECT_EQ(rd(Uart::UFCON), 0u);
    EXPECT_EQ(rd(Uart::UMCON), 0u);
    EXPECT_EQ(rd(Uart::UTRSTAT), 0x6u);
    EXPECT_EQ(rd(Uart::UERSTAT), 0u);
    EXPECT_EQ(rd(Uart::UFSTAT), 0u);
    EXPECT_EQ(rd(Uart::UMSTAT), 0u);
    EXPECT_EQ(sched.next_event(), kNever);
}

TEST_F(UartTest, AByteLeavesOneFrameAfterItIsWritten) {
    struct Case {
        uint32_t ulcon, ubrdiv;
        uint64_t cycles;
    };
    // 16 x (UBRDIV + 1) cycles a bit; start + data + parity + stop bits, counted by hand.
    const Case cases[] = {
        {0x03, 33, 16 * 34 * 10}, // 8N1: 5440
        {0x2E, 33, 16 * 34 * 11}, // 7E2: 1 + 7 + 1 + 2 bits = 5984
        {0x23, 33, 16 * 34 * 11}, // 8O1: 1 + 8 + 1 + 1
        {0x13, 33, 16 * 34 * 10}, // parity field 010 means none: 8N1
        {0x07, 12, 16 * 13 * 11}, // 8N2 at UBRDIV 12: 2288
        {0x00, 0, 16 * 1 * 7},    // 5N1 at UBRDIV 0: 112
        {0x39, 1, 16 * 2 * 9},    // 6 bits, forced-0 parity, 1 stop: 288
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "ULCON 0x" << std::hex << c.ulcon << std::dec << " UBRDIV " << c.ubrdiv);
        uart.reset();
        out.clear();
        wr(Uart::ULCON, c.ulcon);
        wr(Uart::UBRDIV, c.ubrdiv);
        wr(Uart::UCON, kTxRx);
        EXPECT_EQ(uart.cycles_per_byte(), c.cycles);
        const uint64_t start = sched.now() + 100;
        run_to(start);
        put('Z');
        run_to(start + c.cycles - 1);
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(uart.transmitter_idle());
        run_to(start + c.cycles);
        EXPECT_EQ(out, (std::vector<Timed>{{start + c.cycles, 'Z'}}));
        EXPECT_TRUE(uart.transmitter_idle());
    }
}

TEST_F(UartTest, BurstFillsTheTxFifoAndDrainsItOneFrameAByte) {
    setup();
    // 20 bytes at once: the first goes straight to the shift register, 16 fill the FIFO
    // (full: the count field reads 0), the last 3 are lost.
    const std::string burst = "ABCDEFGHIJKLMNOPQRST";
    for (size_t i = 0; i < burst.size(); ++i) {
        put(burst[i]);
        const uint32_t held = std::min<uint32_t>(uint32_t(i), 16);
        const uint32_t expect = held == 16 ? 1u << 9 : held << 4;
        EXPECT_EQ(rd(Uart::UFSTAT), expect) << "after byte " << i + 1;
    }
    EXPECT_TRUE(log.contains("Tx FIFO full"));
    EXPECT_EQ(rd(Uart::UTRSTAT), 0u); // FIFO and shifter busy, nothing received

    run_to(kByteCycles);
    EXPECT_EQ(rd(Uart::UFSTAT), 15u << 4);
    run_to(16 * kByteCycles + 1); // the last byte is shifting, the FIFO is empty
    EXPECT_EQ(rd(Uart::UTRSTAT), 0x2u);
    run_to(100 * kByteCycles);
    EXPECT_EQ(rd(Uart::UTRSTAT), 0x6u);

    ASSERT_EQ(out_text(), "ABCDEFGHIJKLMNOPQ");
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].cycle, (i + 1) * kByteCycles) << "byte " << i;
}

TEST_F(UartTest, PollingWriterNeverLosesAByteAndTheLineNeverPauses) {
    setup();
    // Waits while the FIFO is full, as a polled putchar does.
    const std::string burst = "the quick brown fox jumps";
    for (char c : burst) {
        while (rd(Uart::UFSTAT) & (1u << 9))
            ASSERT_TRUE(step());
        put(c);
    }
    while (!(rd(Uart::UTRSTAT) & 0x4))
        ASSERT_TRUE(step());
    EXPECT_EQ(out_text(), burst);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].cycle, (i + 1) * kByteCycles) << "byte " << i;
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(UartTest, LateEventsKeepTheLinePhase) {
    setup();
    put("AB");
    uart.receive("xy");
    // One visit 700 cycles after the first frames ended: the second frames still end at 2F.
    sched.advance_to(kByteCycles + 700);
    sched.run_due();
    EXPECT_EQ(out_text(), "A");
    EXPECT_EQ(rx_count(), 1u);
    EXPECT_EQ(sched.next_event(), 2 * kByteCycles);
    run_to(2 * kByteCycles);
    EXPECT_EQ(out_text(), "AB");
    EXPECT_EQ(rx_count(), 2u);
}

TEST_F(UartTest, HoldingRegisterWithoutFifo) {
    setup(0);
    put('a'); // straight into the shift register: the holding register is empty again
    EXPECT_EQ(rd(Uart::UTRSTAT), 0x2u);
    put('b');
    EXPECT_EQ(rd(Uart::UTRSTAT), 0x0u);
    put('c'); // lost
    EXPECT_TRUE(log.contains("write to UTXH with the holding register full; byte lost (0x63)"));
    EXPECT_EQ(rd(Uart::UFSTAT), 0u);
    run_to(10 * kByteCycles);
    EXPECT_EQ(out, (std::vector<Timed>{{kByteCycles, 'a'}, {2 * kByteCycles, 'b'}}));
    // A pulse each time the holding register empties: 'a' at once, 'b' after a's frame.
    EXPECT_EQ(irq_times(kTx0), (std::vector<uint64_t>{0, kByteCycles}));
}

TEST_F(UartTest, UtxhTakesTheLowByteOfAnyAccessSize) {
    setup();
    uart.write(Uart::UTXH, 0x12345641, 4);
    uart.write(Uart::UTXH, 0x7742, 2);
    uart.write(Uart::UTXH, 0x43, 1);
    run_to(10 * kByteCycles);
    EXPECT_EQ(out_text(), "ABC");
}

TEST_F(UartTest, PolledGetcharSeesQueuedInputOneFrameApart) {
    for (uint32_t ufcon : {kFifoOn, 0u}) {
        SCOPED_TRACE(ufcon ? "FIFO" : "holding register");
        uart.reset();
        const uint64_t t0 = sched.now() + 1000;
        run_to(t0);
        setup(ufcon);
        uart.receive("hello");
        EXPECT_EQ(uart.input_pending(), 5u);
        std::vector<Timed> got;
        for (int i = 0; i < 5; ++i) {
            while (!(rd(Uart::UTRSTAT) & 1))
                ASSERT_TRUE(step());
            got.push_back({sched.now(), rd(Uart::URXH)});
        }
        const std::vector<Timed> expect = {{t0 + 1 * kByteCycles, 'h'},
                                           {t0 + 2 * kByteCycles, 'e'},
                                           {t0 + 3 * kByteCycles, 'l'},
                                           {t0 + 4 * kByteCycles, 'l'},
                                           {t0 + 5 * kByteCycles, 'o'}};
        EXPECT_EQ(got, expect);
        EXPECT_EQ(uart.input_pending(), 0u);
        EXPECT_EQ(rd(Uart::UTRSTAT) & 1, 0u);
    }
}

// Flow control off: the terminal sends at the line rate whatever the FIFO holds. Sixteen
// unread bytes fill it (count 0 with the full bit); the ones after are lost, each with an
// overrun, and the error request goes when enabled.
TEST_F(UartTest, HostBytesAfterAFullFifoAreLostWithAnOverrun) {
    setup(kFifoOn, kTxRx | kErrorInt);
    std::string typed;
    for (int i = 0; i < 20; ++i)
        typed += char('a' + i);
    uart.receive(typed);
    run_to(15 * kByteCycles);
    EXPECT_EQ(rd(Uart::UFSTAT), 15u);
    run_to(16 * kByteCycles);
    EXPECT_EQ(rd(Uart::UFSTAT), 1u << 8);
    EXPECT_EQ(rd(Uart::UERSTAT), 0u);
    EXPECT_TRUE(irq_times(kErr).empty());
    run_to(17 * kByteCycles);
    // The debugger's look at it clears nothing, nor does one at URXH pop the byte.
    for (int look = 0; look < 2; ++look) {
        uint32_t error = 0, byte = 0;
        ASSERT_TRUE(uart.peek(Uart::UERSTAT, 4, error));
        ASSERT_TRUE(uart.peek(Uart::URXH, 1, byte));
        EXPECT_EQ(error, 1u);
        EXPECT_EQ(byte, uint32_t('a'));
    }
    EXPECT_EQ(rd(Uart::UERSTAT), 1u);
    EXPECT_EQ(rd(Uart::UERSTAT), 0u) << "cleared by the read";
    run_to(40 * kByteCycles);
    EXPECT_EQ(rd(Uart::UFSTAT), 1u << 8);
    EXPECT_EQ(rd(Uart::UERSTAT), 1u);
    EXPECT_EQ(irq_times(kErr), (std::vector<uint64_t>{17 * kByteCycles, 18 * kByteCycles,
                                                      19 * kByteCycles, 20 * kByteCycles}));
    EXPECT_EQ(uart.input_pending(), 16u);
    std::string got;
    while (rd(Uart::UTRSTAT) & 1)
        got += char(rd(Uart::URXH));
    EXPECT_EQ(got, typed.substr(0, 16));
}

TEST_F(UartTest, EmptyReceiverReadsZeroAndIsLogged) {
    setup();
    EXPECT_EQ(uart.read(Uart::URXH, 1), 0u);
    EXPECT_EQ(uart.read(Uart::URXH, 1), 0u);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.contains("URXH"));
}

TEST_F(UartTest, ReceiverOffKeepsInputQueued) {
    wr(Uart::ULCON, k8N1);
    wr(Uart::UBRDIV, kDiv);
    wr(Uart::UFCON, kFifoOn);
    wr(Uart::UCON, 0x04); // transmit only
    uart.receive("x");
    run_to(10 * kByteCycles);
    EXPECT_EQ(rx_count(), 0u);
    EXPECT_EQ(uart.input_pending(), 1u);
    wr(Uart::UCON, kTxRx);
    run_to(11 * kByteCycles);
    EXPECT_EQ(rd(Uart::URXH), unsigned('x'));
}

TEST_F(UartTest, LoopBackSendsToTheReceiverAndOverrunsWhenItIsFull) {
    setup(kFifoOn, kTxRx | kLoopBack | kErrorInt);
    uart.receive("h"); // the receive pin is disconnected meanwhile
    // 17 bytes: 1 in the shift register and 16 in the FIFO; the 17th finds the Rx FIFO full.
    const std::string sent = "0123456789abcdefg";
    put(sent);
    run_to(16 * kByteCycles);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(rd(Uart::UFSTAT), 1u << 8); // Rx FIFO full, count reads 0
    EXPECT_EQ(rd(Uart::UERSTAT), 0u);
    run_to(17 * kByteCycles);
    EXPECT_EQ(irq_times(kErr), (std::vector<uint64_t>{17 * kByteCycles}));
    EXPECT_EQ(rd(Uart::UERSTAT), 1u); // overrun, cleared by the read
    EXPECT_EQ(rd(Uart::UERSTAT), 0u);

    std::string got;
    while (rd(Uart::UTRSTAT) & 1)
        got += char(rd(Uart::URXH));
    EXPECT_EQ(got, sent.substr(0, 16));

    // Loop-back off: the host's byte goes through one frame later.
    wr(Uart::UCON, kTxRx);
    run_to(18 * kByteCycles - 1);
    EXPECT_EQ(rx_count(), 0u);
    run_to(18 * kByteCycles);
    EXPECT_EQ(rd(Uart::URXH), unsigned('h'));
}

TEST_F(UartTest, OverrunRaisesNoInterruptWithErrorsDisabled) {
    setup(0, kTxRx | kLoopBack);
    put("12"); // holding register of one: the second byte is lost
    run_to(2 * kByteCycles);
    EXPECT_EQ(rd(Uart::UERSTAT), 1u);
    EXPECT_TRUE(irq_times(kErr).empty());
    EXPECT_EQ(rd(Uart::URXH), unsigned('1'));
}

TEST_F(UartTest, RxInterruptAtTheFifoTriggerLevel) {
    struct Case {
        uint32_t ufcon;
        std::vector<uint64_t> times;
    };
    // UFCON[5:4]: 4, 8, 12 or 16 bytes.
    const Case cases[] = {
        {0x01, {4 * kByteCycles}},
        {0x11, {8 * kByteCycles}},
        {0x21, {12 * kByteCycles}},
        {0x31, {16 * kByteCycles}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "UFCON 0x" << std::hex << c.ufcon);
        uart.reset();
        irqs.clear();
        const uint64_t t0 = sched.now();
        setup(c.ufcon);
        uart.receive("0123456789abcdef");
        run_to(t0 + 30 * kByteCycles);
        std::vector<uint64_t> rel;
        for (uint64_t t : irq_times(kRx0))
            rel.push_back(t - t0);
        EXPECT_EQ(rel, c.times);
        // Take the rest so that the next case starts with nothing queued.
        while (uart.input_pending() > 0) {
            while (!(rd(Uart::UTRSTAT) & 1))
                ASSERT_TRUE(step());
            rd(Uart::URXH);
        }
    }
}

TEST_F(UartTest, RxInterruptOnEveryByteWithoutFifo) {
    setup(0);
    uart.receive("abc");
    for (int i = 0; i < 3; ++i) {
        while (!(rd(Uart::UTRSTAT) & 1))
            ASSERT_TRUE(step());
        rd(Uart::URXH);
    }
    EXPECT_EQ(irq_times(kRx0),
              (std::vector<uint64_t>{kByteCycles, 2 * kByteCycles, 3 * kByteCycles}));
    EXPECT_TRUE(irq_times(kTx0).empty());
}

TEST_F(UartTest, TxInterruptWhenTheFifoFallsToItsTriggerLevel) {
    struct Case {
        uint32_t ufcon;
        std::vector<uint64_t> times;
    };
    // 16 bytes written at once: the first goes to the shift register at cycle 0 and leaves
    // the FIFO empty for an instant; the other 15 wait and one leaves the FIFO each frame,
    // so the FIFO holds 15 - k bytes after k frames.
    const Case cases[] = {
        {0x01, {0, 15 * kByteCycles}}, // empty
        {0x41, {11 * kByteCycles}},    // 4 bytes
        {0x81, {7 * kByteCycles}},     // 8
        {0xC1, {3 * kByteCycles}},     // 12
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "UFCON 0x" << std::hex << c.ufcon);
        uart.reset();
        irqs.clear();
        const uint64_t t0 = sched.now();
        setup(c.ufcon);
        put("0123456789abcdef");
        run_to(t0 + 30 * kByteCycles);
        std::vector<uint64_t> rel;
        for (uint64_t t : irq_times(kTx0))
            rel.push_back(t - t0);
        EXPECT_EQ(rel, c.times);
        EXPECT_TRUE(irq_times(kRx0).empty());
    }
}

TEST_F(UartTest, Uart1RaisesItsOwnSources) {
    Uart uart1{"uart1", sched, log};
    std::vector<unsigned> sources;
    testing::listen_to_pulses(uart1, chip::kUart1, [&](unsigned s) { sources.push_back(s); });
    uart1.write(Uart::ULCON, k8N1, 4);
    uart1.write(Uart::UCON, kTxRx | kLoopBack | kErrorInt, 4);
    uart1.write(Uart::UTXH, 'a', 1);  // holding register to shifter: Tx
    uart1.write(Uart::UTXH, 'b', 1);  // waits in the holding register
    run_to(sched.now() + 1000 * 160); // 'a' received: Rx, 'b' to shifter: Tx; 'b' overruns
    EXPECT_EQ(sources, (std::vector<unsigned>{2, 6, 2, 14}));
}

TEST_F(UartTest, FifoResetBitsClearTheFifosAndReadZero) {
    setup(kFifoOn, kTxRx | kLoopBack);
    put("abc");              // 'a' shifting, "bc" in the Tx FIFO
    run_to(2 * kByteCycles); // "ab" looped back into the Rx FIFO, 'c' shifting
    put("de");
    EXPECT_EQ(rd(Uart::UFSTAT), (2u << 4) | 2u);
    wr(Uart::UFCON, kFifoOn | 0x6);
    EXPECT_EQ(rd(Uart::UFCON), kFifoOn);
    EXPECT_EQ(rd(Uart::UFSTAT), 0u);
    run_to(10 * kByteCycles); // only the byte already in the shift register arrives
    EXPECT_EQ(rd(Uart::URXH), unsigned('c'));
    EXPECT_EQ(rd(Uart::UTRSTAT), 0x6u);
}

TEST_F(UartTest, GatedClockFreezesBothDirections) {
    setup();
    uart.receive("r");
    put('t');
    run_to(2000);
    uart.set_clock_enabled(false);
    run_to(10000);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(sched.next_event(), kNever);
    rd(Uart::UTRSTAT);
    rd(Uart::UFSTAT);
    EXPECT_TRUE(log.contains("gated"));
    EXPECT_EQ(log.messages().size(), 1u);
    uart.set_clock_enabled(true);
    // 8000 cycles frozen: both frames end that much later.
    run_to(kByteCycles + 8000);
    EXPECT_EQ(out, (std::vector<Timed>{{kByteCycles + 8000, 't'}}));
    EXPECT_EQ(rx_count(), 1u);
}

TEST_F(UartTest, ByteWrittenWhileGatedStartsWhenTheClockReturns) {
    setup();
    uart.set_clock_enabled(false);
    put('g');
    run_to(3000);
    EXPECT_FALSE(uart.transmitter_idle());
    uart.set_clock_enabled(true);
    run_to(3000 + kByteCycles);
    EXPECT_EQ(out, (std::vector<Timed>{{3000 + kByteCycles, 'g'}}));
}

TEST_F(UartTest, UnmodelledFeaturesAreLoggedAndDmaModeStillMovesData) {
    setup(kFifoOn, 0x08 | 0x01 | (1u << 7)); // Tx BDMA request mode, Rx time-out
    EXPECT_TRUE(log.contains("uart0: UCON: transmit mode (bits 3:2) set to 2: not modelled"));
    EXPECT_TRUE(log.contains("uart0: UCON: Rx time-out (bit 7) set to 1: not modelled"));
    put('d');
    run_to(kByteCycles);
    EXPECT_EQ(out_text(), "d");
    wr(Uart::ULCON, 0x43);
    EXPECT_TRUE(log.contains("uart0: ULCON: infra-red mode (bit 6) set to 1: not modelled"));
    rd(0x2C);
    EXPECT_TRUE(log.contains("offset 0x2c"));
}

// UTXH and URXH are byte registers; the firmware's word accesses are reported and still
// move the byte, as they always have here.
TEST_F(UartTest, WordAccessesToTheDataRegistersAreReportedAndMoveTheByte) {
    setup();
    put('A');
    uart.receive("z");
    run_to(sched.now() + 4 * kByteCycles);
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
    wr(Uart::UTXH, 0x142);
    EXPECT_EQ(rd(Uart::URXH), uint32_t('z'));
    run_to(sched.now() + 4 * kByteCycles);
    EXPECT_EQ(out_text(), "AB");
    EXPECT_TRUE(log.contains("uart0: 4-byte write of 0x00000142 to UTXH: width not supported"));
    EXPECT_TRUE(log.contains("uart0: 4-byte read of URXH: width not supported"));
}

} // namespace
} // namespace vorn
