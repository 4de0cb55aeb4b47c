// The interrupt controller alone, through its registers and its request inputs: reset values,
// masking, the IRQ/FIQ outputs, service bits and the priority logic.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "board/chip/interrupt_controller.h"
#include "board/core/guest_log.h"

namespace vorn {
namespace {

using IC = InterruptController;

// Source numbers: the bit of each source in INTPND, INTMSK, INTMOD and I_ISPR.
enum Source : unsigned {
    ADC = 0,
    RTC = 1,
    UTXD1 = 2,
    UTXD0 = 3,
    SIO = 4,
    IIC = 5,
    URXD1 = 6,
    URXD0 = 7,
    TIMER5 = 8,
    TIMER4 = 9,
    TIMER3 = 10,
    TIMER2 = 11,
    TIMER1 = 12,
    TIMER0 = 13,
    UERR01 = 14,
    WDT = 15,
    BDMA1 = 16,
    BDMA0 = 17,
    ZDMA1 = 18,
    ZDMA0 = 19,
    TICK = 20,
    EINT4567 = 21,
    EINT3 = 22,
    EINT2 = 23,
    EINT1 = 24,
    EINT0 = 25,
};
constexpr uint32_t bit(unsigned s) {
    return 1u << s;
}
// The global mask is the bit just above the last source, EINT0 at 25. Set, it holds back all
// sources; INTMSK resets to 0x07FFFFFF, so it starts set along with the 26 source masks.
constexpr uint32_t kGlobal = 1u << 26;

// INTCON values: bit 2 non-vectored, bit 1 IRQ line off, bit 0 FIQ line off.
constexpr uint32_t kIrqOnly = 0x1, kIrqAndFiq = 0x0, kFiqOnly = 0x2, kAllOff = 0x7;

// Requests enter through raise() and set_level(), register writes decide what gets through, and
// results are read from the registers, the direct queries and the recorded line callbacks.
class InterruptControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ic.on_lines = [this](bool irq, bool fiq) { lines.emplace_back(irq, fiq); };
    }
    uint32_t rd(uint32_t offset) { return ic.read(offset, 4); }
    void wr(uint32_t offset, uint32_t value) { ic.write(offset, value, 4); }
    // Needs at least one recorded callback, since back() on an empty vector is undefined.
    std::pair<bool, bool> last_lines() const { return lines.back(); }

    // Raises `sources` with everything unmasked, then takes and clears them one at a time as a
    // handler would, returning the order in which they were served.
    std::vector<unsigned> service_order(const std::vector<unsigned> &sources) {
        wr(IC::INTCON, kIrqOnly);
        wr(IC::INTMSK, 0);
        for (unsigned s : sources)
            ic.raise(s);
        std::vector<unsigned> order;
        // One pass more than there are sources: the last finds nothing pending, gets -1 and
        // leaves. The bound also stops the loop if a clear fails to work and the same source keeps
        // winning.
        for (size_t guard = 0; guard <= sources.size(); ++guard) {
            const int winner = ic.acknowledge_irq();
            if (winner < 0)
                break;
            EXPECT_EQ(rd(IC::I_ISPR), bit(unsigned(winner))) << "I_ISPR holds the one source taken";
            order.push_back(unsigned(winner));
            // Clears both the service bit and the pending bit; without it the same source would
            // win the next pass.
            wr(IC::I_ISPC, bit(unsigned(winner)));
        }
        return order;
    }

    GuestLog log;
    IC ic{log};
    std::vector<std::pair<bool, bool>> lines;
};

TEST_F(InterruptControllerTest, RegistersHoldTheirResetValues) {
    EXPECT_EQ(rd(IC::INTCON), 0x7u);
    EXPECT_EQ(rd(IC::INTPND), 0u);
    EXPECT_EQ(rd(IC::INTMOD), 0u);
    EXPECT_EQ(rd(IC::INTMSK), 0x07FFFFFFu);
    // The register has a byte for each of the four groups, and 0x1B holds the ranks 0, 1, 2, 3
    // from the top field down.
    EXPECT_EQ(rd(IC::I_PSLV), 0x1B1B1B1Bu);
    EXPECT_EQ(rd(IC::I_PMST), 0x1F1Bu);
    EXPECT_EQ(rd(IC::I_CSLV), 0x1B1B1B1Bu);
    EXPECT_EQ(rd(IC::I_ISPR), 0u);
    EXPECT_EQ(rd(IC::F_ISPR), 0u);
    EXPECT_FALSE(ic.vectored()); // INTCON bit 2 set: non-vectored
    EXPECT_FALSE(ic.irq_asserted());
    EXPECT_FALSE(ic.fiq_asserted());
}

TEST_F(InterruptControllerTest, RequestIsLatchedWhileMaskedAndDeliveredWhenUnmasked) {
    wr(IC::INTCON, kIrqOnly);
    ic.raise(TIMER0);
    EXPECT_EQ(rd(IC::INTPND), bit(TIMER0));
    EXPECT_FALSE(ic.irq_asserted());
    EXPECT_EQ(last_lines(), std::make_pair(false, false));

    // Clears bits 13 and 26 of the reset mask, giving 0x03FFDFFF. No second raise() follows: the
    // latched bit alone has to bring the line up.
    wr(IC::INTMSK, ~(bit(TIMER0) | kGlobal) & 0x07FFFFFF); // TIMER0 and the global bit cleared
    EXPECT_TRUE(ic.irq_asserted());
    EXPECT_EQ(last_lines(), std::make_pair(true, false));
    EXPECT_EQ(ic.irq_winner(), int(TIMER0));
}

TEST_F(InterruptControllerTest, GlobalMaskBitHoldsBackEverySource) {
    wr(IC::INTCON, kIrqAndFiq);
    wr(IC::INTMOD, bit(EINT0));
    ic.raise(TIMER0);
    ic.raise(EINT0);         // a FIQ source
    // One source on each output shows that the global bit stops IRQ and FIQ alike. Arbitration
    // sees nothing either, hence the -1 winner, while both requests stay latched in INTPND.
    wr(IC::INTMSK, kGlobal); // every source unmasked, but the global mask set
    EXPECT_FALSE(ic.irq_asserted());
    EXPECT_FALSE(ic.fiq_asserted());
    EXPECT_EQ(ic.irq_winner(), -1);
    EXPECT_EQ(rd(IC::INTPND), bit(TIMER0) | bit(EINT0));

    wr(IC::INTMSK, 0);
    EXPECT_TRUE(ic.irq_asserted());
    EXPECT_TRUE(ic.fiq_asserted());
    EXPECT_EQ(last_lines(), std::make_pair(true, true));
}

TEST_F(InterruptControllerTest, IntconLineBitsGateTheOutputsNotThePendingBits) {
    wr(IC::INTMSK, 0);
    wr(IC::INTMOD, bit(EINT1));
    // URXD0 stays on IRQ and EINT1 goes to FIQ, so a line bit acting on the wrong output shows in
    // one of the cases. The requests are raised once and must outlast all the INTCON writes.
    ic.raise(URXD0);
    ic.raise(EINT1);
    struct Case {
        uint32_t intcon;
        bool irq, fiq;
    };
    const Case cases[] = {
        {kAllOff, false, false},  {kIrqOnly, true, false},       {kFiqOnly, false, true},
        {kIrqAndFiq, true, true}, {0x4 | kIrqOnly, true, false}, // non-vectored changes nothing
    };
    for (const auto &c : cases) {
        wr(IC::INTCON, c.intcon);
        EXPECT_EQ(ic.irq_asserted(), c.irq) << "INTCON " << c.intcon;
        EXPECT_EQ(ic.fiq_asserted(), c.fiq) << "INTCON " << c.intcon;
        EXPECT_EQ(last_lines(), std::make_pair(c.irq, c.fiq)) << "INTCON " << c.intcon;
        EXPECT_EQ(rd(IC::INTPND), bit(URXD0) | bit(EINT1));
    }
}

TEST_F(InterruptControllerTest, VectoredModeFollowsIntconBitTwo) {
    wr(IC::INTCON, 0x1);
    EXPECT_TRUE(ic.vectored());
    wr(IC::INTCON, 0x5);
    EXPECT_FALSE(ic.vectored());
}

TEST_F(InterruptControllerTest, IntmodRoutesASourceToFiqAndOutOfIrqArbitration) {
    wr(IC::INTCON, kIrqAndFiq);
    wr(IC::INTMSK, 0);
    wr(IC::INTMOD, bit(EINT0));
    ic.raise(EINT0);
    EXPECT_FALSE(ic.irq_asserted());
    EXPECT_TRUE(ic.fiq_asserted());
    EXPECT_EQ(ic.irq_winner(), -1);

    // A lower IRQ source wins the IRQ side although EINT0 ranks first.
    ic.raise(ADC);
    EXPECT_TRUE(ic.irq_asserted());
    EXPECT_EQ(ic.irq_winner(), int(ADC));

    EXPECT_EQ(ic.acknowledge_fiq(), int(EINT0));
    EXPECT_EQ(rd(IC::F_ISPR), bit(EINT0));
    EXPECT_EQ(rd(IC::I_ISPR), 0u);
    // F_ISPC clears the pending bit as well as the service bit. ADC on the IRQ side is untouched,
    // so the lines end as IRQ on, FIQ off.
    wr(IC::F_ISPC, bit(EINT0));
    EXPECT_EQ(rd(IC::F_ISPR), 0u);
    EXPECT_EQ(rd(IC::INTPND), bit(ADC));
    EXPECT_FALSE(ic.fiq_asserted());
    EXPECT_EQ(last_lines(), std::make_pair(true, false));
}

TEST_F(InterruptControllerTest, IspcClearsOnlyTheBitsWrittenInIntpndAndIspr) {
    wr(IC::INTCON, kIrqOnly);
    wr(IC::INTMSK, 0);
    ic.raise(TIMER0);
    ic.raise(URXD0);
    EXPECT_EQ(ic.acknowledge_irq(), int(TIMER0));
    EXPECT_EQ(rd(IC::I_ISPR), bit(TIMER0));

    wr(IC::I_ISPC, bit(TIMER1)); // not pending: nothing changes
    // TIMER0 is still pending although it has been taken: acknowledging marks a source as in
    // service, and its INTPND bit stays until I_ISPC clears it.
    EXPECT_EQ(rd(IC::INTPND), bit(TIMER0) | bit(URXD0));
    EXPECT_EQ(rd(IC::I_ISPR), bit(TIMER0));

    wr(IC::I_ISPC, bit(TIMER0));
    EXPECT_EQ(rd(IC::INTPND), bit(URXD0));
    EXPECT_EQ(rd(IC::I_ISPR), 0u);
    EXPECT_TRUE(ic.irq_asserted()); // URXD0 still asks

    wr(IC::I_ISPC, bit(URXD0));
    EXPECT_EQ(rd(IC::INTPND), 0u);
    EXPECT_FALSE(ic.irq_asserted());
    EXPECT_EQ(last_lines(), std::make_pair(false, false));
}

// A byte or halfword write to I_ISPC or F_ISPC clears what its own lanes name: a request
// raised again since an earlier write, in another lane, stays pending.
TEST_F(InterruptControllerTest, NarrowIspcWritesClearOnlyTheirOwnLanes) {
    struct Case {
        uint32_t offset, value;
        unsigned size;
        uint32_t pending_after;
    };
    // UTXD1 (bit 2) in lane 0, TIMER0 (bit 13) in lane 1, BDMA0 (bit 17) in lane 2.
    const uint32_t all = bit(UTXD1) | bit(TIMER0) | bit(BDMA0);
    const Case cases[] = {
        {IC::I_ISPC + 1, bit(TIMER0) >> 8, 1, bit(UTXD1) | bit(BDMA0)},
        {IC::I_ISPC + 2, bit(BDMA0) >> 16, 2, bit(UTXD1) | bit(TIMER0)},
        {IC::I_ISPC, bit(UTXD1), 1, bit(TIMER0) | bit(BDMA0)},
        {IC::F_ISPC + 1, bit(TIMER0) >> 8, 1, bit(UTXD1) | bit(BDMA0)},
        {IC::F_ISPC + 2, bit(BDMA0) >> 16, 1, bit(UTXD1) | bit(TIMER0)},
    };
    for (const Case &c : cases) {
        const uint32_t word = c.offset & ~3u;
        wr(word, all); // an earlier clear of every one of them
        for (unsigned source : {UTXD1, TIMER0, BDMA0})
            ic.raise(source);
        ASSERT_EQ(rd(IC::INTPND), all);
        ic.write(c.offset, c.value, c.size);
        EXPECT_EQ(rd(IC::INTPND), c.pending_after) << "offset " << c.offset << " size " << c.size;
    }
}

TEST_F(InterruptControllerTest, ReadOnlyRegistersIgnoreWritesAndSaySo) {
    ic.raise(TIMER0);
    wr(IC::INTPND, 0);
    wr(IC::I_ISPR, 0xFFFFFFFF);
    EXPECT_EQ(rd(IC::INTPND), bit(TIMER0));
    EXPECT_EQ(rd(IC::I_ISPR), 0u);
    EXPECT_FALSE(log.messages().empty());
}

TEST_F(InterruptControllerTest, RequestsOfSourcesThatDoNotExistAreIgnored) {
    // Sources end at 25. Number 26 is where INTMSK keeps its global bit, so a request there must
    // not reach INTPND, by pulse or by level.
    ic.raise(26);
    ic.raise(31);
    ic.set_level(26, true);
    EXPECT_EQ(rd(IC::INTPND), 0u);
}

TEST_F(InterruptControllerTest, NothingPendingMeansNoWinnerAndAnEmptyIspr) {
    wr(IC::INTCON, kIrqOnly);
    wr(IC::INTMSK, 0);
    EXPECT_EQ(ic.acknowledge_irq(), -1);
    EXPECT_EQ(rd(IC::I_ISPR), 0u);
}

TEST_F(InterruptControllerTest, AMaskedSourceDoesNotWinArbitration) {
    wr(IC::INTCON, kIrqOnly);
    // EINT0 ranks above ADC at reset, so ADC can win just because the mask takes EINT0 out of the
    // contest.
    wr(IC::INTMSK, bit(EINT0));
    ic.raise(EINT0);
    ic.raise(ADC);
    EXPECT_EQ(ic.irq_winner(), int(ADC));
}

TEST_F(InterruptControllerTest, DefaultPriorityRunsThroughTheGroupsThenRtcThenAdc) {
    // Groups A, B, C, D in turn, each with its four ranked sources in field order and then
    // its two fixed ones; RTC and ADC last.
    const std::vector<unsigned> expected{EINT0,  EINT1,  EINT2,  EINT3,  EINT4567, TICK,   // A
                                         ZDMA0,  ZDMA1,  BDMA0,  BDMA1,  WDT,      UERR01, // B
                                         TIMER0, TIMER1, TIMER2, TIMER3, TIMER4,   TIMER5, // C
                                         URXD0,  URXD1,  IIC,    SIO,    UTXD0,    UTXD1,  // D
                                         RTC,    ADC};
    std::vector<unsigned> all;
    // Requests go in as 0 to 25 and come out as 25 down to 0: with the reset ranks the higher
    // source number wins, not the one that arrived first.
    for (unsigned s = 0; s < IC::kSources; ++s)
        all.push_back(s);
    EXPECT_EQ(service_order(all), expected);
}

TEST_F(InterruptControllerTest, DefaultPriorityOnSmallSets) {
    struct Case {
        std::vector<unsigned> raised, served;
    };
    const Case cases[] = {
        {{ADC, RTC, URXD0, TIMER0, EINT0}, {EINT0, TIMER0, URXD0, RTC, ADC}},
        {{TIMER4, TIMER1, TIMER0}, {TIMER0, TIMER1, TIMER4}},
        {{TIMER5, TIMER4}, {TIMER4, TIMER5}},
        {{UERR01, ZDMA1}, {ZDMA1, UERR01}},
        {{TICK, EINT3}, {EINT3, TICK}},
        {{UTXD1, URXD1}, {URXD1, UTXD1}},
        {{ADC, RTC}, {RTC, ADC}},
        {{TIMER5, TICK}, {TICK, TIMER5}}, // a fixed source of A above everything in C
    };
    for (const auto &c : cases) {
        lines.clear();
        EXPECT_EQ(service_order(c.raised), c.served);
    }
}

TEST_F(InterruptControllerTest, ProgrammedRanksReorderAGroupOrTheGroups) {
    // Each 2-bit field is a rank (00 first); the first source of a group, or group A in
    // I_PMST, has the top field, as the reset value 0x1B (00 01 10 11) keeps the natural order.
    struct Case {
        const char *what;
        uint32_t pslv, pmst;
        std::vector<unsigned> raised, served;
    };
    // I_PSLV gives each group a byte, A on top and D at the bottom. In 0x1B1BC61B group C has
    // 0xC6, or 11 00 01 10: TIMER0 ranks last, TIMER1 first, then TIMER2 and TIMER3. TIMER4 and
    // TIMER5 have no field and stay behind those four. WDT is served before them all because group
    // B still precedes C. In I_PMST the low byte does the same for groups: 0x6C is 01 10 11 00, so
    // D comes first, then A, B and C.
    const Case cases[] = {
        {"group C ranks 3,0,1,2 (0xC6)",
         0x1B1BC61B,
         0x1F1B,
         {TIMER0, TIMER1, TIMER2, TIMER3, TIMER4, TIMER5, WDT, URXD0},
         {WDT, TIMER1, TIMER2, TIMER3, TIMER0, TIMER4, TIMER5, URXD0}},
        {"group A ranks 1,2,3,0 (0x6C)",
         0x6C1B1B1B,
         0x1F1B,
         {EINT0, EINT1, EINT2, EINT3, EINT4567, URXD0, URXD1},
         {EINT3, EINT0, EINT1, EINT2, EINT4567, URXD0, URXD1}},
        {"group D reversed (0xE4)",
         0x1B1B1BE4,
         0x1F1B,
         {URXD0, URXD1, IIC, SIO, UTXD0, UTXD1},
         {SIO, IIC, URXD1, URXD0, UTXD0, UTXD1}},
        {"group D first among the groups (I_PMST 0x6C)",
         0x1B1B1B1B,
         0x1F6C,
         {ADC, RTC, TIMER0, ZDMA0, EINT0, URXD0, UTXD1},
         {URXD0, UTXD1, EINT0, ZDMA0, TIMER0, RTC, ADC}},
    };
    for (const auto &c : cases) {
        wr(IC::I_PSLV, c.pslv);
        wr(IC::I_PMST, c.pmst);
        EXPECT_EQ(service_order(c.raised), c.served) << c.what;
    }
    // Back to the reset ranks, back to the natural order.
    wr(IC::I_PSLV, 0x1B1B1B1B);
    wr(IC::I_PMST, 0x1F1B);
    EXPECT_EQ(service_order({TIMER2, TIMER0}), (std::vector<unsigned>{TIMER0, TIMER2}));
}

TEST_F(InterruptControllerTest, LinesCallbackFollowsEveryChangeOfTheOutputs) {
    wr(IC::INTCON, kIrqAndFiq);
    wr(IC::INTMSK, 0);
    struct Step {
        const char *what;
        std::function<void()> act;
        bool irq, fiq;
    };
    // The steps form one sequence on a single request: TIMER0 is raised once, and each later step
    // starts from the state the previous one left. Masking drops the line but keeps the request,
    // which is why unmasking brings FIQ back with no new raise(). The last step clears through
    // F_ISPC because the source is on the FIQ side by then; no acknowledge is needed first.
    const Step steps[] = {
        {"request", [&] { ic.raise(TIMER0); }, true, false},
        {"routed to FIQ", [&] { wr(IC::INTMOD, bit(TIMER0)); }, false, true},
        {"masked", [&] { wr(IC::INTMSK, bit(TIMER0)); }, false, false},
        {"unmasked", [&] { wr(IC::INTMSK, 0); }, false, true},
        {"FIQ line off", [&] { wr(IC::INTCON, kIrqOnly); }, false, false},
        {"FIQ line on", [&] { wr(IC::INTCON, kIrqAndFiq); }, false, true},
        {"served", [&] { wr(IC::F_ISPC, bit(TIMER0)); }, false, false},
    };
    for (const auto &step : steps) {
        const size_t before = lines.size();
        step.act();
        // Checks that this step made a callback itself. Without that, last_lines() could pass on a
        // pair left by an earlier step.
        ASSERT_GT(lines.size(), before) << step.what << ": no callback";
        EXPECT_EQ(last_lines(), std::make_pair(step.irq, step.fiq)) << step.what;
    }
}

TEST_F(InterruptControllerTest, ALevelRequestRelatchesAfterEachClearUntilItGoesAway) {
    wr(IC::INTCON, kIrqAndFiq);
    wr(IC::INTMSK, 0);
    wr(IC::INTMOD, bit(EINT0));
    ic.set_level(EINT1, true); // IRQ
    ic.set_level(EINT0, true); // FIQ
    ic.raise(TIMER0);          // a pulse beside them
    EXPECT_EQ(rd(IC::INTPND), bit(EINT1) | bit(EINT0) | bit(TIMER0));

    // The handler ends service while the lines are still active: only the pulse goes.
    EXPECT_EQ(ic.acknowledge_irq(), int(EINT1));
    EXPECT_EQ(ic.acknowledge_fiq(), int(EINT0));
    // TIMER0 was not acknowledged, yet its pending bit clears. EINT1 is written too, but its level
    // is still active, so its bit is found latched again afterwards.
    wr(IC::I_ISPC, bit(EINT1) | bit(TIMER0));
    wr(IC::F_ISPC, bit(EINT0));
    EXPECT_EQ(rd(IC::INTPND), bit(EINT1) | bit(EINT0));
    // The service bits do clear while the levels hold, so a handler can take the same source
    // again.
    EXPECT_EQ(rd(IC::I_ISPR), 0u);
    EXPECT_EQ(rd(IC::F_ISPR), 0u);
    EXPECT_EQ(last_lines(), std::make_pair(true, true));

    // Released lines leave their latched bits for one last clear.
    ic.set_level(EINT1, false);
    ic.set_level(EINT0, false);
    EXPECT_EQ(rd(IC::INTPND), bit(EINT1) | bit(EINT0));
    wr(IC::I_ISPC, bit(EINT1));
    wr(IC::F_ISPC, bit(EINT0));
    EXPECT_EQ(rd(IC::INTPND), 0u);
    EXPECT_EQ(last_lines(), std::make_pair(false, false));
}

TEST_F(InterruptControllerTest, ALevelHeldThroughAResetIsPendingAgainAfterIt) {
    ic.set_level(EINT3, true);
    ic.raise(TIMER0);
    // The pulse from TIMER0 leaves no trace, but the level on EINT3 is an input that reset does
    // not change, so it is latched anew. INTPND shows it even though reset masks everything.
    ic.reset();
    EXPECT_EQ(rd(IC::INTPND), bit(EINT3));
    ic.set_level(EINT3, false);
    wr(IC::I_ISPC, bit(EINT3));
    EXPECT_EQ(rd(IC::INTPND), 0u);
}

TEST_F(InterruptControllerTest, ResetDropsPendingRequestsAndTheLines) {
    wr(IC::INTCON, kIrqOnly);
    wr(IC::INTMSK, 0);
    ic.raise(TIMER0);
    ASSERT_TRUE(ic.irq_asserted());
    ic.reset();
    EXPECT_EQ(rd(IC::INTPND), 0u);
    EXPECT_EQ(rd(IC::INTMSK), 0x07FFFFFFu);
    // The false pair comes through the callback: reset reports the lowered line, so a listener
    // need not poll.
    EXPECT_EQ(last_lines(), std::make_pair(false, false));
}

} // namespace
} // namespace vorn
