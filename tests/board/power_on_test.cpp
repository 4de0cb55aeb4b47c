// The board powered up as the chip is, from a raw flash image (--flash alone): the core's
// reset state, the blocks at their reset values, nothing loaded; exceptions and interrupts
// entered through the vectors at the bottom of the flash, in vectored mode at each source's
// own; the flash programmed through the CPU, its file updated, a read-only file kept apart,
// and the flash in a snapshot.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/state/state_stream.h"
#include "tests/support/files.h"

namespace vorn {
namespace {

using testing::TestDirectory;

constexpr uint32_t kPowerOnSelfLoop = 0xEAFFFFFE;    // b .
constexpr uint32_t kPowerOnBranchTo100 = 0xEA00003E; // b 0x100
constexpr uint32_t kPowerOnJumpToSdram = 0xE3A0F303; // mov pc, #0x0C000000
constexpr uint32_t kPowerOnSdram = 0x0C000000;
constexpr uint32_t kPowerOnIntc = 0x01E00000; // INTCON; INTPND +4, INTMOD +8, INTMSK +0xC

// A flash image: every vector (0x00..0xC0) a loop on itself, the reset vector a branch to
// 0x100, and `code` from there.
std::vector<uint8_t> power_on_image(const std::vector<uint32_t> &code, size_t size = 0x400) {
    std::vector<uint32_t> words(size / 4, kPowerOnSelfLoop);
    words[0] = kPowerOnBranchTo100;
    for (size_t i = 0; i < code.size(); ++i)
        words[0x100 / 4 + i] = code[i];
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), words.data(), size);
    return bytes;
}

std::filesystem::path power_on_write(const TestDirectory &dir, const std::vector<uint8_t> &bytes) {
    const std::filesystem::path path = dir.path() / "flash.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

BoardOptions power_on_options(const std::filesystem::path &flash) {
    BoardOptions options;
    options.flash = flash.string();
    options.capture_audio = false;
    return options;
}

uint16_t power_on_file_half(const std::filesystem::path &path, uint32_t offset) {
    const std::string bytes = testing::file_text(path);
    return uint16_t(uint8_t(bytes.at(offset)) | uint8_t(bytes.at(offset + 1)) << 8);
}

TEST(PowerOn, TheCoreStartsAtTheResetVectorInSvcModeWithInterruptsMaskedAndNothingLoaded) {
    TestDirectory dir("power-on");
    const auto path = power_on_write(dir, power_on_image({kPowerOnSelfLoop}));
    Board board(power_on_options(path));
    EXPECT_TRUE(board.power_on());
    EXPECT_EQ(board.cpu().pc(), 0u);
    EXPECT_EQ(board.cpu().cpsr() & 0xFF, 0xD3u); // SVC (0x13), I and F set, ARM state
    // The blocks at the chip's reset values (chip-facts 7.1): INTCON 0x7, INTMSK 0x07FFFFFF,
    // I_PSLV 0x1B1B1B1B.
    EXPECT_EQ(board.memory().read32(kPowerOnIntc), 0x7u);
    EXPECT_EQ(board.memory().read32(kPowerOnIntc + 0xC), 0x07FFFFFFu);
    EXPECT_EQ(board.memory().read32(kPowerOnIntc + 0x10), 0x1B1B1B1Bu);
    // No monitor: no handler table, no stacks, no image in SDRAM.
    for (uint32_t a = kPowerOnSdram; a < kPowerOnSdram + (8u << 20); a += 0x1000)
        ASSERT_EQ(board.memory().read32(a), 0u) << std::hex << a;
    board.run_for(0.001);
    EXPECT_FALSE(board.fault()) << board.fault()->message;
    EXPECT_EQ(board.cpu().pc(), 0x100u); // it ran the branch at 0 and waits in the loop
    // A shorter file reads erased past its end.
    EXPECT_EQ(board.memory().read32(0x400), 0xFFFFFFFFu);
    EXPECT_EQ(board.memory().read32((2u << 20) - 4), 0xFFFFFFFFu);
}

TEST(PowerOn, ExceptionsAndInterruptsEnterThroughTheVectorsAtZero) {
    // The controller set up from 0x100, then a wait at 0x118 (an IRQ there returns to 0x11C).
    const auto irq_setup = [](uint32_t intcon, uint32_t mask) {
        return std::vector<uint32_t>{0xE3A0061E,          // mov r0, #0x01E00000
                                     0xE3A01000 | intcon, // mov r1, #intcon
                                     0xE5801000,          // str r1, [r0]          INTCON
                                     0xE59F1008,          // ldr r1, [pc, #8]      the mask below
                                     0xE580100C,          // str r1, [r0, #0xC]    INTMSK
                                     0xE321F053,          // msr cpsr_c, #0x53     SVC, IRQ on
                                     kPowerOnSelfLoop,    // 0x118: b .
                                     mask};
    };
    struct Case {
        const char *what;
        std::vector<uint32_t> code;
        int source; // raised by the host, -1 for none
        uint32_t vector, mode, lr, spsr;
    };
    // Vectors from the ARM7TDMI (chip-facts 3) and the controller's table (chip-facts 7.2).
    const Case cases[] = {
        {"undefined instruction", {0xE7F000F0}, -1, 0x04, 0x1B, 0x104, 0xD3},
        {"SWI", {0xEF000000}, -1, 0x08, 0x13, 0x104, 0xD3},
        {"IRQ, not vectored (TIMER0)", irq_setup(0x5, 0x03FFDFFF), 13, 0x18, 0x12, 0x11C, 0x53},
        {"IRQ, vectored: TIMER0", irq_setup(0x1, 0x03FFDFFF), 13, 0x60, 0x12, 0x11C, 0x53},
        {"IRQ, vectored: EINT1", irq_setup(0x1, 0x02FFFFFF), 24, 0x24, 0x12, 0x11C, 0x53},
        {"IRQ, vectored: ADC", irq_setup(0x1, 0x03FFFFFE), 0, 0xC0, 0x12, 0x11C, 0x53},
        {"FIQ (UTXD0 in INTMOD)",
         {0xE3A0061E,       // mov r0, #0x01E00000
          0xE3A01006,       // mov r1, #6            INTCON: not vectored, IRQ off, FIQ on
          0xE5801000,       // str r1, [r0]
          0xE59F1010,       // ldr r1, [pc, #16]     INTMOD
          0xE5801008,       // str r1, [r0, #8]
          0xE59F100C,       // ldr r1, [pc, #12]     INTMSK
          0xE580100C,       // str r1, [r0, #0xC]
          0xE321F093,       // msr cpsr_c, #0x93     SVC, FIQ on
          kPowerOnSelfLoop, // 0x120: b .
          1u << 3, 0x03FFFFF7},
         3,
         0x1C,
         0x11,
         0x124,
         0x93},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestDirectory dir("power-on");
        Board board(power_on_options(power_on_write(dir, power_on_image(c.code))));
        board.run_for(0.001);
        if (c.source >= 0) {
            board.raise_interrupt(unsigned(c.source));
            board.run_for(0.001);
        }
        ASSERT_FALSE(board.fault()) << board.fault()->message;
        EXPECT_EQ(board.cpu().pc(), c.vector);
        EXPECT_EQ(board.cpu().cpsr() & 0x1F, c.mode);
        EXPECT_TRUE(board.cpu().cpsr() & 0x80); // IRQ masked on entry
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_LR), c.lr);
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_SPSR) & 0xFF, c.spsr);
    }
}

// From SDRAM: a word programmed at 0x840, polled on DQ6 until done and read back; the
// software ID read; read-array mode again; then on from the flash at 0x200.
const std::vector<uint32_t> kPowerOnProgramRoutine = {
    0xE3A00B02, // mov  r0, #0x800        an erased word's block
    0xE59F1064, // ldr  r1, =0xAAAA
    0xE59F2064, // ldr  r2, =0x5554
    0xE3A030AA, // mov  r3, #0xAA
    0xE1C130B0, // strh r3, [r1]
    0xE3A03055, // mov  r3, #0x55
    0xE1C230B0, // strh r3, [r2]
    0xE3A030A0, // mov  r3, #0xA0
    0xE1C130B0, // strh r3, [r1]
    0xE59F304C, // ldr  r3, =0x1234
    0xE1C034B0, // strh r3, [r0, #0x40]   the word program's data at 0x840
    0xE1D044B0, // poll: ldrh r4, [r0, #0x40]
    0xE1D054B0, //       ldrh r5, [r0, #0x40]
    0xE1540005, //       cmp  r4, r5
    0x1AFFFFFB, //       bne  poll        DQ6 toggles while the part programs
    0xE1D064B0, // ldrh r6, [r0, #0x40]
    0xE3A030AA, // mov  r3, #0xAA
    0xE1C130B0, // strh r3, [r1]
    0xE3A03055, // mov  r3, #0x55
    0xE1C230B0, // strh r3, [r2]
    0xE3A03090, // mov  r3, #0x90
    0xE1C130B0, // strh r3, [r1]          software ID
    0xE1D070B0, // ldrh r7, [r0]
    0xE1D080B2, // ldrh r8, [r0, #2]
    0xE3A030F0, // mov  r3, #0xF0
    0xE1C030B0, // strh r3, [r0]          read-array mode
    0xE1D094B0, // ldrh r9, [r0, #0x40]
    0xE3A0FC02, // mov  pc, #0x200
    0x0000AAAA, 0x00005554, 0x00001234,
};

void power_on_load_routine(Board &board) {
    board.memory().write(kPowerOnSdram, kPowerOnProgramRoutine.data(),
                         uint32_t(kPowerOnProgramRoutine.size() * 4));
}

TEST(PowerOn, TheCpuProgramsTheFlashFromSdramAndTheFileHoldsIt) {
    TestDirectory dir("power-on");
    const auto path = power_on_write(dir, power_on_image({kPowerOnJumpToSdram}));
    {
        Board board(power_on_options(path));
        power_on_load_routine(board);
        board.run_for(0.01);
        ASSERT_FALSE(board.fault()) << board.fault()->message;
        EXPECT_EQ(board.cpu().pc(), 0x200u); // back in the flash, run from its content
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_R6), 0x1234u);
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_R7), 0x00BFu); // SST
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_R8), 0x2782u); // SST39VF160
        EXPECT_EQ(board.cpu().reg(UC_ARM_REG_R9), 0x1234u);
        EXPECT_FALSE(board.memory().flash_as_device());
        // In the file as soon as the program completed, before the board goes.
        EXPECT_EQ(power_on_file_half(path, 0x840), 0x1234u);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 2u << 20); // extended to the part, erased
    EXPECT_EQ(power_on_file_half(path, 0x400), 0xFFFFu);
}

TEST(PowerOn, ARunOnAReadOnlyFileKeepsItsProgrammingInMemory) {
    TestDirectory dir("power-on");
    const std::vector<uint8_t> image = power_on_image({kPowerOnJumpToSdram});
    const auto path = power_on_write(dir, image);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    Board board(power_on_options(path));
    ASSERT_TRUE(board.flash_file()->read_only());
    power_on_load_routine(board);
    board.run_for(0.01);
    ASSERT_FALSE(board.fault()) << board.fault()->message;
    EXPECT_EQ(board.cpu().reg(UC_ARM_REG_R9), 0x1234u);
    EXPECT_EQ(board.memory().read16(0x840), 0x1234u);
    EXPECT_EQ(testing::file_text(path), std::string(image.begin(), image.end()));
}

TEST(PowerOn, ASnapshotKeepsTheFlashAndItsLoadPutsItBack) {
    TestDirectory dir("power-on");
    const auto path = power_on_write(dir, power_on_image({kPowerOnJumpToSdram}));
    Board board(power_on_options(path));
    StateWriter before;
    board.save_state(before); // the flash erased at 0x840
    power_on_load_routine(board);
    board.run_for(0.01);
    ASSERT_EQ(power_on_file_half(path, 0x840), 0x1234u);
    StateWriter programmed;
    board.save_state(programmed);

    StateReader back(before.data());
    board.load_state(back);
    EXPECT_EQ(board.memory().read16(0x840), 0xFFFFu);
    EXPECT_EQ(power_on_file_half(path, 0x840), 0xFFFFu);
    EXPECT_EQ(board.cpu().pc(), 0u);

    // Into a second board on another copy of the flash: its file takes the programmed word.
    TestDirectory other("power-on-other");
    const auto other_path = power_on_write(other, power_on_image({kPowerOnSelfLoop}));
    Board second(power_on_options(other_path));
    StateReader again(programmed.data());
    second.load_state(again);
    EXPECT_EQ(power_on_file_half(other_path, 0x840), 0x1234u);
    EXPECT_EQ(second.memory().read32(0x100), kPowerOnJumpToSdram);
    EXPECT_EQ(second.cpu().pc(), 0x200u);
    second.run_for(0.001);
    EXPECT_FALSE(second.fault());
    EXPECT_EQ(second.cpu().pc(), 0x200u);
}

TEST(PowerOn, AStopAskedForWorkBetweenRunsIsNoIdleModeAfterASnapshotsLoad) {
    // A count in r0 at 0x100; the flash's remap asked for (a stop before the next block),
    // saved before the CPU took it: loaded, the CPU counts on instead of waiting in idle mode.
    TestDirectory dir("power-on");
    const auto path = power_on_write(dir, power_on_image({0xE2800001,    // add r0, r0, #1
                                                          0xEAFFFFFD})); // b 0x100
    Board board(power_on_options(path));
    board.run_for(0.001);
    board.execution().request_between_runs();
    StateWriter saved;
    board.save_state(saved);
    Board second(power_on_options(path));
    StateReader in(saved.data());
    second.load_state(in);
    const uint32_t before = second.cpu().reg(UC_ARM_REG_R0);
    second.run_for(0.001);
    EXPECT_FALSE(second.idle());
    EXPECT_GT(second.cpu().reg(UC_ARM_REG_R0), before);
}

TEST(PowerOn, CodeRunFromTheFlashWhileItsPartAnswersIdIsReported) {
    // From the flash itself: the unlock cycles and the ID command, then the next fetch.
    TestDirectory dir("power-on");
    const auto path = power_on_write(
        dir, power_on_image({0xE59F101C, // ldr  r1, =0xAAAA
                             0xE59F201C, // ldr  r2, =0x5554
                             0xE3A030AA, // mov  r3, #0xAA
                             0xE1C130B0, // strh r3, [r1]
                             0xE3A03055, // mov  r3, #0x55
                             0xE1C230B0, // strh r3, [r2]
                             0xE3A03090, // mov  r3, #0x90
                             0xE1C130B0, // strh r3, [r1]    software ID: status from here on
                             kPowerOnSelfLoop, 0x0000AAAA, 0x00005554}));
    Board board(power_on_options(path));
    board.run_for(0.001);
    ASSERT_TRUE(board.fault());
    EXPECT_NE(board.fault()->message.find("code fetched from the flash at 0x00000120"),
              std::string::npos)
        << board.fault()->message;
    EXPECT_NE(board.fault()->message.find("not reading its array"), std::string::npos);
}

TEST(PowerOn, TheWatchdogsResetStartsAgainAtZeroWithTheChipReset) {
    // At 0x100: the watchdog on with its reset, then a wait in SYS mode with interrupts on;
    // the reset brings the core back to the reset vector in SVC mode, IRQ and FIQ masked.
    TestDirectory dir("power-on");
    const auto path = power_on_write(dir, power_on_image({
                                              0xE59F0014, // ldr r0, =0x01D30000  WTCON
                                              0xE3A01901, // mov r1, #0x4000
                                              0xE5801008, // str r1, [r0, #8]    WTCNT
                                              0xE3A01021, // mov r1, #0x21       on, reset on
                                              0xE5801000, // str r1, [r0]
                                              0xE321F01F, // msr cpsr_c, #0x1F   SYS
                                              kPowerOnSelfLoop,
                                              0x01D30000,
                                          }));
    Board board(power_on_options(path));
    uint32_t pc_at_reset = ~0u, cpsr_at_reset = 0;
    board.execution().chip_reset.listen([&](bool) {
        pc_at_reset = board.cpu().pc();
        cpsr_at_reset = board.cpu().cpsr();
    });
    board.run_for(0.01);
    ASSERT_EQ(board.cpu().cpsr() & 0x1F, 0x1Fu); // waiting, before the reset
    board.run_for(0.05);
    ASSERT_GE(board.resets(), 1u);
    EXPECT_EQ(pc_at_reset, 0u);
    EXPECT_EQ(cpsr_at_reset & 0xFF, 0xD3u);
    EXPECT_FALSE(board.fault());
}

} // namespace
} // namespace vorn
