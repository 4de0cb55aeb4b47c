// The log alone, with a stand-in for the board's way of finding the instruction behind a
// report: once per message and instruction, the first time's detail, bare without one, lines
// looked up only when read, and a snapshot's messages not made again.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/core/guest_log.h"
#include "board/state/state_stream.h"

namespace vorn {
namespace {

// The instruction "running" and how many times an address was described.
struct LogSiteStandIn {
    // Tests move the "running" instruction by assigning this. Empty means no guest instruction is
    // behind the report.
    std::optional<ReportSite> at;
    unsigned described = 0;

    GuestLog::Sites sites() {
        GuestLog::Sites s;
        s.locate = [this] { return at; };
        s.describe = [this](uint32_t address) {
            ++described;
            return "line " + std::to_string(address);
        };
        return s;
    }
};

TEST(GuestLogSites, EachInstructionReportsOnceWithTheFirstDetail) {
    struct Step {
        std::optional<ReportSite> at;
        const char *message, *detail;
    };
    // A report is identified by its message and its site, the detail left out. Of these seven
    // steps the second repeats the first at instruction 10 and the last repeats the sixth with no
    // site, which leaves five messages.
    const Step steps[] = {
        {ReportSite{10, true}, "reserved bits", " (0x1)"},
        {ReportSite{10, true}, "reserved bits", " (0x2)"}, // a loop's next turn
        {ReportSite{20, true}, "reserved bits", " (0x3)"}, // another instruction
        {ReportSite{20, true}, "other", ""},
        {ReportSite{30, false}, "reserved bits", ""}, // only the block is known
        {std::nullopt, "reserved bits", ""},          // the host's
        {std::nullopt, "reserved bits", " (0x4)"},
    };
    LogSiteStandIn stand_in;
    GuestLog log;
    log.set_sites(stand_in.sites());
    for (const Step &s : steps) {
        stand_in.at = s.at;
        log.once(s.message, s.detail);
    }
    EXPECT_EQ(stand_in.described, 0u) << "nothing described before the messages are read";
    const std::vector<std::string> expected = {
        "reserved bits (0x1); at line 10",
        "reserved bits (0x3); at line 20",
        "other; at line 20",
        "reserved bits; in the code from line 30",
        "reserved bits",
    };
    EXPECT_EQ(log.messages(), expected);
    // Four lookups for five messages: the one without a site has no address to describe.
    EXPECT_EQ(stand_in.described, 4u);
}

TEST(GuestLogSites, FirstHereIsTrueOncePerOwnerKindAndInstruction) {
    LogSiteStandIn stand_in;
    GuestLog log;
    log.set_sites(stand_in.sites());
    // Owners are told apart by address, so it does not matter that both hold 0.
    const int owner_a = 0, owner_b = 0;
    struct Ask {
        const void *owner;
        unsigned kind;
        std::optional<ReportSite> at;
        bool first;
    };
    // The order counts, since all asks go to one log. After the repeat, each ask up to the sixth
    // changes one part of an earlier one: the kind, the owner, the address, then only the flag for
    // an exact instruction. Having no site is a place of its own, true once and then false.
    const Ask asks[] = {
        {&owner_a, 1, ReportSite{10, true}, true}, {&owner_a, 1, ReportSite{10, true}, false},
        {&owner_a, 2, ReportSite{10, true}, true}, {&owner_b, 1, ReportSite{10, true}, true},
        {&owner_a, 1, ReportSite{20, true}, true}, {&owner_a, 1, ReportSite{20, false}, true},
        {&owner_a, 1, std::nullopt, true},         {&owner_a, 1, std::nullopt, false},
    };
    for (const Ask &a : asks) {
        stand_in.at = a.at;
        EXPECT_EQ(log.first_here(a.owner, a.kind), a.first)
            << a.kind << " at " << (a.at ? a.at->address : 0);
    }
}

TEST(GuestLogSites, ASnapshotsMessagesAreNotMadeAgain) {
    LogSiteStandIn stand_in;
    GuestLog before;
    before.set_sites(stand_in.sites());
    stand_in.at = ReportSite{10, true};
    before.once("reserved bits");
    before.once("4-byte write of 0x00000001 to DATA");
    // Only the saved state passes between the two logs. The second log gets its callbacks from its
    // own set_sites call.
    StateWriter out;
    before.save_state(out);

    GuestLog after;
    after.set_sites(stand_in.sites());
    StateReader in(out.data());
    after.load_state(in);
    after.once("reserved bits");
    // The written value is not part of what identifies the report, so 2 is dropped here and the
    // message keeps the 1 from before the snapshot. At instruction 20 the same write is new, and
    // its 3 is shown.
    after.once("4-byte write of 0x00000002 to DATA"); // the same report, another value
    stand_in.at = ReportSite{20, true};
    after.once("reserved bits");
    after.once("4-byte write of 0x00000003 to DATA");
    // Two messages restored and two added: of the four calls after loading, those at instruction
    // 10 were already known.
    EXPECT_EQ(after.messages(), (std::vector<std::string>{
                                    "reserved bits; at line 10",
                                    "4-byte write of 0x00000001 to DATA; at line 10",
                                    "reserved bits; at line 20",
                                    "4-byte write of 0x00000003 to DATA; at line 20",
                                }));
}

// The size picks the low bytes and fixes the number of digits: 0x1234ABCD written as 2 bytes keeps
// the low 16 bits, abcd, while 0x5 as 4 bytes is padded to eight digits.
TEST(GuestLogSites, WrittenValuesShowTwoDigitsAByte) {
    EXPECT_EQ(written_value(0x1234ABCD, 4), "0x1234abcd");
    EXPECT_EQ(written_value(0x1234ABCD, 2), "0xabcd");
    EXPECT_EQ(written_value(0x1234ABCD, 1), "0xcd");
    EXPECT_EQ(written_value(0x5, 4), "0x00000005");
}

} // namespace
} // namespace vorn
