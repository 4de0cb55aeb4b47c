// The files the vorn command reads, each refused in one line with status 1, naming the file
// and why, when it is no regular file (a device, a FIFO, a directory) or larger than its
// format can hold: nothing blocks on a FIFO and nothing reads a device into memory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "board/assets/screen_picture.h"
#include "board/audio/wav_source.h"
#include "board/core/elf_image.h"
#include "board/state/snapshot.h"
#include "support/files.h"
#include "tools/vorn/report.h"
#include "tools/vorn/scenario/scenario.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// The bad files, made in the test's directory: each is refused for its own reason.
enum class BadFile { Device, Fifo, Directory, Oversized };

struct FileOption {
    const char *name;
    // The command, FILE standing for the file's path (or the directory of it).
    std::string command;
    FileLimit limit;
    // The file goes in a directory given to the command, under this name ("": the file itself).
    const char *inside = "";
};

class UserFilesCliTest : public ::testing::Test {
  protected:
    // The bad file of that kind at `path`; the words the refusal must say.
    std::string make(BadFile kind, const fs::path &path, const FileLimit &limit) {
        switch (kind) {
        case BadFile::Device:
            fs::create_symlink("/dev/zero", path);
            return "a character device, not a regular file";
        case BadFile::Fifo:
            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
            return "a FIFO, not a regular file";
        case BadFile::Directory:
            fs::create_directory(path);
            return "directory";
        case BadFile::Oversized:
            // Sparse: one byte past the limit costs no disk.
            std::ofstream(path, std::ios::binary).put('x');
            fs::resize_file(path, limit.bytes + 1);
            return std::to_string(limit.bytes + 1) + " bytes, more than " + limit.kind;
        }
        return "";
    }

    testing::TestDirectory dir{"vorn-user-files"};
};

std::string with_file(std::string command, const std::string &file) {
    const size_t at = command.find("FILE");
    return command.replace(at, 4, file);
}

TEST_F(UserFilesCliTest, FilesThatAreNoRegularFileOrTooLargeAreRefusedInOneLine) {
    const std::string run = "run --headless -q --no-demo --seconds 0.1 --out o ";
    const FileOption options[] = {
        {"image", run + "--image FILE", kImageFile},
        {"snapshot", run + "--load-state FILE", kSnapshotFile},
        {"screen", run + "--screen inicio=FILE", assets::kScreenFile},
        {"sample", run + "--sample 0=FILE", kSoundFile},
        {"input", run + "--input FILE", kSoundFile},
        {"EEPROM", run + "--eeprom FILE", FileLimit{"the EEPROM", 1024}},
        {"scenario", "run --headless -q --seconds 0.1 --scenario FILE", kScenarioFile},
        {"checked scenario", "scenario check FILE", kScenarioFile},
        {"soak image", "soak --seconds 1 --image FILE", kImageFile},
        {"scenario input", "scenario check FILE/s.toml", kSoundFile, "in.wav"},
        {"report figures", "report --dir FILE", kFiguresFile, "fuzz.txt"},
    };
    const BadFile kinds[] = {BadFile::Device, BadFile::Fifo, BadFile::Directory,
                             BadFile::Oversized};
    int n = 0;
    for (const FileOption &option : options)
        for (const BadFile kind : kinds) {
            const fs::path place = dir.path() / ("case" + std::to_string(n++));
            fs::path file = place;
            if (*option.inside) {
                fs::create_directory(place);
                file = place / option.inside;
                std::ofstream(place / "s.toml")
                    << "name = \"reads a file\"\n[[step]]\nwait = 0.1\ninput = \"file\"\n"
                       "file = \"in.wav\"\n";
            }
            const std::string says = make(kind, file, option.limit);
            // Bounded, so that a FIFO waited on fails the test instead of holding it up.
            const testing::CommandResult r = testing::run_in(
                dir.path(), "timeout 60 '" VORN_CLI "' " + with_file(option.command, place));
            const std::string what = std::string(option.name) + ", " + file.string();
            EXPECT_EQ(r.status, 1) << what << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
            // By its path, or as the scenario or the directory names it.
            const std::string named = *option.inside ? option.inside : file.string();
            EXPECT_NE(r.err.find(named), std::string::npos) << what << ": " << r.err;
            EXPECT_NE(r.err.find(says), std::string::npos) << what << ": " << r.err;
        }
}

// The EEPROM's file is the user's to keep: one they may not write is used, said in one line,
// and left as it was; a missing one is not made by a run that writes nothing to the part.
TEST_F(UserFilesCliTest, AnEepromFileTheUserMayNotWriteIsUsedReadOnlyAndSaidInOneLine) {
    const fs::path eeprom = dir.path() / "eeprom.bin";
    std::ofstream(eeprom, std::ios::binary) << std::string(16, 'e');
    const testing::ReadOnlyFile read_only(eeprom);
    if (!read_only.made())
        GTEST_SKIP() << "no way here to make a file this user cannot write";
    const std::string run = "timeout 60 '" VORN_CLI "' run --headless -q --no-demo --seconds 0.1 "
                            "--out o --eeprom ";
    testing::CommandResult r = testing::run_in(dir.path(), run + "eeprom.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vorn: eeprom.bin is read-only: the EEPROM's writes last this run only\n");
    EXPECT_EQ(testing::file_text(eeprom), std::string(16, 'e'));

    r = testing::run_in(dir.path(), run + "missing.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dir.path() / "missing.bin"));
}

} // namespace
} // namespace vorn
