// Start-up and fault handling: what sys_init leaves in the chip, the ports' two passes, the
// default handlers in their slots, the banner byte for byte, the fatal-error path from
// interrupts and exceptions, getmem's alignment and bound, idle mode, and the watchdog.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "board/core/memory_layout.h"
#include "support/alignment_probe.h"
#include "support/bsp_fixture.h"
#include "support/register_writes.h"
#include "support/checked_board.h"
#include "support/hex.h"
#include "support/source_line.h"

namespace vorn::testing {
namespace {

class SystemStartupTest : public BspTest {};

// The fixture's board checks alignment: an unaligned load stops it with the check's fault.
using BspAlignmentProbe = AlignmentProbed<BspTest>;
TEST_F(BspAlignmentProbe, AnUnalignedLoadIsABoardFault) {
    expect_alignment_fault(board);
}

TEST_F(SystemStartupTest, InitLeavesTheChipInItsWorkingState) {
    write(layout::kVectorSlotReset, 0x0BADF00D); // the monitor's, never written by the firmware
    init_system();
    struct Reg {
        const char *name;
        uint32_t address, mask, value;
    };
    const Reg regs[] = {
        {"WTCON", reg::WTCON, 0xFFFF, 0x0},
        {"INTMSK", reg::INTMSK, 0x07FFFFFF, 0x07FFFFFF},
        {"LOCKTIME", reg::LOCKTIME, 0xFFF, 0xFFF},
        {"PLLCON", reg::PLLCON, 0xFFFFF, 0x38021},
        {"CLKSLOW", reg::CLKSLOW, 0x3F, 0x8},
        {"CLKCON", reg::CLKCON, 0x7FFF, 0x7FF8},
        {"SBUSCON", reg::SBUSCON, 0x800000FF, 0x8000001B},
        {"SYSCFG", reg::SYSCFG, 0x3F, 0x0},
        {"I_PMST", reg::I_PMST, 0x1FFF, 0x1F1B},
        {"I_PSLV", reg::I_PSLV, 0xFFFFFFFF, 0x1B1B1B1B},
        {"INTMOD", reg::INTMOD, 0x03FFFFFF, 0x0},
        {"INTCON", reg::INTCON, 0x7, 0x1},
        // UART0's transmit request is latched while masked, as the banner goes out.
        {"INTPND", reg::INTPND, 0x03FFFFFF & ~(1u << 3), 0x0},
        {"EXTINTPND", reg::EXTINTPND, 0xF, 0x0},
    };
    for (const Reg &r : regs)
        EXPECT_EQ(read(r.address) & r.mask, r.value) << r.name;
    EXPECT_EQ(global("mclk"), 64'000'000u);
    EXPECT_EQ(global("clk_normal"), 64'000'000u);
    EXPECT_EQ(board.clock().mclk_hz(), 64'000'000u);
    // Supervisor mode, IRQ enabled and FIQ disabled at the core.
    EXPECT_EQ(board.cpu().cpsr() & 0xDF, 0x53u);
    EXPECT_EQ(read(layout::kVectorSlotReset), 0x0BADF00Du);
}

// From a chip that is not in its reset state (every source unmasked, requests pending in
// the controller and on the external lines, IRQ disabled at the core as the monitor enters):
// every source is masked before the pending requests are cleared, the line bits before the
// controller's, and all of it before IRQ is enabled; then no default handler ever runs.
TEST_F(SystemStartupTest, InitMasksThenClearsThenEnablesIrqFromAnyChipState) {
    write(reg::PCONG, 0xF000); // EINT6, EINT7
    write(reg::EXTINT, 0x22000000);
    write(reg::INTMSK, 0);
    board.cpu().set_cpsr(board.cpu().cpsr() | 0xC0); // as the monitor enters the image
    board.buttons().press(Pushbuttons::Button::Left);
    board.raise_interrupt(0);  // ADC
    board.raise_interrupt(13); // TIMER0
    ASSERT_NE(read(reg::EXTINTPND) & 0x4, 0u) << "no request on EINT6 to begin with";
    ASSERT_NE(read(reg::INTPND) & 1, 0u) << "no request pending to begin with";
    ASSERT_NE(board.cpu().cpsr() & 0x80, 0u) << "IRQ enabled before the call";

    const RegisterWrites writes(board, 0x01C00000, 0x02000000); // every chip register
    call("sys_init");
    board.buttons().release(Pushbuttons::Button::Left);
    const std::vector<RegisterWrite> &w = writes.all();
    const long masked = writes.find(reg::INTMSK, 0xFFFFFFFF);
    const long lines_cleared = writes.find(reg::EXTINTPND, 0xFFFFFFFF);
    const long requests_cleared = writes.find(reg::I_ISPC, 0xFFFFFFFF);
    long irq_on = -1;
    for (size_t i = 0; i < w.size() && irq_on < 0; ++i)
        if (!w[i].irq_disabled)
            irq_on = long(i);
    ASSERT_GE(masked, 0);
    ASSERT_GE(lines_cleared, 0);
    ASSERT_GE(requests_cleared, 0);
    ASSERT_GE(irq_on, 0) << "IRQ never enabled";
    EXPECT_LT(masked, lines_cleared);
    EXPECT_LT(lines_cleared, requests_cleared);
    EXPECT_LT(requests_cleared, irq_on);
    for (long i = masked + 1; i < irq_on; ++i)
        EXPECT_NE(w[size_t(i)].address, reg::INTMSK) << "INTMSK written again before IRQ is on";
    EXPECT_EQ(read(reg::INTMSK) & 0x07FFFFFF, 0x07FFFFFFu);
    drain_console();
    EXPECT_EQ(console().find("ERROR FATAL"), std::string::npos) << console();
}

TEST_F(SystemStartupTest, EverySlotButResetHoldsItsOwnDefaultHandler) {
    init_system();
    const std::pair<uint32_t, const char *> exceptions[] = {
        {layout::kVectorSlotUndef, "UNDEF"},   {layout::kVectorSlotSwi, "SWI"},
        {layout::kVectorSlotPabort, "PABORT"}, {layout::kVectorSlotDabort, "DABORT"},
        {layout::kVectorSlotIrq, "IRQ"},       {layout::kVectorSlotFiq, "FIQ"},
    };
    for (const auto &[slot, name] : exceptions)
        EXPECT_EQ(read(slot), board.symbol(std::string("isr_") + name + "_dummy")) << name;
    const char *sources[26] = {
        "ADC",    "RTC",    "UTXD1",  "UTXD0",  "SIO",      "IIC",    "URXD1",  "URXD0", "TIMER5",
        "TIMER4", "TIMER3", "TIMER2", "TIMER1", "TIMER0",   "UERR01", "WDT",    "BDMA1", "BDMA0",
        "ZDMA1",  "ZDMA0",  "TICK",   "PB",     "ETHERNET", "TS",     "KEYPAD", "USB"};
    for (unsigned n = 0; n < 26; ++n)
        EXPECT_EQ(read(layout::vector_slot_of_source(n)),
                  board.symbol(std::string("isr_") + sources[n] + "_dummy"))
            << sources[n];
}

// Hooking a handler to a source: the sources below have no device of the board behind them,
// so only the test raises their requests.
struct HookupSource {
    unsigned number;
    const char *dummy;
};
constexpr HookupSource kHookupSources[] = {{0, "isr_ADC_dummy"},
                                           {11, "isr_TIMER2_dummy"},
                                           {19, "isr_ZDMA0_dummy"},
                                           {20, "isr_TICK_dummy"}};
constexpr uint32_t kHookupGlobalBit = 1u << 26;

class IsrHookupTest : public BspTest {
  protected:
    void SetUp() override { init_system(); }
    uint32_t pending(unsigned source) { return read(reg::INTPND) & (1u << source); }
};

// A request latched while the source was masked is stale: install_isr clears it before it
// unmasks, so the handler runs only for a request raised afterwards.
TEST_F(IsrHookupTest, InstallClearsAStaleRequestBeforeUnmasking) {
    for (const HookupSource &s : kHookupSources) {
        SCOPED_TRACE(s.dummy);
        const uint32_t bit = 1u << s.number;
        const uint32_t slot = layout::vector_slot_of_source(s.number);
        board.raise_interrupt(s.number);
        ASSERT_NE(pending(s.number), 0u) << "no stale request to begin with";
        const uint32_t handler = install_counting_handler(s.number);
        const RegisterWrites writes(board, {{slot, slot + 4}, {reg::INTPND, reg::I_ISPC + 4}});
        call("install_isr", {bit, handler});
        const std::vector<RegisterWrite> &w = writes.all();
        ASSERT_EQ(w.size(), 3u) << ::testing::PrintToString(writes.pairs());
        EXPECT_EQ(w[0].address, slot);
        EXPECT_EQ(w[0].value, handler);
        EXPECT_EQ(w[1].address, reg::I_ISPC);
        EXPECT_EQ(w[1].value, bit);
        EXPECT_EQ(w[2].address, reg::INTMSK);
        EXPECT_EQ(w[2].value & (bit | kHookupGlobalBit), 0u);
        EXPECT_EQ((w[2].value | bit | kHookupGlobalBit) & 0x07FFFFFF, 0x07FFFFFFu)
            << "other sources stay masked";
        park_idle(board);
        board.run_for(0.01);
        EXPECT_EQ(handler_calls(), 0u) << "the stale request entered the handler";
        board.raise_interrupt(s.number);
        board.run_for(0.01);
        EXPECT_EQ(handler_calls(), 1u) << "a fresh request did not reach the handler";
        EXPECT_EQ(pending(s.number), 0u);
        call("remove_isr", {bit, board.symbol(s.dummy)});
    }
}

// remove_isr masks the source before its default handler goes back: a request in between
// would otherwise end in the default handler's fatal error. BIT_GLOBAL stays clear.
TEST_F(IsrHookupTest, RemoveMasksTheSourceThenPutsTheDefaultHandlerBack) {
    for (const HookupSource &s : kHookupSources) {
        SCOPED_TRACE(s.dummy);
        const uint32_t bit = 1u << s.number;
        const uint32_t slot = layout::vector_slot_of_source(s.number);
        const uint32_t handler = install_counting_handler(s.number);
        call("install_isr", {bit, handler});
        const RegisterWrites writes(board, {{slot, slot + 4}, {reg::INTMSK, reg::INTMSK + 4}});
        call("remove_isr", {bit, board.symbol(s.dummy)});
        const std::vector<RegisterWrite> &w = writes.all();
        ASSERT_EQ(w.size(), 2u) << ::testing::PrintToString(writes.pairs());
        EXPECT_EQ(w[0].address, reg::INTMSK);
        EXPECT_EQ(w[0].value & (bit | kHookupGlobalBit), bit);
        EXPECT_EQ(w[1].address, slot);
        EXPECT_EQ(w[1].value, board.symbol(s.dummy));
        park_idle(board);
        board.raise_interrupt(s.number);
        board.run_for(0.01);
        EXPECT_EQ(handler_calls(), 0u);
        EXPECT_EQ(console(), "") << "a default handler ran";
        write(reg::I_ISPC, bit);
    }
}

TEST_F(SystemStartupTest, PortInitWritesEveryPortTwiceInItsOrder) {
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    board.ports().register_writes.listen(
        [&](const IoPorts::Write &w) { writes.emplace_back(0x01D20000 + w.offset, w.value); });
    call("port_init");
    using reg::PCONA, reg::PDATA, reg::PCONB, reg::PDATB, reg::PCONC, reg::PDATC, reg::PUPC,
        reg::PCOND, reg::PDATD, reg::PUPD, reg::PCONE, reg::PDATE, reg::PUPE, reg::PCONF,
        reg::PDATF, reg::PUPF, reg::PCONG, reg::PDATG, reg::PUPG, reg::SPUCR, reg::EXTINT;
    constexpr uint32_t H = 0xFFFFFFFF;
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        // Every data bit high, ports C..G outputs, pull-ups off, every EINT falling edge.
        {PDATA, H},
        {PCONA, 0xFE},
        {PDATB, H},
        {PCONB, 0x14F},
        {PDATC, H},
        {PCONC, 0x55555555},
        {PUPC, H},
        {PDATD, H},
        {PCOND, 0x5555},
        {PUPD, H},
        {PDATE, H},
        {PCONE, 0x15555},
        {PUPE, H},
        {PDATF, H},
        {PCONF, 0x2555},
        {PUPF, H},
        {PDATG, H},
        {PUPG, H}, // on port G the pull-ups go first
        {PCONG, 0x5555},
        {SPUCR, 0x7},
        {EXTINT, 0x22222222},
        // The board's configuration.
        {PDATA, H},
        {PCONA, 0xFE},
        {PDATB, H},
        {PCONB, 0x14F},
        {PDATC, H},
        {PCONC, 0x5FF555FF},
        {PUPC, 0x94FB},
        {PDATD, H},
        {PCOND, 0xAAAA},
        {PUPD, 0xFF},
        {PDATE, H},
        {PCONE, 0x255A9},
        {PUPE, 0x1FB},
        {PDATF, H},
        {PCONF, 0x251A},
        {PUPF, 0x74},
        {PDATG, H},
        {PUPG, 0x30}, // pull-ups first: the EINT pins must not float low as they switch
        {PCONG, 0xF5FF},
        {SPUCR, 0x7},
        {EXTINT, 0x22000220},
    };
    EXPECT_EQ(writes, expected);
}

// The banner as the firmware must send it, from the image's own link symbols.
std::string expected_banner(Board &board, const std::string &date, const std::string &time) {
    const uint32_t total = board.symbol("_total_size"), code = board.symbol("_code_size"),
                   data = board.symbol("_data_size");
    char text[2048];
    std::snprintf(text, sizeof text,
                  "*******************************************\n"
                  "\nVorn Firmware 0.01"
                  "\nSecuenciador y sampler de 16 pistas, por el equipo de Vorn\n"
                  "\nCompilado: %s (%s)"
                  "\n- Compilador ......... GCC %s"
                  "\n- Plataforma ......... Embest S3CEV40"
                  "\n- CPU ................ S3C44B0X (ARM7TDMI)"
                  "\n- Memoria ROM ........ 2 MB"
                  "\n- Memoria RAM ........ 8 MB"
                  "\n- Memoria Cache ...... desactivada"
                  "\n- Reloj .............. 64 MHz\n"
                  "\nMemoria total usada: %uKB (%u B, %u%%)"
                  "\n- Programa ........... %uKB (%u B)"
                  "\n    Dir. de inicio ... 0x%x"
                  "\n    Dir. de fin ...... 0x%x"
                  "\n- Datos globales ..... %uKB (%u B)"
                  "\n    Dir. de inicio ... 0x%x"
                  "\n    Dir. de fin ...... 0x%x"
                  "\n*******************************************\n",
                  date.c_str(), time.c_str(), VORN_FIRMWARE_GCC_VERSION, total / 1024, total,
                  total * 100 / (8u << 20), code / 1024, code, board.symbol("_code_start"),
                  board.symbol("_code_end") - 1, data / 1024, data, board.symbol("_data_start"),
                  board.symbol("_data_end") - 1);
    return text;
}

TEST_F(SystemStartupTest, BannerMatchesByteForByte) {
    call("sys_init");
    const std::string banner = console();
    // The build's date and time, as the compiler spells them.
    std::smatch when;
    ASSERT_TRUE(std::regex_search(banner, when,
                                  std::regex("Compilado: ([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}) "
                                             "\\(([0-9]{2}:[0-9]{2}:[0-9]{2})\\)")))
        << banner;
    EXPECT_EQ(banner, expected_banner(board, when[1], when[2]));
}

TEST_F(SystemStartupTest, MainPrintsTheBannerFromPowerUp) {
    board.run_for(0.5);
    EXPECT_TRUE(board.console().contains("\nVorn Firmware 0.01"));
    EXPECT_TRUE(board.console().contains("*******************************************\n"));
    EXPECT_TRUE(board.console().contains("- Reloj .............. 64 MHz\n"));
}

// A board stopped in the fatal-error loop: the message, then the display and LEDs blinking.
class FatalTest : public BspTest {
  protected:
    void SetUp() override { init_system(); }

    void expect_fatal(const std::string &handler) {
        expect_fatal_message("ejecutando " + handler, handler);
    }
    void expect_fatal_message(const std::string &message, const std::string &handler) {
        board.run_for(0.4);
        EXPECT_EQ(console(), "\n\n*** ERROR FATAL: " + message);
        // At least two whole blinks: latch 0x70 with both LEDs lit, then 0xFF with both dark.
        const auto &segs = board.segments().history();
        ASSERT_GE(segs.size(), 4u) << handler;
        for (size_t i = 0; i < segs.size(); ++i)
            EXPECT_EQ(segs[i].segments, i % 2 == 0 ? 0x70 : 0xFF) << handler << " change " << i;
        const auto &leds = board.leds().history();
        ASSERT_GE(leds.size(), 4u) << handler;
        for (const auto &change : leds)
            EXPECT_EQ(change.left, change.right) << handler;
        EXPECT_EQ(read(reg::PCONB), 0x14Fu);
    }
    // Runs the given instruction in internal SRAM.
    void execute(uint32_t instruction) {
        write(kGuestCode, instruction);
        board.cpu().forget_code();
        board.cpu().set_pc(kGuestCode);
    }
};

TEST_F(FatalTest, UnmaskedSourcesEndInTheirDefaultHandler) {
    // A fresh board per source, since the fatal loop never ends.
    const std::pair<unsigned, const char *> sources[] = {
        {0, "isr_ADC_dummy"},     {7, "isr_URXD0_dummy"}, {12, "isr_TIMER1_dummy"},
        {13, "isr_TIMER0_dummy"}, {15, "isr_WDT_dummy"},  {21, "isr_PB_dummy"},
        {24, "isr_KEYPAD_dummy"}, {25, "isr_USB_dummy"},
    };
    for (const auto &[source, handler] : sources) {
        SCOPED_TRACE(handler);
        Board fresh(checked_board(true, false));
        call_function(fresh, "sys_init");
        fresh.run_until([&] { return fresh.uart0().transmitter_idle(); }, 1.0);
        fresh.console().clear();
        fresh.memory().write32(reg::INTMSK, ~((1u << 26) | (1u << source)) & 0x07FFFFFF);
        fresh.raise_interrupt(source);
        park_idle(fresh);
        fresh.run_for(0.1);
        EXPECT_EQ(fresh.console().text(),
                  std::string("\n\n*** ERROR FATAL: ejecutando ") + handler);
        EXPECT_GE(fresh.segments().history().size(), 2u);
        EXPECT_FALSE(fresh.fault().has_value());
    }
}

TEST_F(FatalTest, UndefinedInstruction) {
    execute(0xE7F000F0); // permanently undefined
    expect_fatal("isr_UNDEF_dummy");
}

TEST_F(FatalTest, SoftwareInterrupt) {
    execute(0xEF000000); // swi #0
    expect_fatal("isr_SWI_dummy");
}

TEST_F(FatalTest, DataAbort) {
    board.cpu().set_reg(UC_ARM_REG_R1, 0x20000000); // beyond the chip's address space
    execute(0xE5910000);                            // ldr r0, [r1]
    expect_fatal("isr_DABORT_dummy");
}

TEST_F(FatalTest, PrefetchAbort) {
    board.cpu().set_pc(0x20000000); // beyond the chip's address space
    expect_fatal("isr_PABORT_dummy");
}

TEST_F(FatalTest, FiqWithItsDefaultHandler) {
    write(reg::INTMOD, 1u << 13);
    write(reg::INTCON, 0x0); // FIQ line on
    write(reg::INTMSK, ~((1u << 26) | (1u << 13)) & 0x07FFFFFF);
    board.raise_interrupt(13);
    park_idle(board);
    board.cpu().set_cpsr(board.cpu().cpsr() & ~0x40u);
    expect_fatal("isr_FIQ_dummy");
}

TEST_F(FatalTest, NonVectoredIrqGoesThroughTheIrqSlot) {
    write(reg::INTCON, 0x5); // non-vectored
    write(reg::INTMSK, ~((1u << 26) | (1u << 13)) & 0x07FFFFFF);
    board.raise_interrupt(13);
    park_idle(board);
    expect_fatal("isr_IRQ_dummy");
}

TEST_F(FatalTest, EmptyMessageSendsOnlyTheHeader) {
    const uint32_t empty = scratch.take(4);
    write(empty, 0);
    board.cpu().set_reg(UC_ARM_REG_R0, empty);
    board.cpu().set_pc(board.symbol("fatalerror"));
    expect_fatal_message("", "fatalerror(\"\")");
}

TEST_F(SystemStartupTest, GetmemAlignsToWordsAndNeverOverlaps) {
    const uint32_t x = (board.symbol("_image_end") + 3) & ~3u;
    EXPECT_EQ(call("getmem", {1}), x);
    EXPECT_EQ(call("getmem", {7}), x + 4);
    EXPECT_EQ(call("getmem", {4}), x + 12);
    EXPECT_EQ(call("getmem", {0}), x + 16);
    EXPECT_EQ(call("getmem", {3}), x + 16);
    EXPECT_EQ(call("getmem", {0}), x + 20);
}

TEST_F(SystemStartupTest, GetmemHandsOutTheFreeRegionUpToTheFirstBitmap) {
    init_system();
    const uint32_t x = (board.symbol("_image_end") + 3) & ~3u;
    const uint32_t room = layout::kBitmapsBase - x;
    EXPECT_EQ(call("getmem", {room - 8}), x);
    EXPECT_EQ(call("getmem", {8}), layout::kBitmapsBase - 8); // the last bytes fit exactly
    // Nothing is left: the next request is fatal and names itself.
    board.cpu().set_reg(UC_ARM_REG_R0, 1);
    board.cpu().set_reg(UC_ARM_REG_LR, layout::kReturnTrap);
    board.cpu().set_pc(board.symbol("getmem"));
    board.run_for(0.05);
    EXPECT_EQ(console(), "\n\n*** ERROR FATAL: getmem: no caben 1 bytes en la memoria libre");
}

TEST_F(SystemStartupTest, GetmemOfAHugeRequestIsFatalInsteadOfWrappingAround) {
    init_system();
    board.cpu().set_reg(UC_ARM_REG_R0, 0xFFFFFFF0);
    board.cpu().set_reg(UC_ARM_REG_LR, layout::kReturnTrap);
    board.cpu().set_pc(board.symbol("getmem"));
    board.run_for(0.05);
    EXPECT_EQ(console(),
              "\n\n*** ERROR FATAL: getmem: no caben 4294967280 bytes en la memoria libre");
}

TEST_F(SystemStartupTest, SleepIdlesTheCpuUntilTheNextInterrupt) {
    init_system();
    call("timers_init", {}, 2.0);
    const uint32_t handler = install_counting_handler(13);
    call("timer0_open_ms", {handler, 20, 0}); // one interrupt after 20 ms
    const uint64_t instructions = board.cpu().instructions();
    const double before = board.seconds();
    call("sleep");
    const double slept = board.seconds() - before;
    EXPECT_EQ(handler_calls(), 1u);
    EXPECT_NEAR(slept, 0.020, 0.001);
    // The CPU did not run while idle, and the chip cleared the idle bit on waking.
    EXPECT_LT(board.cpu().instructions() - instructions, 200u);
    EXPECT_EQ(read(reg::CLKCON) & 0x7, 0u);
}

TEST(WatchdogReset, ALeftRunningWatchdogResetsTheBoardAndMainStartsAgain) {
    Board board(checked_board(false, false));
    // Nothing turns the watchdog off: the monitor's idle loop stands in for such firmware.
    park_idle(board);
    // Reset values: 0x8000 ticks of (0x80 + 1) x 16 cycles at 8 MHz.
    const double expiry = 0x8000 * 129.0 * 16 / 8e6;
    board.run_for(expiry - 0.01);
    EXPECT_EQ(board.resets(), 0u);
    board.run_for(0.02);
    EXPECT_EQ(board.resets(), 1u);
    // The image starts from `main` again, which turns the watchdog off and says hello.
    board.run_for(0.5);
    EXPECT_TRUE(board.console().contains("Vorn Firmware 0.01"));
    board.run_for(10);
    EXPECT_EQ(board.resets(), 1u);
    EXPECT_FALSE(board.fault().has_value());
}

// The chip's reset reaches every block on the table: after the firmware has set them up and
// the watchdog has reset the chip, each register reads what it reads on a board just
// powered up (the LCD controller's included).
TEST(WatchdogReset, EveryRegisterReadsItsResetValueAfterwards) {
    Board fresh(checked_board(false, false));
    Board board(checked_board(false, false));
    board.run_for(2.0); // main has set up the ports, the LCD, the timers, the UART, the IIS
    ASSERT_NE(board.memory().read32(chip::kLcd.base), fresh.memory().read32(chip::kLcd.base));
    board.reset();
    ASSERT_EQ(board.blocks().size(), fresh.blocks().size());
    for (size_t b = 0; b < board.blocks().size(); ++b) {
        const BlockRow &block = board.blocks()[b];
        for (uint32_t offset = 0; offset < std::min<uint32_t>(block.window, 0x100); offset += 4) {
            // The RTC's time goes on over the reset (its backup battery).
            if (block.base == chip::kRtc.base && offset >= 0x70 && offset <= 0x88)
                continue;
            EXPECT_EQ(board.memory().read32(block.base + offset),
                      fresh.memory().read32(block.base + offset))
                << block.name << " at offset 0x" << std::hex << offset;
        }
    }
    EXPECT_FALSE(board.fault().has_value());
}

// The listing --verbose prints comes from the machine's table: one line a block, with its
// window and its clock gate.
TEST(MachineTable, TheListingNamesEveryBlockWithItsWindowAndGate) {
    Board board(checked_board(false, false));
    const std::string listing = board.machine_listing();
    for (const char *line :
         {"board: 0x01d00000..0x01d03fff UART0, clock gate CLKCON bit 8\n",
          "board: 0x01f00000..0x01f00fff LCD controller, clock gate CLKCON bit 6\n",
          "board: 0x06000000..0x060003ff keypad\n",
          "board: 0x02140000..0x021403ff 8-segment latch\n"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << listing;
    EXPECT_EQ(size_t(std::count(listing.begin(), listing.end(), '\n')), board.blocks().size());
}

// UTXH0 is a byte register and IISFIF a halfword one. The console reaches UTXH0 by byte; the
// iis module's interface writes IISFIF by word, the one access the board reports as a width
// the register lacks, once per instruction, naming it with its function and its source line
// (as binutils reads the DWARF), and carries out as before.
TEST(RegisterWidths, OnlyTheIisFifoWordIsReportedAsAWidthTheRegisterLacks) {
    Board board(checked_board(false, true));
    board.run_for(3.0);
    EXPECT_TRUE(board.console().contains("Vorn Firmware 0.01"));
    EXPECT_GT(board.iis().frames_sent(), board.iis().tx_underruns()) << "the tick feeds the IIS";
    std::vector<std::string> width_messages;
    for (const std::string &message : board.log().messages())
        if (message.find("width not supported") != std::string::npos)
            width_messages.push_back(message);
    ASSERT_FALSE(width_messages.empty());
    // It names the first word written, which the firmware decides: only its form is fixed.
    const std::string head = "IIS: 4-byte write of 0x", tail = " to IISFIF: width not supported";
    const std::string at = "; at ";
    for (const std::string &m : width_messages) {
        ASSERT_TRUE(m.starts_with(head)) << m;
        ASSERT_EQ(m.compare(head.size() + 8, tail.size() + at.size(), tail + at), 0) << m;
        const size_t site = head.size() + 8 + tail.size() + at.size();
        const uint32_t pc = uint32_t(std::stoul(m.substr(site), nullptr, 16));
        EXPECT_EQ(board.memory().read32(pc) & 0x0C500000u, 0x04000000u) << m << ": a word store";
        const ElfSymbol *function = board.image().function_at(pc);
        ASSERT_NE(function, nullptr) << m;
        const std::string line = firmware_source_line(pc);
        EXPECT_EQ(m.substr(site), hex(pc) + " (" + function->demangled + ", " + line + ")");
        EXPECT_NE(firmware_source_text(line).find("IISFIF ="), std::string::npos) << line;
    }
}

} // namespace
} // namespace vorn::testing
