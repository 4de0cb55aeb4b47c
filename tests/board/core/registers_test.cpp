// The register layer alone, on a small block of its own: decoding, byte lanes, writable,
// read-only and write-1-to-clear fields, hooks, reset, and the diagnostics kept once each.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "board/core/guest_log.h"
#include "board/core/registers.h"
#include "board/state/state_stream.h"

namespace vorn {
namespace {

// CTRL: [7:0] writable, [15:8] a read-only count; STAT: bits 0..3 cleared by writing 1;
// DATA: a byte register whose reads come from a hook; KICK: write-only, with a hook.
class Bank : public RegisterBank {
  public:
    explicit Bank(GuestLog &log) : RegisterBank("blk", log) {
        define(0x00, "CTRL")
            .reset_value(0x0300)
            .field("MODE", {7, 0})
            .field("COUNT", {15, 8}, Access::ReadOnly);
        define(0x04, "STAT")
            .reset_value(0x5)
            .field("PENDING", {3, 0}, Access::WriteOneToClear)
            .field("CONFIG", {7, 4});
        define(0x08, "DATA").widths(kByte).on_read([this] { return next_read; });
        define(0x10, "KICK").write_only().on_write([this](uint32_t v) { kicks.push_back(v); });
        define(0x14, "ID").reset_value(0x44B0).read_only();
    }
    uint32_t next_read = 0;
    std::vector<uint32_t> kicks;
};

TEST(RegisterBankTest, WritesStoreOnlyTheirFields) {
    struct Case {
        uint32_t offset, value;
        unsigned size;
        uint32_t expected; // word read back at the register afterwards
    };
    const Case cases[] = {
        {0x00, 0x0312, 4, 0x0312},     // the read-only count handed back unchanged
        {0x00, 0xAB, 1, 0x03AB},       // lane 0 only
        {0x01, 0x77, 1, 0x0300},       // lane 1 is the read-only field
        {0x04, 0x1, 4, 0x4},           // bit 0 cleared by a 1, bit 2 kept by a 0
        {0x04, 0xF5, 4, 0xF0},         // clears what it names, stores [7:4]
        {0x04, 0x00, 1, 0x5},          // a 0 clears nothing
        {0x14, 0x1234, 4, 0x44B0},     // wholly read-only
        {0x00, 0xFFFF0000, 4, 0x0300}, // only reserved and read-only bits
    };
    for (const Case &c : cases) {
        GuestLog log;
        Bank bank{log};
        bank.write(c.offset, c.value, c.size);
        EXPECT_EQ(bank.read(c.offset & ~3u, 4), c.expected)
            << "offset " << c.offset << " value " << c.value;
    }
}

TEST(RegisterBankTest, ReadsReturnTheirLanes) {
    GuestLog log;
    Bank bank{log};
    bank.write(0x00, 0x5A, 4);
    EXPECT_EQ(bank.read(0x00, 4), 0x035Au);
    EXPECT_EQ(bank.read(0x00, 1), 0x5Au);
    EXPECT_EQ(bank.read(0x01, 1), 0x03u);
    EXPECT_EQ(bank.read(0x00, 2), 0x035Au);
    EXPECT_EQ(bank.read(0x16, 2), 0u);
    EXPECT_EQ(bank.read(0x14, 2), 0x44B0u);
    bank.next_read = 0xC3;
    EXPECT_EQ(bank.read(0x08, 1), 0xC3u);
}

TEST(RegisterBankTest, HooksSeeTheWholeValueWritten) {
    GuestLog log;
    Bank bank{log};
    bank.write(0x10, 0xDEADBEEF, 4);
    bank.write(0x11, 0x12, 1); // a narrow write: the other lanes keep what they hold
    EXPECT_EQ(bank.kicks, (std::vector<uint32_t>{0xDEADBEEF, 0xDEAD12EF}));
    EXPECT_EQ(bank.read(0x10, 4), 0u);
    EXPECT_TRUE(log.contains("blk: read of the write-only KICK"));
}

TEST(RegisterBankTest, ResetRestoresEveryRegister) {
    GuestLog log;
    Bank bank{log};
    bank.write(0x00, 0xFF, 4);
    bank.write(0x04, 0xFF, 4);
    bank.reset();
    for (const Register &r : bank.registers()) {
        if (r.is_write_only() || r.offset() == 0x08)
            continue;
        EXPECT_EQ(bank.read(r.offset(), 4), r.reset()) << r.name();
    }
    EXPECT_EQ(bank.read(0x00, 4), 0x0300u);
    EXPECT_EQ(bank.read(0x04, 4), 0x5u);
}

TEST(RegisterBankTest, EachMisuseIsReportedOncePerRegister) {
    struct Case {
        uint32_t offset, value;
        unsigned size;
        bool write;
        const char *message; // null: nothing reported
    };
    const Case cases[] = {
        {0x00, 0x12, 4, true, nullptr},
        {0x00, 0x1000, 4, true,
         "blk: 4-byte write of 0x00001000 to CTRL: read-only field COUNT (bits 15:8) changed"},
        {0x00, 0x10000, 4, true,
         "blk: 4-byte write of 0x00010000 to CTRL: reserved bits 0x00010000 set"},
        {0x00, 0x0, 4, false, nullptr},
        {0x04, 0x100, 4, true,
         "blk: 4-byte write of 0x00000100 to STAT: reserved bits 0x00000100 set"},
        {0x0C, 0x1, 4, true, "blk: 4-byte write of 0x00000001 to unmodelled offset 0x0c"},
        {0x40, 0x0, 4, false, "blk: read of unmodelled offset 0x40"},
        {0x14, 0x1, 4, true, "blk: 4-byte write of 0x00000001 to the read-only ID"},
        {0x08, 0x0, 1, false, nullptr},
        {0x08, 0x0, 4, false, "blk: 4-byte read of DATA: width not supported"},
        {0x00, 0xAB, 2, true, "blk: 2-byte write of 0x00ab to CTRL: width not supported"},
    };
    for (const Case &c : cases) {
        GuestLog log;
        Bank bank{log};
        for (int twice = 0; twice < 2; ++twice) {
            if (c.write)
                bank.write(c.offset, c.value, c.size);
            else
                bank.read(c.offset, c.size);
        }
        if (!c.message) {
            EXPECT_TRUE(log.messages().empty()) << log.messages().front();
            continue;
        }
        ASSERT_EQ(log.messages().size(), 1u) << c.message;
        EXPECT_EQ(log.messages().front(), c.message);
    }
}

// A block's state through the layer: every register's stored value goes into a snapshot
// and comes back without its hooks running; a block laid out otherwise is refused.
TEST(RegisterBankTest, StoredValuesGoIntoASnapshotAndBackWithoutHooks) {
    GuestLog log;
    Bank saved{log}, loaded{log};
    saved.write(0x00, 0x42, 4);
    saved.write(0x04, 0xA0, 4);
    saved.write(0x10, 7, 4);
    StateWriter out;
    saved.save_state(out);
    StateReader in(out.data());
    loaded.load_state(in);
    EXPECT_TRUE(in.done());
    for (uint32_t offset : {0x00u, 0x04u, 0x14u})
        EXPECT_EQ(loaded.read(offset, 4), saved.read(offset, 4)) << "offset " << offset;
    EXPECT_EQ(loaded.find(0x10)->value(), 7u);
    EXPECT_TRUE(loaded.kicks.empty()) << "a load is no write";

    class Other : public RegisterBank {
      public:
        explicit Other(GuestLog &log) : RegisterBank("other", log) { define(0x00, "ONLY"); }
    } other{log};
    StateReader again(out.data());
    EXPECT_THROW(other.load_state(again), StateError);
}

// A register declared by its fields, as a data sheet lays it out: the masks follow from them.
// MODE: ENABLE [0], an unmodelled TURBO [3:1] (0 and 1 modelled), LEVEL [7:4], BUSY [8]
// read-only, GO [9] write-only, DONE [17:16] and ERROR [24] write-1-to-clear.
class FieldBank : public RegisterBank {
  public:
    explicit FieldBank(GuestLog &log) : RegisterBank("fld", log) {
        define(0x00, "MODE")
            .reset_value(0x10)
            .field("ENABLE", 0)
            .unmodelled("turbo", {3, 1}, {0, 1}, "runs at normal speed")
            .field("LEVEL", {7, 4})
            .field("BUSY", 8, Access::ReadOnly)
            .field("GO", 9, Access::WriteOnly)
            .field("DONE", {17, 16}, Access::WriteOneToClear)
            .field("ERROR", 24, Access::WriteOneToClear);
        define(0x04, "PLAIN");
    }
    Register &mode() { return *find(0x00); }
};

TEST(RegisterFieldTest, DeclaredFieldsGiveTheMasks) {
    struct Case {
        uint32_t offset;
        uint32_t writable, read_only, clear_on_one, reserved;
    };
    const Case cases[] = {
        {0x00, 0x000002FF, 0x00000100, 0x01030000, 0xFEFCFC00},
        {0x04, 0xFFFFFFFF, 0, 0, 0}, // no fields: one read/write field
    };
    GuestLog log;
    FieldBank bank{log};
    for (const Case &c : cases) {
        const Register &r = *bank.find(c.offset);
        EXPECT_EQ(r.writable_bits(), c.writable) << r.name();
        EXPECT_EQ(r.read_only_bits(), c.read_only) << r.name();
        EXPECT_EQ(r.clear_on_one_bits(), c.clear_on_one) << r.name();
        EXPECT_EQ(r.reserved_bits(), c.reserved) << r.name();
    }
}

TEST(RegisterFieldTest, FieldsReadAndWriteTheirOwnBits) {
    GuestLog log;
    FieldBank bank{log};
    Register &mode = bank.mode();
    const Field level = mode.field("LEVEL"), done = mode.field("DONE");
    EXPECT_EQ(level.get(mode), 1u) << "reset value 0x10";
    level.set(mode, 0x1A); // too wide: only its four bits are taken
    EXPECT_EQ(mode.value(), 0xA0u);
    EXPECT_EQ(level.get(mode), 0xAu);
    EXPECT_TRUE(level.is_set(mode));
    EXPECT_FALSE(done.is_set(mode));
    EXPECT_EQ(level.of(0x12345678), 0x7u);
    EXPECT_EQ(done.of(0x00030000), 0x3u);
    EXPECT_EQ(done.place(2), 0x00020000u);
    EXPECT_EQ(done.mask(), 0x00030000u);
    EXPECT_EQ(done.shift(), 16u);
    EXPECT_THROW((void)mode.field("LEVLE"), std::logic_error);
    Register spare(0x08, "SPARE");
    spare.field("LOW", {7, 0});
    EXPECT_THROW(spare.field("MIDDLE", {11, 4}), std::logic_error);
    EXPECT_THROW(spare.unmodelled("WIDE", {15, 8}), std::logic_error) << "wider than 6 bits";
    EXPECT_THROW(spare.unmodelled("SMALL", {9, 8}, {0, 4}), std::logic_error) << "4 in 2 bits";
}

TEST(RegisterFieldTest, WriteOnlyFieldsReadZeroAndReadOnlyOnesKeepTheirValue) {
    GuestLog log;
    FieldBank bank{log};
    bank.write(0x00, 0x301, 4); // GO, ENABLE and BUSY, LEVEL back to 0
    EXPECT_EQ(bank.mode().value(), 0x201u);
    EXPECT_EQ(bank.read(0x00, 4), 0x001u);
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  "fld: 4-byte write of 0x00000301 to MODE: read-only field BUSY "
                                  "(bit 8) changed"});
}

TEST(RegisterFieldTest, AnUnmodelledFieldIsReportedOnceWhenSetToAValueLeftOut) {
    struct Case {
        uint32_t value;
        const char *message; // null: nothing new reported
    };
    const Case cases[] = {
        {0x0, nullptr},
        {0x2, nullptr}, // turbo 1, modelled
        {0x5, "fld: MODE: turbo (bits 3:1) set to 2: not modelled; runs at normal speed"},
        {0x5, nullptr},
        {0xE, nullptr}, // turbo 7: the field has had its report
    };
    GuestLog log;
    FieldBank bank{log};
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        bank.write(0x00, c.value, 4);
        if (c.message)
            expected.push_back(c.message);
        EXPECT_EQ(log.messages(), expected) << "value " << c.value;
        EXPECT_EQ(bank.read(0x00, 4) & 0xF, c.value) << "the field keeps what was written";
    }
}

// Only the byte lanes written may clear: a narrow write beside pending bits leaves them.
TEST(RegisterFieldTest, NarrowWritesClearOnlyTheirOwnLanes) {
    struct Case {
        uint32_t offset, value;
        unsigned size;
        uint32_t pending_after; // DONE and ERROR
    };
    const Case cases[] = {
        {0x00, 0xFF, 1, 0x01030000},   // lane 0
        {0x01, 0xFF, 1, 0x01030000},   // lane 1
        {0x00, 0xFFFF, 2, 0x01030000}, // lanes 0 and 1
        {0x02, 0x01, 1, 0x01020000},   // DONE's low bit
        {0x03, 0xFF, 1, 0x00030000},   // ERROR alone
        {0x02, 0xFF00, 2, 0x00030000}, // lanes 2 and 3, only ERROR's written as 1
        {0x00, 0x01030000, 4, 0},
    };
    for (const Case &c : cases) {
        GuestLog log;
        FieldBank bank{log};
        bank.mode().bits() |= 0x01030000;
        bank.write(c.offset, c.value, c.size);
        EXPECT_EQ(bank.read(0x00, 4) & 0x01030000, c.pending_after)
            << "offset " << c.offset << " value " << c.value << " size " << c.size;
    }
}

} // namespace
} // namespace vorn
