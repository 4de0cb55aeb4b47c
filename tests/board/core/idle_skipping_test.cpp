// Idle skipping passes over a loop only when its turns repeat: a loop that only reads but
// changes a register on every turn, whatever instruction writes it, runs turn by turn, and
// takes the same time and instructions as with skipping off.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/bsp_fixture.h"

namespace vorn::testing {
namespace {

class IdleSkippingTest : public BspTest {};

TEST_F(IdleSkippingTest, ALoopThatChangesARegisterIsRunTurnByTurn) {
    struct Case {
        const char *what;
        uint32_t counting; // the loop's first instruction: r1 moves on by 1 or 4
        uint32_t step;
    };
    const Case cases[] = {
        {"add r1, r1, #1", 0xE2811001, 1},   {"mla r1, r7, r7, r1 (r7 = 1)", 0xE0211797, 1},
        {"ldr r6, [r1], #4", 0xE4916004, 4}, {"ldrh r6, [r1], #4", 0xE0D160B4, 4},
        {"ldmia r1!, {r6}", 0xE8B10040, 4},
    };
    constexpr uint32_t kTurns = 5000, kData = 0x0C000000 + 0x100000; // the image's start
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t code[] = {
            c.counting,
            0xE1510000, // cmp r1, r0
            0x1AFFFFFC, // bne the first instruction
            0xE1A00001, // mov r0, r1
            0xE12FFF1E, // bx lr
        };
        board.memory().write(kGuestCode, code, sizeof code);
        board.cpu().forget_code();
        const auto run = [&](bool skipping) {
            board.cpu().set_idle_skipping(skipping);
            board.cpu().set_reg(UC_ARM_REG_R1, kData);
            board.cpu().set_reg(UC_ARM_REG_R7, 1);
            const uint64_t now = board.now(), instructions = board.cpu().instructions();
            const uint32_t end = kData + kTurns * c.step;
            EXPECT_EQ(call_address(board, kGuestCode, {end}), end);
            return std::vector<uint64_t>{board.now() - now,
                                         board.cpu().instructions() - instructions};
        };
        const std::vector<uint64_t> every_turn = run(false);
        EXPECT_EQ(every_turn[1], 3u * kTurns + 2);
        EXPECT_EQ(run(true), every_turn);
    }
}

// A turn that reads a flag the turn before set is not passed over on the strength of one
// turn: each of these loops comes round once and leaves on its second turn.
TEST_F(IdleSkippingTest, ALoopCarriedThroughTheFlagsRunsTurnByTurn) {
    struct Case {
        const char *what;
        std::vector<uint32_t> code; // flags set, a branch, the loop, bx lr
    };
    constexpr uint32_t kCarrySet = 0xE1500000;   // cmp r0, r0
    constexpr uint32_t kCarryClear = 0xE3700000; // cmn r0, #0 (r0 = 0)
    constexpr uint32_t kReturn = 0xE12FFF1E;     // bx lr
    constexpr uint32_t kToTheLoop = 0xEAFFFFFF;  // b to the next word: the loop is a block
    const Case cases[] = {
        {"mov r3, #0; movcs r3, #1; rsbs r3, r3, #0; bcc",
         {kCarrySet, kToTheLoop, 0xE3A03000, 0x23A03001, 0xE2733000, 0x3AFFFFFB, kReturn}},
        {"adcs r3, r6, r6 (r6 = 0x80000000); beq",
         {kCarryClear, kToTheLoop, 0xE0B63006, 0x0AFFFFFD, kReturn}},
        {"movs r3, r7, rrx (r7 = 1); beq",
         {kCarryClear, kToTheLoop, 0xE1B03067, 0x0AFFFFFD, kReturn}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        board.memory().write(kGuestCode, c.code.data(), c.code.size() * 4);
        const auto run = [&](bool skipping) {
            board.cpu().forget_code();
            board.cpu().set_idle_skipping(skipping);
            board.cpu().set_reg(UC_ARM_REG_R6, 0x80000000);
            board.cpu().set_reg(UC_ARM_REG_R7, 1);
            // Twice: the second time the loop is known from its first turn on.
            std::vector<uint64_t> out;
            for (int call = 0; call < 2; ++call) {
                const uint64_t now = board.now(), instructions = board.cpu().instructions();
                call_address(board, kGuestCode, {0});
                out.insert(out.end(), {board.now() - now, board.cpu().instructions() - instructions,
                                       board.cpu().reg(UC_ARM_REG_R3)});
            }
            return out;
        };
        const std::vector<uint64_t> every_turn = run(false);
        EXPECT_EQ(every_turn[1], 2 * (c.code.size() - 3) + 3); // two turns, in and out
        EXPECT_EQ(run(true), every_turn);
    }
}

// A wait on a timer's count is passed over from one change of the count to the next, both
// where the loop is one block and where a page's end splits it in two (the engine ends a
// block at each 1 KB page): it ends when the count gets there, as running every turn does.
TEST_F(IdleSkippingTest, AWaitSplitAcrossAPageIsPassedOverLikeOneBlock) {
    struct Case {
        const char *what;
        uint32_t loop; // the address of the loop's first instruction
    };
    const Case cases[] = {
        {"inside a page", 0x10001300},
        {"across a page's end", 0x100013FC},
    };
    constexpr uint32_t kCountFrom = 100, kWaitFor = 50;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t code[] = {
            0xE5902000, // ldr r2, [r0]    TCNTO0
            0xE1520001, // cmp r2, r1
            0x8AFFFFFC, // bhi the first instruction
            0xE1A00002, // mov r0, r2
            0xE12FFF1E, // bx lr
        };
        board.memory().write(c.loop, code, sizeof code);
        const auto run = [&](bool skipping) {
            board.cpu().forget_code();
            board.cpu().set_idle_skipping(skipping);
            write(reg::TCON, 0);
            write(reg::TCFG0, 0xFF); // prescaler 256
            write(reg::TCFG1, 0x3);  // divider 16: a count is 4096 MCLK cycles
            write(reg::TCNTB0, kCountFrom);
            write(reg::TCON, 1u << 1); // manual update
            write(reg::TCON, 1u << 0); // start, one shot
            const uint64_t now = board.now(), instructions = board.cpu().instructions();
            EXPECT_EQ(call_address(board, c.loop, {reg::TCNTO0, kWaitFor}), kWaitFor);
            return std::pair{board.now() - now, board.cpu().instructions() - instructions};
        };
        const auto [every_turn_cycles, every_turn_instructions] = run(false);
        const auto [skipped_cycles, skipped_instructions] = run(true);
        // (kCountFrom - kWaitFor) counts of 4096 cycles, an instruction a few cycles long.
        EXPECT_GT(every_turn_instructions, (kCountFrom - kWaitFor) * 4096 / 16);
        EXPECT_LT(skipped_instructions * 20, every_turn_instructions);
        EXPECT_NEAR(double(skipped_cycles), double(every_turn_cycles), 16.0);
    }
}

} // namespace
} // namespace vorn::testing
