// What the Board itself joins: the blocks' interrupt outputs to the controller and it to the
// core, and the pushbuttons' contacts to port G's pins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "board/board.h"

namespace vorn {
namespace {

constexpr uint32_t kPCONG = 0x01D20040, kPDATG = 0x01D20044, kPUPG = 0x01D20048;
constexpr uint32_t kINTCON = 0x01E00000, kINTPND = 0x01E00004, kINTMSK = 0x01E0000C,
                   kI_ISPC = 0x01E00024;

MmioDevice &board_wiring_model(Board &board, const std::string &block) {
    const auto &blocks = board.blocks();
    const auto row = std::find_if(blocks.begin(), blocks.end(),
                                  [&](const BlockRow &b) { return block == b.name; });
    if (row == blocks.end())
        throw std::out_of_range("no block " + block);
    return *row->model;
}

// Each request of a modelled block, pulsed on its output, is pending at its source in
// INTPND; unmasked with the IRQ line on, it reaches the core's IRQ input.
TEST(BoardWiringTest, EveryModelledOutputReachesItsSourceAndTheCore) {
    Board board({VORN_ELF, false, false, false});
    struct Case {
        const char *block, *output;
        unsigned source; // INTPND bit, from the manual
    };
    const Case cases[] = {
        {"I/O ports", "eint0", 25},
        {"I/O ports", "eint1", 24},
        {"I/O ports", "eint2", 23},
        {"I/O ports", "eint3", 22},
        {"I/O ports", "eint4567", 21},
        {"BDMA", "bdma0", 17},
        {"BDMA", "bdma1", 16},
        {"watchdog", "interrupt", 15},
        {"UART0", "error_interrupt", 14},
        {"timers", "timer0", 13},
        {"timers", "timer1", 12},
        {"timers", "timer2", 11},
        {"timers", "timer3", 10},
        {"timers", "timer4", 9},
        {"timers", "timer5", 8},
        {"UART0", "rx_interrupt", 7},
        {"UART0", "tx_interrupt", 3},
        {"UART1", "error_interrupt", 14},
        {"UART1", "rx_interrupt", 6},
        {"IIC", "interrupt", 5},
        {"UART1", "tx_interrupt", 2},
    };
    board.memory().write32(kINTCON, 0x5); // IRQ line on, non-vectored, FIQ off
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.block) + " " + c.output);
        Line *output = board_wiring_model(board, c.block).output(c.output);
        ASSERT_NE(output, nullptr);
        board.memory().write32(kINTMSK, 0x07FFFFFF); // all masked
        board.memory().write32(kI_ISPC, 0x03FFFFFF);
        ASSERT_EQ(board.memory().read32(kINTPND), 0u);
        output->pulse();
        EXPECT_EQ(board.memory().read32(kINTPND), 1u << c.source);
        EXPECT_FALSE(board.cpu().irq.level()) << "masked";
        board.memory().write32(kINTMSK, ~((1u << 26) | (1u << c.source)) & 0x07FFFFFF);
        EXPECT_TRUE(board.cpu().irq.level());
        EXPECT_FALSE(board.cpu().fiq.level());
    }
}

// A button is a contact to ground: held, its pin reads low; released, the pin is left to the
// chip's pull-up, so it reads high only with the pull-up on.
TEST(BoardWiringTest, APushbuttonGroundsItsPinAndIsOtherwiseLeftToThePullUp) {
    Board board({VORN_ELF, false, false, false});
    board.memory().write32(kPCONG, 0); // every pin of port G an input
    using Button = Pushbuttons::Button;
    struct Case {
        const char *what;
        bool pull_up, held;
        bool level;
    };
    const Case cases[] = {
        {"released, pull-up on", true, false, true},
        {"released, pull-up off", false, false, false},
        {"held, pull-up on", true, true, false},
        {"held, pull-up off", false, true, false},
    };
    for (Button b : {Button::Left, Button::Right}) {
        const uint32_t bit = 1u << Pushbuttons::pin(b);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            board.memory().write32(kPUPG, c.pull_up ? 0x00 : 0xFF); // PUPG: 0 is on
            if (c.held)
                board.buttons().press(b);
            EXPECT_EQ((board.memory().read32(kPDATG) & bit) != 0, c.level)
                << "pin " << Pushbuttons::pin(b);
            board.buttons().release(b);
        }
    }
}

} // namespace
} // namespace vorn
