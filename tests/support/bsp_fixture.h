// A fresh board with the firmware image loaded and its board support functions called one
// by one from the host, as the monitor hands the image over (nothing of `main` has run).
// Helpers reach registers and globals, wait for the console to drain, and place a small
// counting interrupt handler in internal SRAM.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "board/board.h"
#include "support/checked_board.h"
#include "support/chip_registers.h"
#include "support/host_call.h"

namespace vorn::testing {

class BspTest : public ::testing::Test {
  protected:
    BspTest() : board(checked_board(/*bench_scratch*/ true, /*capture_audio*/ true)) {}

    void TearDown() override {
        EXPECT_FALSE(board.fault().has_value())
            << "board fault: " << (board.fault() ? board.fault()->message : "");
    }

    uint32_t call(std::string_view function, std::initializer_list<uint32_t> args = {},
                  double timeout_seconds = 1.0) {
        return call_function(board, function, args, timeout_seconds);
    }
    uint32_t read(uint32_t address) { return board.memory().read32(address); }
    void write(uint32_t address, uint32_t value) { board.memory().write32(address, value); }
    uint32_t global(std::string_view name) { return read(board.symbol(name)); }

    // The start-up the rest builds on: 64 MHz, default handlers, ports, UART0, banner.
    void init_system() {
        call("sys_init");
        drain_console();
        board.console().clear();
    }

    // Runs until UART0 has sent everything the firmware gave it.
    void drain_console() {
        ASSERT_TRUE(board.run_until([this] { return board.uart0().transmitter_idle(); }, 1.0))
            << "UART0 did not finish sending";
    }
    std::string console() {
        drain_console();
        return board.console().text();
    }

    // A handler in internal SRAM that counts its calls in a word and acknowledges `source`.
    // Returns the handler's address; the count is at counter_address().
    uint32_t install_counting_handler(unsigned source) {
        const uint32_t words[] = {
            0xE92D0003,   // stmfd sp!, {r0, r1}
            0xE59F001C,   // ldr r0, [pc, #0x1C]   the counter (word at +0x28)
            0xE5901000,   // ldr r1, [r0]
            0xE2811001,   // add r1, r1, #1
            0xE5801000,   // str r1, [r0]
            0xE59F0010,   // ldr r0, [pc, #0x10]   I_ISPC (word at +0x2C)
            0xE59F1010,   // ldr r1, [pc, #0x10]   the source's bit (word at +0x30)
            0xE5801000,   // str r1, [r0]
            0xE8BD0003,   // ldmfd sp!, {r0, r1}
            0xE25EF004,   // subs pc, lr, #4
            kCounter,     // +0x28
            reg::I_ISPC,  // +0x2C
            1u << source, // +0x30
        };
        board.memory().write(kHandler, words, sizeof words);
        board.cpu().forget_code();
        write(kCounter, 0);
        return kHandler;
    }
    uint32_t handler_calls() { return read(kCounter); }
    static constexpr uint32_t counter_address() { return kCounter; }

    // The top of the internal SRAM, above what the image puts there.
    static constexpr uint32_t kHandler = 0x10001C00;
    static constexpr uint32_t kCounter = 0x10001E00;
    static constexpr uint32_t kGuestCode = 0x10001D00; // for single instructions of a test

    Board board;
    ScratchMemory scratch{board};
};

} // namespace vorn::testing
