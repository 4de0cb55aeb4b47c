// Bring-up from the host: the firmware's own start-up run to its main loop; for tests that
// call the tick one at a time, the set-up it leaves done with the register values it writes;
// and the sequencer's track table as the host reaches it (through the firmware contract).
// Shared by the `vorn` command, the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "board/board.h"
#include "board/machine/s3c44b0x.h"

namespace vorn::bring_up {

constexpr uint32_t kPllcon64MHz = 0x38021;
constexpr unsigned kTimer0Source = chip::TIMER0;
constexpr uint32_t kTickPeriod64MHz = 64'000'000 / 16'000; // cycles between ticks

// Register addresses the set-ups write.
constexpr uint32_t kPLLCON = chip::kClockPower.base + ClockPower::PLLCON,
                   kWTCON = chip::kWatchdog.base + Watchdog::WTCON;
constexpr uint32_t kINTCON = chip::kIntc.base + InterruptController::INTCON,
                   kINTMOD = chip::kIntc.base + InterruptController::INTMOD,
                   kINTMSK = chip::kIntc.base + InterruptController::INTMSK,
                   kI_ISPC = chip::kIntc.base + InterruptController::I_ISPC;
constexpr uint32_t kIISCON = chip::kIis.base + Iis::IISCON, kIISMOD = chip::kIis.base + Iis::IISMOD,
                   kIISPSR = chip::kIis.base + Iis::IISPSR,
                   kIISFCON = chip::kIis.base + Iis::IISFCON,
                   kIISFIF = chip::kIis.base + Iis::IISFIF;

// MCLK to 64 MHz, as the start-up code sets the PLL.
inline void set_pll_64mhz(Board &board) {
    board.memory().write32(kPLLCON, kPllcon64MHz);
}

// The IIS in polling mode: master, transmit and receive, 16-bit, 256 fs, 32 fs bit clock,
// prescaler 0x77 (15625 frames a second at 64 MHz), both FIFOs on, then the interface on.
inline void start_iis(Board &board) {
    board.memory().write32(kIISPSR, 0x77);
    board.memory().write32(kIISMOD, 0xC9);
    board.memory().write32(kIISFCON, 0x300);
    board.memory().write32(kIISCON, 0x03);
}

// Vectored IRQ on, timer 0 unmasked, the handler at `handler` in its slot.
inline void install_timer0_handler(Board &board, uint32_t handler) {
    board.memory().write32(layout::vector_slot_of_source(kTimer0Source), handler);
    board.memory().write32(kINTMOD, 0);
    board.memory().write32(kI_ISPC, 1u << kTimer0Source);
    board.memory().write32(kINTCON, 0x1);
    board.memory().write32(kINTMSK,
                           ~((1u << chip::kGlobalMaskBit) | (1u << kTimer0Source)) & 0x07FFFFFF);
}

// What the bring-up reaches of the firmware; throws contract::ContractError for an image
// that is not Vorn's.
inline const contract::Addresses &firmware(const Board &board) {
    return board.firmware().require("the bring-up");
}

inline uint32_t track_address(const Board &board, unsigned track) {
    return firmware(board).track(track);
}

// MCLK at 64 MHz, the watchdog off, the IIS running and isr_timer0 in timer 0's slot: what
// start-up leaves for the sequencer's tick, for tests that call the tick one at a time.
inline void prepare_tick(Board &board) {
    board.memory().write32(kWTCON, 0);
    set_pll_64mhz(board);
    start_iis(board);
    install_timer0_handler(board, firmware(board).isr_timer0);
}

// Arms tracks as their keys would: `on` set.
inline void switch_on(Board &board, const std::vector<unsigned> &tracks) {
    for (unsigned t : tracks)
        board.memory().write8(track_address(board, t) + contract::kTrackOn, 1);
}

// Every track a loop track over preset-sample memory longer than any run, started and
// sounding: the tick's heaviest load.
inline void sound_every_track(Board &board) {
    using namespace contract;
    for (uint32_t t = 0; t < kTracks; ++t) {
        const uint32_t rec = track_address(board, t);
        const uint32_t start = layout::kSamplesBase + 0x8000 * t;
        board.memory().write32(rec + kTrackSaddr, start);
        board.memory().write32(rec + kTrackEaddr, 0x0c7f0000);
        board.memory().write32(rec + kTrackCaddr, start);
        board.memory().write8(rec + kTrackOn, 1);
        board.memory().write8(rec + kTrackPlaying, 1);
        board.memory().write8(rec + kTrackLoop, 1);
    }
}

// Runs the image from `main` until its start-up is done and it shows the start screen,
// waiting for a key: the banner sent, the delays calibrated, the codec, the IIS and the display
// set up, the tick running.
inline void boot(Board &board, double timeout_seconds = 4.0) {
    const uint32_t wait = firmware(board).keypad_wait_any_keyup;
    const bool booted = board.run_until(
        [&] {
            if (board.fatal())
                return true;
            const ElfSymbol *at = board.image().function_at(board.cpu().pc());
            return at && at->value == wait && board.uart0().transmitter_idle();
        },
        timeout_seconds, 10000);
    if (board.fatal())
        throw std::runtime_error("firmware fatal error during start-up: " + board.fatal()->message);
    if (!booted)
        throw std::runtime_error(board.fault() ? board.fault()->message
                                               : "the firmware did not finish its start-up");
}

// From the start screen: a key for it and one for the instructions, then the performance
// screen's loop running.
inline void skip_opening_screens(Board &board) {
    for (int screen = 0; screen < 2; ++screen) {
        board.input().tap_key(0, board.seconds() + 0.05, 0.1);
        board.run_for(0.4);
    }
}

// Runs until the CPU is in the main flow, not in the tick's handler, so that the host can
// change the track table as the main loop would.
inline void run_to_main_flow(Board &board) {
    board.run_until([&] { return (board.cpu().cpsr() & Cpu::kModeMask) != Cpu::kModeIrq; }, 0.01,
                    50);
}

} // namespace vorn::bring_up
