// The I/O ports alone, through their registers and the board side of the pins: reset values,
// what PDAT reads for outputs, inputs and function pins, the change signals, and the external
// interrupt lines in each trigger mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board/chip/interrupt_controller.h"
#include "board/chip/io_ports.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"

namespace vorn {
namespace {

using Port = IoPorts::Port;

// Interrupt controller sources of the lines the board uses.
constexpr unsigned kEint1 = 24, kEint4567 = 21;

class IoPortsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        io.irq.listen([this](unsigned s) { pulses.push_back(s); });
        io.irq_level.listen([this](const IrqLevel &l) { levels.emplace_back(l.source, l.active); });
    }
    uint32_t rd(uint32_t offset) { return io.read(offset, 4); }
    void wr(uint32_t offset, uint32_t value) { io.write(offset, value, 4); }
    void clear_signals() {
        pulses.clear();
        levels.clear();
    }

    Scheduler sched;
    GuestLog log;
    IoPorts io{sched, log};
    std::vector<unsigned> pulses;
    std::vector<std::pair<unsigned, bool>> levels;
};

TEST_F(IoPortsTest, RegistersHoldTheirResetValues) {
    struct Case {
        uint32_t offset, value;
    };
    const Case cases[] = {
        {IoPorts::PCONA, 0x3FF},
        {IoPorts::PCONB, 0x7FF},
        {IoPorts::PCONC, 0xAAAAAAAA},
        {IoPorts::PUPC, 0},
        {IoPorts::PCOND, 0},
        {IoPorts::PUPD, 0},
        {IoPorts::PCONE, 0},
        {IoPorts::PUPE, 0},
        {IoPorts::PCONF, 0},
        {IoPorts::PUPF, 0},
        {IoPorts::PCONG, 0},
        {IoPorts::PUPG, 0},
        {IoPorts::SPUCR, 0x4},
        {IoPorts::EXTINT, 0},
        {IoPorts::EXTINTPND, 0},
        // With no pin an output and every pull-up on (or A and B's bus pins idle high), PDAT
        // reads all ones over each port's width.
        {IoPorts::PDATA, 0x3FF},
        {IoPorts::PDATB, 0x7FF},
        {IoPorts::PDATC, 0xFFFF},
        {IoPorts::PDATD, 0xFF},
        {IoPorts::PDATE, 0x1FF},
        {IoPorts::PDATF, 0x1FF},
        {IoPorts::PDATG, 0xFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rd(c.offset), c.value) << std::hex << "offset 0x" << c.offset;
    for (Port p : {Port::A, Port::B, Port::C, Port::D, Port::E, Port::F, Port::G})
        EXPECT_EQ(io.data_latch(p), 0u);
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(IoPortsTest, OutputsReadTheirLatchAndOtherPinsTheirLevel) {
    // Every pull-up off, every latch bit 1, nothing driven: outputs read 1, inputs and function
    // pins read 0, so PDAT shows exactly the pins each PCON layout makes outputs.
    struct Case {
        Port port;
        uint32_t pcon, pdat, pup, value, outputs;
    };
    const Case cases[] = {
        // C: 01 on pins 0, 8, 9; the data bus (10) on pins 10..15; inputs elsewhere.
        {Port::C, IoPorts::PCONC, IoPorts::PDATC, IoPorts::PUPC, 0xAAA50001, 0x0301},
        // D: 01 in [3:2] and [15:14], LCD function (10) on pin 0.
        {Port::D, IoPorts::PCOND, IoPorts::PDATD, IoPorts::PUPD, 0x4006, 0x82},
        // E: 01 in [1:0] and [17:16], TOUT0 (10) on pin 3.
        {Port::E, IoPorts::PCONE, IoPorts::PDATE, IoPorts::PUPE, 0x10081, 0x101},
        // F: 01 in [3:2], 001 in [12:10] (PF5) and [21:19] (PF8), 100 IISDO in [15:13] (PF6).
        {Port::F, IoPorts::PCONF, IoPorts::PDATF, IoPorts::PUPF, 0x88404, 0x122},
        // G: 01 in [1:0] and [15:14], EINT (11) on pin 3.
        {Port::G, IoPorts::PCONG, IoPorts::PDATG, IoPorts::PUPG, 0x40C1, 0x81},
    };
    for (const auto &c : cases) {
        const unsigned pins = IoPorts::pins(c.port);
        wr(c.pup, (1u << pins) - 1);
        wr(c.pdat, (1u << pins) - 1);
        wr(c.pcon, c.value);
        EXPECT_EQ(rd(c.pdat), c.outputs) << "PDAT" << char('A' + int(c.port));
        for (unsigned pin = 0; pin < pins; ++pin)
            EXPECT_EQ(io.is_output(c.port, pin), bool((c.outputs >> pin) & 1))
                << "port " << char('A' + int(c.port)) << " pin " << pin;
    }
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(IoPortsTest, InputLevelComesFromTheDriverThenThePullUp) {
    wr(IoPorts::PCONG, 0x0055); // pins 0..3 outputs, 4..7 inputs
    wr(IoPorts::PUPG, 0xC0);    // pull-ups off on pins 6 and 7
    wr(IoPorts::PDATG, 0x5A);   // latch 0101 1010
    io.drive(Port::G, 4, false);
    io.drive(Port::G, 6, true);
    io.drive(Port::G, 1, false); // an output the board pulls low: the latch still wins
    // pins 0..3 latch 1010; 4 driven 0; 5 pulled up 1; 6 driven 1; 7 floating 0:
    // 0110 1010 = 0x6A. The latch keeps the input pins' bits as written.
    EXPECT_EQ(rd(IoPorts::PDATG), 0x6Au);
    EXPECT_EQ(io.data_latch(Port::G), 0x5Au);
    EXPECT_TRUE(io.pin_level(Port::G, 1));
    EXPECT_FALSE(io.pin_level(Port::G, 7));

    // Released pins fall back to their pull-ups; an input turned output shows its latch.
    io.release(Port::G, 4);
    io.release(Port::G, 6);
    EXPECT_TRUE(io.pin_level(Port::G, 4));
    EXPECT_FALSE(io.pin_level(Port::G, 6));
    wr(IoPorts::PCONG, 0x1055); // pin 6 output, latch bit 1
    EXPECT_TRUE(io.pin_level(Port::G, 6));
    EXPECT_EQ(rd(IoPorts::PDATG), 0x7Au); // 0111 1010: pins 4, 5 (pulled up) and 6 (latch) high
}

TEST_F(IoPortsTest, PortsAAndBHaveOutputsAndBusPinsOnly) {
    wr(IoPorts::PCONA, 0x3F0); // pins 0..3 outputs
    wr(IoPorts::PDATA, 0x005);
    // Outputs 0101 from the latch, bus pins 4..9 idle high: 11 1111 0101.
    EXPECT_EQ(rd(IoPorts::PDATA), 0x3F5u);
    io.drive(Port::A, 5, false);
    io.drive(Port::A, 2, false);           // an output: the latch wins
    EXPECT_EQ(rd(IoPorts::PDATA), 0x3D5u); // bit 5 down
    EXPECT_EQ(io.function(Port::A, 3), 0u);
    EXPECT_EQ(io.function(Port::A, 4), 1u);
}

TEST_F(IoPortsTest, FunctionReportsEachPinsPconCode) {
    wr(IoPorts::PCONF, 0x5531E); // PF8..PF5 000 101 010 100, PF4..PF0 11 00 01 11 10
    wr(IoPorts::PCONG, 0xE4C0);  // 11 10 01 00 11 00 00 00
    struct Case {
        Port port;
        unsigned pin, code;
    };
    const Case cases[] = {
        {Port::F, 0, 2}, {Port::F, 1, 3}, {Port::F, 2, 1},  {Port::F, 3, 0},
        {Port::F, 4, 3}, {Port::F, 5, 4}, {Port::F, 6, 2},  {Port::F, 7, 5},
        {Port::F, 8, 0}, {Port::G, 3, 3}, {Port::G, 4, 0},  {Port::G, 5, 1},
        {Port::G, 6, 2}, {Port::G, 7, 3}, {Port::C, 15, 2}, {Port::B, 10, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(io.function(c.port, c.pin), c.code)
            << "port " << char('A' + int(c.port)) << " pin " << c.pin;
    // PF7 = 101 and PF1 = 11 are codes the chip does not define.
    EXPECT_TRUE(log.contains(
        "ports: PCONF: PF1 (bits 3:2) set to 3: not modelled; reserved function code"));
    EXPECT_TRUE(log.contains(
        "ports: PCONF: PF7 (bits 18:16) set to 5: not modelled; reserved function code"));
}

TEST_F(IoPortsTest, PinsThatDoNotExistAreRefused) {
    EXPECT_THROW(io.drive(Port::G, 8, true), std::out_of_range);
    EXPECT_THROW(io.release(Port::A, 10), std::out_of_range);
    EXPECT_THROW((void)io.pin_level(Port::B, 11), std::out_of_range);
    EXPECT_NO_THROW(io.drive(Port::C, 15, true));
}

TEST_F(IoPortsTest, ReservedBitsAreDroppedAndLogged) {
    struct Case {
        uint32_t offset, written, read;
        const char *message;
    };
    const Case cases[] = {
        {IoPorts::PCONB, 0xFFFFF800, 0x0, "PCONB"},
        {IoPorts::PUPD, 0x1F0, 0xF0, "PUPD"},
        {IoPorts::SPUCR, 0xF, 0x7, "SPUCR"},
        {IoPorts::EXTINT, 0xFFFFFFFF, 0x77777777, "EXTINT"},
    };
    for (const auto &c : cases) {
        wr(c.offset, c.written);
        EXPECT_EQ(rd(c.offset), c.read) << c.message;
        char expected[96];
        std::snprintf(expected, sizeof expected,
                      "ports: 4-byte write of 0x%08x to %s: reserved bits 0x%08x set", c.written,
                      c.message, c.written & ~c.read);
        EXPECT_TRUE(log.contains(expected)) << expected;
    }
    (void)rd(0x58);
    EXPECT_TRUE(log.contains("unmodelled offset 0x58"));
}

TEST_F(IoPortsTest, PinsChangedNamesThePortOfEachWriteOrDrive) {
    std::vector<Port> seen;
    bool left_led_pin = true;
    io.on_pins_changed = [&](Port p) {
        seen.push_back(p);
        left_led_pin = io.pin_level(Port::B, 9);
    };
    struct Step {
        std::function<void()> act;
        std::vector<Port> ports;
    };
    const Step steps[] = {
        {[&] { wr(IoPorts::PCONB, 0x1FF); }, {Port::B}},
        {[&] { wr(IoPorts::PDATC, 1); }, {Port::C}},
        {[&] { wr(IoPorts::PUPD, 1); }, {Port::D}},
        {[&] { wr(IoPorts::PCONE, 1); }, {Port::E}},
        {[&] { io.drive(Port::F, 3, false); }, {Port::F}},
        {[&] { io.release(Port::F, 3); }, {Port::F}},
        {[&] { wr(IoPorts::PCONG, 0xC000); }, {Port::G}},
        {[&] { wr(IoPorts::SPUCR, 0); }, {}},
        {[&] { wr(IoPorts::EXTINT, 0x20000000); }, {}},
        {[&] { wr(IoPorts::EXTINTPND, 0xF); }, {}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        seen.clear();
        steps[i].act();
        EXPECT_EQ(seen, steps[i].ports) << "step " << i;
    }
    // The listener sees the new state: pin B9 is an output with latch 0 since the first step.
    EXPECT_FALSE(left_led_pin);
}

TEST_F(IoPortsTest, RegisterWritesAreReportedInOrderAsWritten) {
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    io.on_register_write = [&](uint32_t o, uint32_t v) { writes.emplace_back(o, v); };
    wr(IoPorts::PCONB, 0x1FF);
    wr(IoPorts::PDATB, 0xFFFFFDFF); // reserved bits included: the trace keeps the raw word
    wr(IoPorts::EXTINTPND, 0x4);
    wr(IoPorts::PDATB, 0x600);
    const std::vector<std::pair<uint32_t, uint32_t>> expected{
        {IoPorts::PCONB, 0x1FF},
        {IoPorts::PDATB, 0xFFFFFDFF},
        {IoPorts::EXTINTPND, 0x4},
        {IoPorts::PDATB, 0x600},
    };
    EXPECT_EQ(writes, expected);
}

// The board's lines: the keypad on EINT1, the pushbuttons on EINT6 (left) and EINT7 (right),
// each pulled up and pulled low while pressed.
class ExternalInterruptTest : public IoPortsTest {
  protected:
    void SetUp() override {
        IoPortsTest::SetUp();
        wr(IoPorts::PUPG, 0x00);    // pull-ups on
        wr(IoPorts::PCONG, 0xF00C); // EINT on pins 1, 6 and 7
    }
    void press(unsigned pin) { io.drive(Port::G, pin, false); }
    void release(unsigned pin) { io.release(Port::G, pin); }
    void set_mode(unsigned line, unsigned code) {
        wr(IoPorts::EXTINT, (rd(IoPorts::EXTINT) & ~(7u << (4 * line))) | (code << (4 * line)));
    }
};

TEST_F(ExternalInterruptTest, EachTriggerModeOnTheKeypadLine) {
    using Levels = std::vector<std::pair<unsigned, bool>>;
    struct Case {
        unsigned code;
        std::vector<unsigned> on_press, on_release; // pulses
        Levels on_setup, on_press_levels, on_release_levels;
    };
    // The pin idles high (pull-up), goes low on a press and back up on the release.
    const Case cases[] = {
        {0b000, {}, {}, {}, {{kEint1, true}}, {{kEint1, false}}},               // low level
        {0b001, {}, {}, {{kEint1, true}}, {{kEint1, false}}, {{kEint1, true}}}, // high level
        {0b010, {kEint1}, {}, {}, {}, {}},                                      // falling
        {0b011, {kEint1}, {}, {}, {}, {}},
        {0b100, {}, {kEint1}, {}, {}, {}}, // rising
        {0b101, {}, {kEint1}, {}, {}, {}},
        {0b110, {kEint1}, {kEint1}, {}, {}, {}}, // both
        {0b111, {kEint1}, {kEint1}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        set_mode(1, 0b010); // a mode that holds no level, between cases
        clear_signals();
        set_mode(1, c.code);
        EXPECT_EQ(levels, c.on_setup) << "mode " << c.code;
        clear_signals();
        press(1);
        EXPECT_EQ(pulses, c.on_press) << "mode " << c.code;
        EXPECT_EQ(levels, c.on_press_levels) << "mode " << c.code;
        clear_signals();
        release(1);
        EXPECT_EQ(pulses, c.on_release) << "mode " << c.code;
        EXPECT_EQ(levels, c.on_release_levels) << "mode " << c.code;
        EXPECT_EQ(rd(IoPorts::EXTINTPND), 0u) << "EINT0..3 have no bit there";
    }
}

// EXTINTPND's bits sit in its lowest byte: a byte or halfword write beside them leaves them.
TEST_F(ExternalInterruptTest, NarrowWritesBesideThePendingBitsLeaveThem) {
    struct Case {
        uint32_t offset, value;
        unsigned size;
        uint32_t pending_after;
    };
    const Case cases[] = {
        {IoPorts::EXTINTPND + 1, 0xFF, 1, 0xC}, {IoPorts::EXTINTPND + 2, 0xFFFF, 2, 0xC},
        {IoPorts::EXTINTPND + 3, 0xFF, 1, 0xC}, {IoPorts::EXTINTPND, 0x04, 1, 0x8},
        {IoPorts::EXTINTPND, 0xFF08, 2, 0x4},
    };
    wr(IoPorts::EXTINT, 0x22000000); // EINT7 and EINT6: falling edge
    for (const auto &c : cases) {
        release(6);
        release(7);
        wr(IoPorts::EXTINTPND, 0xF);
        press(6);
        press(7);
        ASSERT_EQ(rd(IoPorts::EXTINTPND), 0xCu);
        io.write(c.offset, c.value, c.size);
        EXPECT_EQ(rd(IoPorts::EXTINTPND), c.pending_after)
            << "offset " << c.offset << " size " << c.size;
    }
}

TEST_F(ExternalInterruptTest, PushbuttonsOnFallingEdgesSetTheirOwnPendingBits) {
    wr(IoPorts::EXTINT, 0x22000000); // EINT7 and EINT6: falling edge
    press(6);
    EXPECT_EQ(rd(IoPorts::EXTINTPND), 0x4u);
    press(7);
    EXPECT_EQ(rd(IoPorts::EXTINTPND), 0xCu);
    release(6);
    release(7); // releases are rising edges: nothing
    EXPECT_EQ(pulses, (std::vector<unsigned>{kEint4567, kEint4567}));
    EXPECT_TRUE(levels.empty());
    // The pin can still be read through PDATG while it is an EINT: both up again.
    EXPECT_EQ(rd(IoPorts::PDATG) & 0xC0, 0xC0u);

    wr(IoPorts::EXTINTPND, 0x4); // clears only the left button
    EXPECT_EQ(rd(IoPorts::EXTINTPND), 0x8u);
    wr(IoPorts::EXTINTPND, 0x8);
    EXPECT_EQ(rd(IoPorts::EXTINTPND), 0u);
}

TEST_F(ExternalInterruptTest, ALowLevelPendingBitComesBackWhileTheButtonIsHeld) {
    set_mode(7, 0b000);
    set_mode(6, 0b000);
    ASSERT_TRUE(levels.empty()); // both pins pulled up
    press(7);
    EXPECT_EQ(rd(IoPorts::EXTINTPND), 0x8u);
    EXPECT_EQ(levels, (std::vector<std::pair<unsigned, bool>>{{kEint4567, true}}));
    wr(IoPorts::EXTINTPND, 0x8);
    EXPECT_EQ(rd(IoPorts::EXTINTPND), 0x8u) << "still held";

    // Source 21 is the OR of the four lines: it stays active until both are released.
    press(6);
    release(7);
    EXPECT_EQ(rd(IoPorts::EXTINTPND), 0xCu);
    release(6);
    EXPECT_EQ(levels,
              (std::vector<std::pair<unsigned, bool>>{{kEint4567, true}, {kEint4567, false}}));
    EXPECT_EQ(rd(IoPorts::EXTINTPND), 0xCu) << "latched until cleared";
    wr(IoPorts::EXTINTPND, 0xC);
    EXPECT_EQ(rd(IoPorts::EXTINTPND), 0u);
    EXPECT_TRUE(pulses.empty());
}

TEST_F(ExternalInterruptTest, ALowLevelLineKeepsTheControllerPendingUntilReleased) {
    InterruptController ic{log};
    io.irq.listen([&](unsigned s) { ic.raise(s); });
    io.irq_level.listen([&](const IrqLevel &l) { ic.set_level(l.source, l.active); });
    set_mode(1, 0b000);
    const uint32_t eint1 = 1u << kEint1;
    press(1);
    EXPECT_EQ(ic.read(InterruptController::INTPND, 4), eint1);
    ic.write(InterruptController::I_ISPC, eint1, 4);
    EXPECT_EQ(ic.read(InterruptController::INTPND, 4), eint1) << "the key is still down";
    release(1);
    ic.write(InterruptController::I_ISPC, eint1, 4);
    EXPECT_EQ(ic.read(InterruptController::INTPND, 4), 0u);
}

TEST_F(ExternalInterruptTest, PconAndPullUpChangesAreEdgesToo) {
    wr(IoPorts::EXTINT, 0x42000000); // EINT7 rising, EINT6 falling
    // Pin 7 made an output driving 0, then given back to EINT7 with its pull-up: 0 -> 1.
    wr(IoPorts::PDATG, 0x00);
    wr(IoPorts::PCONG, 0x700C);
    EXPECT_EQ(rd(IoPorts::EXTINTPND), 0u) << "not an EINT while an output";
    wr(IoPorts::PCONG, 0xF00C);
    EXPECT_EQ(rd(IoPorts::EXTINTPND), 0x8u);
    // Pin 6 undriven, its pull-up turned off: the pin floats low, a falling edge.
    wr(IoPorts::PUPG, 0x40);
    EXPECT_EQ(rd(IoPorts::EXTINTPND), 0xCu);
    EXPECT_EQ(pulses, (std::vector<unsigned>{kEint4567, kEint4567}));
}

TEST_F(ExternalInterruptTest, APinNotInItsEintFunctionRaisesNothing) {
    struct Case {
        const char *what;
        uint32_t pcong; // pin 6 field [13:12]
    };
    const Case cases[] = {{"input", 0xC00C}, {"output", 0xD00C}, {"IISDO", 0xE00C}};
    for (const auto &c : cases) {
        wr(IoPorts::PCONG, c.pcong);
        wr(IoPorts::PDATG, 0x40);        // an output pin stays high: the press cannot show
        wr(IoPorts::EXTINT, 0x06000000); // EINT6 both edges
        clear_signals();
        press(6);
        release(6);
        wr(IoPorts::EXTINT, 0x00000000); // EINT6 low level, pressed
        press(6);
        EXPECT_TRUE(pulses.empty()) << c.what;
        EXPECT_TRUE(levels.empty()) << c.what;
        EXPECT_EQ(rd(IoPorts::EXTINTPND), 0u) << c.what;
        release(6);
    }
}

TEST_F(ExternalInterruptTest, ResetEndsTheLevelRequests) {
    set_mode(1, 0b000);
    press(1);
    ASSERT_EQ(levels.back(), std::make_pair(kEint1, true));
    io.reset();
    EXPECT_EQ(levels.back(), std::make_pair(kEint1, false));
    EXPECT_EQ(rd(IoPorts::PCONG), 0u);
    // The key is still held outside the chip: the pin, now an input, reads it.
    EXPECT_FALSE(io.pin_level(Port::G, 1));
}

TEST_F(IoPortsTest, AccessWhileTheClockIsGatedIsLoggedAndStillWorks) {
    io.set_clock_enabled(false);
    wr(IoPorts::PDATB, 0x200);
    EXPECT_EQ(io.data_latch(Port::B), 0x200u);
    EXPECT_TRUE(log.contains("clock is off"));
    EXPECT_EQ(log.messages().size(), 1u);
    (void)rd(IoPorts::PDATB);
    EXPECT_EQ(log.messages().size(), 1u) << "logged once";
}

} // namespace
} // namespace vorn
