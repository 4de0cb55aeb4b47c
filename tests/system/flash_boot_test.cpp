// Vorn burned into the boot flash: `vorn run --flash vorn-flash.bin` powers the board up as
// the chip does, our start-up sets it up and enters `main`, and the demo plays as the
// monitor-loaded image plays it: the same screens, the same sound. The start-up's copy from
// the flash at the reset clock moves the banner, and every step that waits for it, by about
// 0.16 s; the sound then starts up to one codec frame later than the monitor's run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/files.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

constexpr size_t kFlashBootWavHeader = 44;
constexpr size_t kFlashBootFrame = 4;

// The built-in demo: its steps wait for the banner's lines, so a start-up that takes longer
// moves them all; its screenshots (out/1-start.png ... 5-groove.png) are steps too.
CommandResult flash_boot_demo(const fs::path &dir, const std::string &board) {
    return run_in(dir, std::string(VORN_CLI) + " run --headless --quiet " + board + " --out out");
}

constexpr const char *kFlashBootShots[] = {"out/1-start.png", "out/2-instructions.png",
                                           "out/3-playing.png", "out/4-editor.png",
                                           "out/5-groove.png"};

TEST(FlashBoot, TheDemoFromTheFlashShowsAndSoundsAsTheMonitorLoadedImage) {
    TestDirectory dir("flash-boot");
    const fs::path flash = dir.path() / "vorn-flash.bin";
    fs::copy_file(fs::path(VORN_ELF).parent_path() / "vorn-flash.bin", flash);
    const fs::path from_flash = dir.path() / "flash", from_monitor = dir.path() / "monitor";
    fs::create_directories(from_flash);
    fs::create_directories(from_monitor);
    const CommandResult f = flash_boot_demo(from_flash, "--flash " + flash.string());
    ASSERT_EQ(f.status, 0) << f.err;
    const CommandResult m = flash_boot_demo(from_monitor, "--image " + std::string(VORN_ELF));
    ASSERT_EQ(m.status, 0) << m.err;
    for (const char *shot : kFlashBootShots) {
        ASSERT_FALSE(file_text(from_monitor / shot).empty()) << shot;
        EXPECT_TRUE(file_text(from_flash / shot) == file_text(from_monitor / shot)) << shot;
    }

    const std::string wf = file_text(from_flash / "out/vorn.wav");
    const std::string wm = file_text(from_monitor / "out/vorn.wav");
    ASSERT_EQ(wf.size(), wm.size());
    const auto first_sound = [](const std::string &wav) {
        for (size_t at = kFlashBootWavHeader; at < wav.size(); ++at)
            if (wav[at] != 0)
                return (at - kFlashBootWavHeader) / kFlashBootFrame;
        return size_t(0);
    };
    const size_t sf = first_sound(wf), sm = first_sound(wm);
    ASSERT_GT(sm, 0u) << "the monitor's run is silent";
    ASSERT_GE(sf, sm);
    ASSERT_LE(sf - sm, 1u) << "the flash's start-up moved the sound by more than a frame";
    // From there on the same frames, a second of them.
    const size_t length = 15625 * kFlashBootFrame;
    ASSERT_GE(wm.size(), kFlashBootWavHeader + sm * kFlashBootFrame + length);
    EXPECT_TRUE(wf.substr(kFlashBootWavHeader + sf * kFlashBootFrame, length) ==
                wm.substr(kFlashBootWavHeader + sm * kFlashBootFrame, length));
    // The run programmed nothing: the file is the image, erased past its end.
    const std::string built = file_text(fs::path(VORN_ELF).parent_path() / "vorn-flash.bin");
    const std::string now = file_text(flash);
    ASSERT_EQ(now.size(), size_t(2) << 20);
    EXPECT_TRUE(now.substr(0, built.size()) == built);
    EXPECT_TRUE(std::all_of(now.begin() + long(built.size()), now.end(),
                            [](char c) { return uint8_t(c) == 0xFF; }));
}

TEST(FlashBoot, TheFlashWithAnImageRunsTheMonitorAsWithoutIt) {
    TestDirectory dir("flash-boot");
    const fs::path flash = dir.path() / "vorn-flash.bin";
    fs::copy_file(fs::path(VORN_ELF).parent_path() / "vorn-flash.bin", flash);
    fs::create_directories(dir.path() / "with");
    fs::create_directories(dir.path() / "without");
    const std::string image = " --image " + std::string(VORN_ELF);
    const CommandResult with =
        flash_boot_demo(dir.path() / "with", image + " --flash " + flash.string());
    ASSERT_EQ(with.status, 0) << with.err;
    const CommandResult without = flash_boot_demo(dir.path() / "without", image);
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_TRUE(file_text(dir.path() / "with/out/vorn.wav") ==
                file_text(dir.path() / "without/out/vorn.wav"));
    for (const char *shot : kFlashBootShots)
        EXPECT_TRUE(file_text(dir.path() / "with" / shot) ==
                    file_text(dir.path() / "without" / shot))
            << shot;
}

} // namespace
} // namespace vorn::testing
