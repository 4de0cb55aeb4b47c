// Every way into the firmware's fatal-error loop, from the state its start-up leaves: each of
// the 32 default handlers reached by the event its slot stands for, named on the console,
// the display and both LEDs blinking, and the board reporting the fatal state with its cause.
// Then what the board does with a firmware that runs away where no handler can catch it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/hex.h"
#include "board/board.h"
#include "tools/vorn/report.h"
#include "board/bring_up.h"
#include "support/chip_registers.h"
#include "support/host_call.h"
#include "support/checked_board.h"

namespace vorn::testing {
namespace {

// A few instructions of a test in internal SRAM, above what the image puts there.
constexpr uint32_t kCode = 0x10001D00;
constexpr uint32_t kMovR2_1 = 0xE3A02001;    // mov r2, #1
constexpr uint32_t kMovPcR0 = 0xE1A0F000;    // mov pc, r0
constexpr uint32_t kLdrR0_R1 = 0xE5910000;   // ldr r0, [r1]
constexpr uint32_t kStrR1_R0 = 0xE5801000;   // str r1, [r0]
constexpr uint32_t kSwi0 = 0xEF000000;       // swi #0
constexpr uint32_t kUndefined = 0xE7F000F0;  // permanently undefined
constexpr uint32_t kMovR5_7 = 0xE3A05007;    // mov r5, #7
constexpr uint32_t kBranchSelf = 0xEAFFFFFE; // b .
constexpr uint32_t kUnmapped = 0x20000000;   // beyond the chip's address space
constexpr uint32_t kGlobalMask = 1u << 26;
constexpr uint32_t kTimer0 = 13;

// The instruction under test between a marker before it and one after: the fault or
// exception is at kCode + 4, and r5 tells whether anything after it ran.
void plant(Board &board, uint32_t instruction) {
    const uint32_t words[] = {kMovR2_1, instruction, kMovR5_7, kBranchSelf};
    board.memory().write(kCode, words, sizeof words);
    board.cpu().forget_code();
    board.cpu().set_pc(kCode);
}

enum class Event { Source, NonVectoredIrq, Fiq, Swi, Undefined, PrefetchAbort, DataAbort };

struct HandlerCase {
    std::string handler; // the default handler, by the system's name for it
    Event event;
    unsigned source;   // the interrupt source for the interrupt events
    std::string cause; // how the board tells the event that led there
};

void PrintTo(const HandlerCase &c, std::ostream *os) {
    *os << c.handler;
}

// The interrupt sources by their bit in the interrupt controller, and the external lines as
// the board wires them: EINT0 USB, EINT1 keypad, EINT2 touch screen, EINT3 Ethernet, EINT4-7
// the pushbuttons.
std::vector<HandlerCase> handler_cases() {
    const char *const sources[26] = {
        "ADC",    "RTC",    "UTXD1",  "UTXD0",  "SIO",      "IIC",    "URXD1",  "URXD0", "TIMER5",
        "TIMER4", "TIMER3", "TIMER2", "TIMER1", "TIMER0",   "UERR01", "WDT",    "BDMA1", "BDMA0",
        "ZDMA1",  "ZDMA0",  "TICK",   "PB",     "ETHERNET", "TS",     "KEYPAD", "USB"};
    const std::string idle = " (monitor ROM)";
    std::vector<HandlerCase> cases = {
        {"isr_SWI_dummy", Event::Swi, 0, "SWI at " + hex(kCode + 4) + " (internal SRAM)"},
        {"isr_UNDEF_dummy", Event::Undefined, 0,
         "undefined instruction at " + hex(kCode + 4) + " (internal SRAM)"},
        {"isr_IRQ_dummy", Event::NonVectoredIrq, kTimer0,
         "IRQ of TIMER0 through pISR_IRQ, taken at 0x00000104" + idle},
        {"isr_FIQ_dummy", Event::Fiq, kTimer0, "FIQ through pISR_FIQ, taken at 0x00000104" + idle},
        {"isr_PABORT_dummy", Event::PrefetchAbort, 0,
         "prefetch abort: fetch of 0x20000000 (unmapped), reached from the code at " +
             hex(kCode + 4) + " (internal SRAM)"},
        {"isr_DABORT_dummy", Event::DataAbort, 0,
         "data abort: access to 0x20000000 (unmapped) by the code at " + hex(kCode + 4) +
             " (internal SRAM)"},
    };
    for (unsigned s = 0; s < 26; ++s)
        cases.push_back({std::string("isr_") + sources[s] + "_dummy", Event::Source, s,
                         std::string("IRQ of ") + sources[s] + " through pISR_" + sources[s] +
                             ", taken at 0x00000104" + idle});
    return cases;
}

// A board as `sys_init` leaves it: default handlers in every slot, vectored IRQ, every
// source masked, IRQ enabled at the core, the banner sent.
class DefaultHandlerTest : public ::testing::TestWithParam<HandlerCase> {
  protected:
    DefaultHandlerTest() : board(checked_board(/*bench_scratch*/ true, false)) {
        call_function(board, "sys_init");
        board.run_until([this] { return board.uart0().transmitter_idle(); }, 1.0);
        board.console().clear();
    }

    void unmask(unsigned source) {
        board.memory().write32(reg::INTMSK, ~(kGlobalMask | (1u << source)) & 0x07FFFFFF);
    }

    // Brings about the event; the CPU goes on from where it leaves it.
    void cause(const HandlerCase &c) {
        switch (c.event) {
        case Event::Source:
            unmask(c.source);
            board.raise_interrupt(c.source);
            park_idle(board);
            break;
        case Event::NonVectoredIrq:
            board.memory().write32(reg::INTCON, 0x5); // non-vectored, IRQ line on, FIQ off
            unmask(c.source);
            board.raise_interrupt(c.source);
            park_idle(board);
            break;
        case Event::Fiq:
            board.memory().write32(reg::INTMOD, 1u << c.source);
            board.memory().write32(reg::INTCON, 0x0); // vectored IRQ, both lines on
            unmask(c.source);
            board.raise_interrupt(c.source);
            park_idle(board);
            board.cpu().set_cpsr(board.cpu().cpsr() & ~Cpu::kFiqDisable);
            break;
        case Event::Swi:
            plant(board, kSwi0);
            break;
        case Event::Undefined:
            plant(board, kUndefined);
            break;
        case Event::PrefetchAbort:
            board.cpu().set_reg(UC_ARM_REG_R0, kUnmapped);
            plant(board, kMovPcR0);
            break;
        case Event::DataAbort:
            board.cpu().set_reg(UC_ARM_REG_R1, kUnmapped);
            plant(board, kLdrR0_R1);
            break;
        }
    }

    Board board;
};

// Each change of a blinking output: the values alternate, and the changes keep coming at a
// steady pace over the whole window.
// For `vorn report`: one file a path tried, saying whether it ended as it must.
void record_fault_path(std::string name) {
    for (char &ch : name)
        if (ch == ' ')
            ch = '-';
    write_figures(std::string(VORN_REPORT_DIR) + "/fault-" + name + ".txt",
                  {{"tried", 1}, {"ended_as_it_must", ::testing::Test::HasFailure() ? 0 : 1}});
}

template <typename Change, typename Same>
void expect_blinking(const std::vector<Change> &changes, uint64_t from, uint64_t to,
                     Same same_as_first, const char *what) {
    std::vector<Change> seen;
    for (const Change &c : changes)
        if (c.cycle >= from)
            seen.push_back(c);
    ASSERT_GE(seen.size(), 6u) << what << " did not blink";
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(same_as_first(seen[i]), i % 2 == 0) << what << ", change " << i;
    const uint64_t period = seen[1].cycle - seen[0].cycle;
    for (size_t i = 2; i < seen.size(); ++i) {
        const uint64_t gap = seen[i].cycle - seen[i - 1].cycle;
        EXPECT_NEAR(double(gap), double(period), 0.1 * double(period)) << what << ", change " << i;
    }
    EXPECT_GT(seen.back().cycle, to - 3 * period) << what << " stopped blinking";
}

TEST_P(DefaultHandlerTest, TheEventEndsInItsOwnDefaultHandler) {
    const HandlerCase &c = GetParam();
    const uint64_t start = board.now();
    const double started = board.seconds();
    cause(c);
    ASSERT_EQ(board.run_for(0.5), RunResult::Completed)
        << (board.fault() ? board.fault()->message : "");
    board.run_until([this] { return board.uart0().transmitter_idle(); }, 0.1);

    EXPECT_EQ(board.console().text(), "\n\n*** ERROR FATAL: ejecutando " + c.handler);
    ASSERT_TRUE(board.fatal().has_value());
    EXPECT_EQ(board.fatal()->message, "ejecutando " + c.handler);
    EXPECT_EQ(board.fatal()->cause, c.cause);
    EXPECT_EQ(board.image().function_at(board.fatal()->caller)->name, c.handler);
    EXPECT_LT(board.fatal()->seconds - started, 0.001) << "entered at once";

    // The latch shows 0x70 with both LEDs lit, then goes dark with them, over and over.
    expect_blinking(
        board.segments().history(), start, board.now(),
        [](const SegmentChange &s) {
            EXPECT_TRUE(s.segments == 0x70 || s.segments == 0xFF) << hex(s.segments);
            return s.segments == 0x70;
        },
        "the 8-segment display");
    expect_blinking(
        board.leds().history(), start, board.now(),
        [](const LedChange &l) {
            EXPECT_EQ(l.left, l.right);
            return l.left;
        },
        "the LEDs");
    record_fault_path("handler-" + c.handler);
}

INSTANTIATE_TEST_SUITE_P(All32, DefaultHandlerTest, ::testing::ValuesIn(handler_cases()),
                         [](const auto &info) { return info.param.handler; });

// --- The fatal state as the board reports it -----------------------------------------------

TEST(FirmwareFatal, IsSeenWhenTheCpuEntersTheRoutineNotWhenTheConsoleShowsIt) {
    Board board(checked_board(true, false));
    call_function(board, "sys_init");
    board.run_until([&] { return board.uart0().transmitter_idle(); }, 1.0);
    board.console().clear();
    plant(board, kSwi0);
    ASSERT_TRUE(board.run_until([&] { return board.fatal().has_value(); }, 0.01, 100));
    EXPECT_EQ(board.fatal()->message, "ejecutando isr_SWI_dummy");
    // At 115200 baud the header alone takes a couple of milliseconds to go out.
    EXPECT_FALSE(board.console().contains("ERROR FATAL")) << board.console().text();
    board.run_for(0.01);
    EXPECT_TRUE(board.console().contains("*** ERROR FATAL: ejecutando isr_SWI_dummy"));
}

TEST(FirmwareFatal, CalledFromOrdinaryCodeItHasNoCauseEvenAfterInterrupts) {
    Board board(checked_board(true, false));
    bring_up::boot(board);
    board.run_for(0.2); // thousands of ticks taken and returned from
    ASSERT_GT(board.interrupts_taken(), 1000u);
    EXPECT_FALSE(board.fatal().has_value());
    bring_up::run_to_main_flow(board);
    board.cpu().set_reg(UC_ARM_REG_R0, 0xFFFFFFF0);
    board.cpu().set_reg(UC_ARM_REG_LR, layout::kReturnTrap);
    board.cpu().set_pc(board.symbol("getmem"));
    board.run_for(0.05);
    ASSERT_TRUE(board.fatal().has_value());
    EXPECT_EQ(board.fatal()->message, "getmem: no caben 4294967280 bytes en la memoria libre");
    EXPECT_EQ(board.fatal()->cause, "");
    EXPECT_EQ(board.image().function_at(board.fatal()->caller)->name, "getmem");
    EXPECT_FALSE(board.fault().has_value());
}

// --- Runaways no handler catches --------------------------------------------------------------

// From the monitor's hand-over, before `sys_init` has filled the vector table, or where the
// board itself forbids the access: the board stops naming the code, the address and the region.
TEST(Runaway, StopsTheBoardNamingTheCodeTheAddressAndTheRegion) {
    struct Case {
        const char *what;
        uint32_t instruction, target;
        std::string message;
    };
    const std::string at_code = hex(kCode + 4) + " (internal SRAM)";
    const Case cases[] = {
        {"unmapped fetch", kMovPcR0, kUnmapped,
         "prefetch abort: fetch of 0x20000000 (unmapped), reached from the code at " + at_code +
             "; not taken: pISR_PABORT holds 0x00000000, which is not firmware code"},
        {"write into the ROM", kStrR1_R0, 0x00000200,
         "write of 4 bytes (0xa5a5a5a5) to 0x00000200 (monitor ROM), which the firmware may only "
         "read, from "
         "the code at " +
             at_code},
        {"write into the preset samples", kStrR1_R0, layout::kSamplesBase + 0x1000,
         "write of 4 bytes (0xa5a5a5a5) to 0x0c401000 (preset samples), which the firmware may "
         "only read, from the code at " +
             at_code},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Board board(checked_board(true, false));
        board.cpu().set_reg(UC_ARM_REG_R0, c.target);
        board.cpu().set_reg(UC_ARM_REG_R1, 0xA5A5A5A5);
        plant(board, c.instruction);
        const bool store = c.instruction == kStrR1_R0;
        const uint32_t before = store ? board.memory().read32(c.target) : 0;

        EXPECT_EQ(board.run_cycles(10000), RunResult::Faulted);
        ASSERT_TRUE(board.fault().has_value());
        EXPECT_EQ(board.fault()->message, c.message);
        EXPECT_EQ(board.fault()->pc, kCode + 4);
        EXPECT_EQ(board.fault()->address, c.target);
        EXPECT_NE(board.cpu().reg(UC_ARM_REG_R5), 7u) << "nothing after it ran";
        if (store) {
            EXPECT_EQ(board.memory().read32(c.target), before) << "the write did not land";
        }
        EXPECT_FALSE(board.fatal().has_value());
        record_fault_path(std::string("runaway-") + c.what);
    }
}

TEST(Runaway, AStoreInsideALongBlockIsNamedExactly) {
    // The engine reports a block's start; the board finds the store inside it.
    Board board(checked_board(true, false));
    const uint32_t words[] = {kMovR2_1, kMovR2_1,  kMovR2_1, kMovR2_1,
                              kMovR2_1, kStrR1_R0, kMovR5_7, kBranchSelf};
    board.memory().write(kCode, words, sizeof words);
    board.cpu().set_reg(UC_ARM_REG_R0, layout::kSamplesBase);
    board.cpu().set_pc(kCode);
    EXPECT_EQ(board.run_cycles(10000), RunResult::Faulted);
    ASSERT_TRUE(board.fault().has_value());
    EXPECT_EQ(board.fault()->pc, kCode + 20) << board.fault()->message;
}

} // namespace
} // namespace vorn::testing
