// A machine without arm-none-eabi-g++: the configure says so in one line and leaves out the
// image and what needs it, and the board's own tests build from the board's sources alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::run_in;
using testing::TestDirectory;

// A directory standing for the test's PATH: every program on it but the cross tools.
fs::path path_without_cross_tools(const fs::path &dir) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::set<std::string> linked;
    for (std::string entry; std::getline(path, entry, ':');) {
        std::error_code error;
        for (const auto &program : fs::directory_iterator(entry, error)) {
            const std::string name = program.path().filename().string();
            if (name.starts_with("arm-none-eabi-") || !linked.insert(name).second)
                continue;
            fs::create_symlink(program.path(), bin / name);
        }
    }
    return bin;
}

std::vector<std::string> lines_naming(const std::string &text, const std::string &word) {
    std::vector<std::string> found;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(word) != std::string::npos)
            found.push_back(line);
    return found;
}

TEST(NoCrossCompilerTest, TheConfigureSaysSoAndTheBoardsTestsNeedNothingOfTheImage) {
    const TestDirectory scratch("vorn-no-cross");
    const fs::path bin = path_without_cross_tools(scratch.path());
    ASSERT_FALSE(fs::exists(bin / "arm-none-eabi-g++"));
    const CommandResult configured = run_in(
        scratch.path(), "env PATH='" + bin.string() + "' cmake -S '" VORN_SOURCE_DIR
                        "' -B build -G Ninja -DVORN_UNICORN_PREFIX='" VORN_UNICORN_PREFIX "'");
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    const std::vector<std::string> said = lines_naming(configured.out + configured.err,
                                                       "arm-none-eabi-g++");
    ASSERT_EQ(said.size(), 1u) << configured.out << configured.err;
    EXPECT_TRUE(said[0].starts_with("-- No arm-none-eabi-g++ on the PATH: ")) << said[0];

    // What building the board's tests runs: the board's and the tests' own compiles and links,
    // none of the image's, its assets' or the command's.
    const CommandResult commands =
        run_in(scratch.path(), "ninja -C build -t commands vorn_board_tests");
    ASSERT_EQ(commands.status, 0) << commands.err;
    EXPECT_NE(commands.out.find(" -o vorn_board_tests "), std::string::npos) << commands.out;
    for (const char *image_part :
         {"arm-none-eabi", "/firmware/", "vorn.elf", "vorn-assets", "tools/vorn/"}) {
        const std::vector<std::string> found = lines_naming(commands.out, image_part);
        EXPECT_TRUE(found.empty()) << image_part << " in: " << found.front();
    }

    // And no target of the image is there to build.
    const CommandResult targets = run_in(scratch.path(), "ninja -C build -t targets all");
    ASSERT_EQ(targets.status, 0) << targets.err;
    std::set<std::string> names;
    std::stringstream listed(targets.out);
    for (std::string line; std::getline(listed, line);)
        names.insert(line.substr(0, line.find(':')));
    EXPECT_TRUE(names.count("vorn_board_tests"));
    for (const char *target : {"firmware", "assets", "vorn_firmware_tests", "vorn_system_tests",
                               "vorn_tools_tests", "vorn_soak_tests", "vorn_bench"})
        EXPECT_FALSE(names.count(target)) << target;
}

} // namespace
} // namespace vorn
