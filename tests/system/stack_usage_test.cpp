// How deep the firmware goes into the monitor's stacks, as the board measures it: nothing
// before the image runs, the supervisor and IRQ stacks in use once the sequencer plays, the
// deepest word written found wherever it lands, and the stacks painted again on a reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/bring_up.h"
#include "support/checked_board.h"

namespace vorn::testing {
namespace {

struct Region {
    std::string name;
    uint32_t base, size;
};

// The monitor's stacks, packed below the vector table at 0x0C7FFF00.
const Region kRegions[] = {
    {"SVC", 0x0C7FBF00, 16u << 10}, {"IRQ", 0x0C7F9F00, 8u << 10}, {"FIQ", 0x0C7F9B00, 1u << 10},
    {"ABT", 0x0C7F9700, 1u << 10},  {"UND", 0x0C7F9300, 1u << 10}, {"SYS", 0x0C7F8300, 4u << 10},
};

const StackUse &use_of(const std::vector<StackUse> &uses, const std::string &name) {
    for (const StackUse &u : uses)
        if (u.name == name)
            return u;
    throw std::out_of_range("no stack " + name);
}

TEST(StackHighWater, EveryStackOfTheMapIsReportedUntouchedBeforeTheImageRuns) {
    Board board(checked_board(false, false));
    const std::vector<StackUse> uses = board.stack_high_water();
    ASSERT_EQ(uses.size(), std::size(kRegions));
    for (const Region &r : kRegions) {
        SCOPED_TRACE(r.name);
        const StackUse &u = use_of(uses, r.name);
        EXPECT_EQ(u.base, r.base);
        EXPECT_EQ(u.top, r.base + r.size);
        EXPECT_EQ(u.size, r.size);
        EXPECT_EQ(u.used, 0u);
        EXPECT_EQ(u.margin, r.size);
    }
}

TEST(StackHighWater, ThePlayingSequencerUsesTheSupervisorAndIrqStacksWithinTheirSize) {
    Board board(checked_board(false, false));
    bring_up::boot(board);
    bring_up::skip_opening_screens(board);
    for (unsigned key : {12u, 14u, 9u}) { // loop tracks armed: the tick mixes them
        board.input().tap_key(key, board.seconds() + 0.05, 0.15);
        board.run_for(0.4);
    }
    board.run_for(3.0);
    ASSERT_FALSE(board.fault().has_value()) << board.fault()->message;
    ASSERT_FALSE(board.fatal().has_value()) << board.fatal()->message;

    const std::vector<StackUse> uses = board.stack_high_water();
    for (const char *name : {"SVC", "IRQ"}) {
        SCOPED_TRACE(name);
        const StackUse &u = use_of(uses, name);
        EXPECT_GT(u.used, 0u);
        EXPECT_LT(u.used, u.size);
        EXPECT_EQ(u.used + u.margin, u.size);
    }
    // A healthy run takes no FIQ, abort or undefined instruction.
    for (const char *name : {"FIQ", "ABT", "UND"})
        EXPECT_EQ(use_of(uses, name).used, 0u) << name;
}

TEST(StackHighWater, TheDeepestWordWrittenIsFoundInEveryStack) {
    Board board(checked_board(false, false));
    for (const Region &r : kRegions)
        board.memory().write32(r.base + 8, 0); // a word like any other pushed
    for (const StackUse &u : board.stack_high_water()) {
        SCOPED_TRACE(u.name);
        EXPECT_EQ(u.used, u.size - 8);
        EXPECT_EQ(u.margin, 8u);
    }
}

TEST(StackHighWater, APushByTheCpuDeepInTheStackIsSeen) {
    Board board(checked_board(false, false));
    const Region &irq = kRegions[1];
    const uint32_t code = 0x10001D00;
    const uint32_t words[] = {
        0xE92D000F, // stmfd sp!, {r0-r3}
        0xEAFFFFFE, // b .
    };
    board.memory().write(code, words, sizeof words);
    board.cpu().set_cpsr(Cpu::kModeIrq | Cpu::kIrqDisable | Cpu::kFiqDisable);
    board.cpu().set_reg(UC_ARM_REG_SP, irq.base + 0x40);
    board.cpu().set_pc(code);
    board.run_cycles(100);
    const StackUse &u = use_of(board.stack_high_water(), "IRQ");
    EXPECT_EQ(u.used, irq.size - 0x30); // four words pushed below base + 0x40
    EXPECT_EQ(use_of(board.stack_high_water(), "SVC").used, 0u) << "only the IRQ stack";
}

TEST(StackHighWater, AResetPaintsTheStacksAgain) {
    Board board(checked_board(false, false));
    board.run_for(0.3); // main's start-up on the supervisor stack
    EXPECT_GT(use_of(board.stack_high_water(), "SVC").used, 0u);
    board.reset();
    for (const StackUse &u : board.stack_high_water())
        EXPECT_EQ(u.used, 0u) << u.name;
}

} // namespace
} // namespace vorn::testing
