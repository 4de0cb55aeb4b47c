// Which loops the idle detection may pass over after a single turn: those whose turn reads
// nothing the turn before left behind in a register or a flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/core/arm_instructions.h"

namespace vorn {
namespace {

// The check gets only the instruction words and their count, no register or memory values, so each
// verdict must hold whatever the registers contain.
TEST(TurnsIndependentTest, ALoopIsIndependentOnlyIfEachTurnWritesWhatItReadsFirst) {
    struct Case {
        const char *what;
        // The branch offset counts words from two past the branch, so a loop of n words needs -(n
        // + 1): the first case has 5 words and ends in 0xFFFFFA, which is -6. A word added to or
        // removed from a loop changes its last word too.
        std::vector<uint32_t> loop; // the last word branches back
        bool independent;
    };
    // A register or flag that no instruction in the loop writes is the same in every turn, so
    // reading it does no harm: tst with #1 leaves C alone and bcc may test it. With lsl r4, C is
    // written or kept depending on r4, so it may date from the turn before. A conditional write
    // likewise keeps the old value when skipped, as with movne r5; the long loop passes because
    // its r3 was already written earlier in the same turn.
    const Case cases[] = {
        {"ldr r3, [r2, #12]; lsr r3, #4; and r3, #15; cmp r3, #6; bhi",
         {0xE592300C, 0xE1A03223, 0xE203300F, 0xE3530006, 0x8AFFFFFA},
         true},
        {"ldr r3, [r2]; tst r3, #1; beq", {0xE5923000, 0xE3130001, 0x0AFFFFFC}, true},
        {"ldr r3, [r2]; tst r3, #1 (C kept, written by nothing); bcc",
         {0xE5923000, 0xE3130001, 0x3AFFFFFC},
         true},
        {"three lines read, combined with rsbs, adc and movne, cmp; bne",
         {0xE5983044, 0xE5D52000, 0xE5970044, 0xE0410000, 0xE1E00000, 0xE20330C2, 0xE243C0C2,
          0xE27C3000, 0xE0A3300C, 0xE00337A0, 0xE1540002, 0x13A03000, 0x02033001, 0xE3530000,
          0x1AFFFFF0},
         true},
        {"umull r2, r3, r4, r5; cmp r3, r0; bne", {0xE0832594, 0xE1530000, 0x1AFFFFFC}, true},
        {"add r1, r1, #1; cmp r1, r0; bne", {0xE2811001, 0xE1510000, 0x1AFFFFFC}, false},
        {"tst r3, #1 before ldr r3, [r2]; beq", {0xE3130001, 0xE5923000, 0x0AFFFFFC}, false},
        {"mla r1, r7, r7, r1 (accumulates r1); cmp r1, r0; bne",
         {0xE0211797, 0xE1510000, 0x1AFFFFFC},
         false},
        {"umlal r2, r3, r4, r5 (accumulates r2, r3); cmp r3, r0; bne",
         {0xE0A32594, 0xE1530000, 0x1AFFFFFC},
         false},
        {"ldr r6, [r1], #4 (moves r1 on); cmp r1, r0; bne",
         {0xE4916004, 0xE1510000, 0x1AFFFFFC},
         false},
        {"ldmia r1!, {r6}; cmp r1, r0; bne", {0xE8B10040, 0xE1510000, 0x1AFFFFFC}, false},
        {"mov r3, #0; movcs r3, #1 (C of the turn before); rsbs r3, r3, #0; bcc",
         {0xE3A03000, 0x23A03001, 0xE2733000, 0x3AFFFFFB},
         false},
        {"adcs r3, r6, r6 (C of the turn before); beq", {0xE0B63006, 0x0AFFFFFD}, false},
        {"movs r3, r6, rrx (C of the turn before); beq", {0xE1B03066, 0x0AFFFFFD}, false},
        {"ldr r3, [r2]; tst r3, r3, lsl r4 (C kept by a shift of 0); bcc",
         {0xE5923000, 0xE1130413, 0x3AFFFFFC},
         false},
        {"ldr r3, [r2]; cmp r3, #0; movne r5, #1 (r5 kept when equal); bne",
         {0xE5923000, 0xE3530000, 0x13A05001, 0x1AFFFFFB},
         false},
    };
    // The length is in words, not bytes.
    for (const Case &c : cases)
        EXPECT_EQ(turns_independent(c.loop.data(), c.loop.size()), c.independent) << c.what;
}

} // namespace
} // namespace vorn
