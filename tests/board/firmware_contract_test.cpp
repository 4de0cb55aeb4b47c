// The firmware contract: what the host reads of Vorn's image by name, checked when the board
// loads it. Vorn's image holds it; copies with one symbol taken away, resized or turned into
// the other kind are named in one line; a program that is not Vorn's still runs and prints on
// UART0, while the features built on the contract refuse it.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/bring_up.h"
#include "board/firmware_contract.h"
#include "support/plain_image.h"
#include "tools/vorn/soak/soak_monitor.h"
#include "support/files.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

class FirmwareContractTest : public ::testing::Test {
  protected:
    // A copy of vorn.elf with `change` applied to the symbol table entry named `name` (its
    // name in the file, mangled or not) and to that name's bytes in the string table.
    fs::path patched_symbol(const std::string &name,
                            const std::function<void(Elf32_Sym &, char *)> &change) {
        std::string elf = file_text(VORN_ELF);
        Elf32_Ehdr eh;
        std::memcpy(&eh, elf.data(), sizeof eh);
        for (unsigned i = 0; i < eh.e_shnum; ++i) {
            Elf32_Shdr sh;
            std::memcpy(&sh, elf.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
            if (sh.sh_type != SHT_SYMTAB)
                continue;
            Elf32_Shdr strings;
            std::memcpy(&strings, elf.data() + eh.e_shoff + sh.sh_link * eh.e_shentsize,
                        sizeof strings);
            for (uint32_t at = sh.sh_offset; at < sh.sh_offset + sh.sh_size;
                 at += sizeof(Elf32_Sym)) {
                Elf32_Sym sym;
                std::memcpy(&sym, elf.data() + at, sizeof sym);
                char *text = elf.data() + strings.sh_offset + sym.st_name;
                if (name != text)
                    continue;
                change(sym, text);
                std::memcpy(elf.data() + at, &sym, sizeof sym);
                const fs::path out = dir / "patched.elf";
                std::ofstream(out, std::ios::binary) << elf;
                return out;
            }
        }
        throw std::runtime_error("no symbol " + name + " in " VORN_ELF);
    }

    // Runs `vorn ARGS` in the test's directory, without a display; stdout and stderr kept.
    int vorn(const std::string &args) {
        const testing::CommandResult r = testing::run_in(dir, "'" VORN_CLI "' " + args);
        out = r.out;
        err = r.err;
        return r.status;
    }

    const testing::TestDirectory scratch{"vorn-contract"};
    const fs::path &dir = scratch.path();
    std::string out, err;
};

// Every symbol of the contract is in Vorn's image as the kind and size the host reads, and
// the addresses are the symbols' values.
TEST_F(FirmwareContractTest, VornsImageHoldsItWithTheSymbolsAddresses) {
    const ElfImage image = ElfImage::load(VORN_ELF);
    const contract::Check check(image);
    ASSERT_TRUE(check.holds()) << check.problem();
    const contract::Addresses &vorn = check.require("this test");
    for (const contract::Symbol &s : contract::symbols()) {
        const ElfSymbol *found = image.find(s.name);
        ASSERT_NE(found, nullptr) << s.name;
        EXPECT_EQ(vorn.*s.address, found->value) << s.name;
        EXPECT_EQ(found->function, s.kind == contract::SymbolKind::Function) << s.name;
        if (s.kind == contract::SymbolKind::Object) {
            EXPECT_EQ(found->size, s.size) << s.name;
        }
    }
    EXPECT_EQ(vorn.track(3), vorn.tracks + 3 * contract::kTrackRecordSize);
    // The table's size follows from the record: 16 records of 48 bytes.
    EXPECT_EQ(image.find("tracks")->size, 16u * 48u);
}

// One changed symbol, one line naming the file, the symbol and what is wrong with it.
TEST_F(FirmwareContractTest, AMissingResizedOrOtherKindOfSymbolIsOneClearError) {
    struct Case {
        const char *symbol; // as in the file
        std::function<void(Elf32_Sym &, char *)> change;
        std::string expected; // after the file's name
    };
    const auto rename = [](Elf32_Sym &, char *text) { text[std::strlen(text) - 1] = 'Q'; };
    const auto size = [](uint32_t bytes) {
        return [bytes](Elf32_Sym &s, char *) { s.st_size = bytes; };
    };
    const auto type = [](unsigned kind) {
        return [kind](Elf32_Sym &s, char *) {
            s.st_info = ELF32_ST_INFO(ELF32_ST_BIND(s.st_info), kind);
        };
    };
    const Case cases[] = {
        {"tracks", rename, "has no `tracks`"},
        {"_ZL5ticks", rename, "has no `ticks`"},
        {"fatalerror", rename, "has no `fatalerror`"},
        {"_ZL5ticks", size(4), "has `ticks` of 4 bytes, where the host reads 2"},
        {"tracks", size(16 * 44), "has `tracks` of 704 bytes, where the host reads 768"},
        {"font", size(2048), "has `font` of 2048 bytes, where the host reads 4096"},
        {"flag", type(STT_FUNC), "has `flag` as code, not as data"},
        {"isr_timer0", type(STT_OBJECT), "has `isr_timer0` as data, not as code"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        const fs::path path = patched_symbol(c.symbol, c.change);
        const ElfImage image = ElfImage::load(path);
        const contract::Check check(image);
        EXPECT_FALSE(check.holds());
        EXPECT_EQ(check.problem(), path.string() + " " + c.expected);
        EXPECT_EQ(contract::problem_with(image), check.problem());
        try {
            check.require("the soak");
            ADD_FAILURE() << "require() let the image through";
        } catch (const contract::ContractError &e) {
            EXPECT_EQ(std::string(e.what()), "the soak needs Vorn's firmware: " + check.problem());
        }
        // The board runs it all the same; only what needs the contract stays off.
        Board board({path.string(), false, false, false});
        EXPECT_FALSE(board.firmware().holds());
        EXPECT_THROW(bring_up::boot(board), contract::ContractError);
    }
}

// A program of the user's own: the board starts it at `main` and it says hello on UART0. The
// bring-up and the soak need Vorn's firmware, and say so.
TEST_F(FirmwareContractTest, AnotherProgramRunsWhileTheContractsFeaturesRefuseIt) {
    const fs::path plain = write_plain_image(dir / "plain.elf");
    Board board({plain.string(), false, false, false});
    EXPECT_TRUE(board.run_until([&] { return board.console().contains(kPlainGreeting); }, 0.5));
    EXPECT_EQ(board.console().text(), kPlainGreeting);
    EXPECT_FALSE(board.fault()) << board.fault()->message;

    ASSERT_FALSE(board.firmware().holds());
    const std::string why = plain.string() + " has no `tracks`";
    EXPECT_EQ(board.firmware().problem(), why);
    EXPECT_EQ(board.firmware().addresses(), nullptr);
    const auto refusal = [&](const std::function<void()> &feature) -> std::string {
        try {
            feature();
        } catch (const contract::ContractError &e) {
            return e.what();
        }
        return "accepted";
    };
    EXPECT_EQ(refusal([&] {
                  FrontFace face(board);
                  soak::SoakMonitor monitor(face);
              }),
              "the soak needs Vorn's firmware: " + why);
    EXPECT_EQ(refusal([&] { bring_up::boot(board); }),
              "the bring-up needs Vorn's firmware: " + why);
    EXPECT_EQ(refusal([&] { bring_up::prepare_tick(board); }),
              "the bring-up needs Vorn's firmware: " + why);
    EXPECT_TRUE(board.log().contains("the firmware's fatal errors are not watched: " + why))
        << "the board says the fatal-error watch is off";
}

// Through the vorn command: the run prints the program's text; the soak refuses in one line.
TEST_F(FirmwareContractTest, TheCommandRunsAnotherProgramAndItsSoakRefusesInOneLine) {
    write_plain_image(dir / "plain.elf");
    EXPECT_EQ(vorn("run --headless --no-demo --seconds 0.1 --image plain.elf"), 0) << err;
    EXPECT_NE(out.find(kPlainGreeting), std::string::npos) << out;

    EXPECT_EQ(vorn("soak --seconds 5 --image plain.elf"), 1);
    EXPECT_EQ(err, "vorn: error: the soak needs Vorn's firmware: plain.elf has no `tracks`\n");
    EXPECT_EQ(out, "");
}

} // namespace
} // namespace vorn::testing
