// The power-on test image (tests/images/power_on) booted from the board's flash with `vorn run
// --flash`, as a real S3CEV40 boots a third-party start-up: from the reset vector at 0, with
// nothing loaded. Its answers on UART0 to commands typed there are checked against the parts'
// data sheet facts (the SST39VF160's IDs, CFI table, erase and program; the serial EEPROM;
// the RTC), and so is what the flash and EEPROM files hold afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/checked_board.h"
#include "support/files.h"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kPowerOnBanner[] = "S3CEV40 power-on test image: running from SDRAM, cache on";
constexpr uint32_t kFlashBytes = 2u << 20, kSectorBytes = 4096;

// A command typed at the image's prompt and the line it must answer with (an ECMAScript
// regex, whole line); `prefix` starts that line whatever the values in it, for the scenario
// to wait on.
struct PowerOnCommand {
    std::string typed, prefix, answer;
};

// What a run printed: its status and streams, and each command's answer line ("" if none).
struct PowerOnRun {
    CommandResult result;
    std::vector<std::string> lines; // UART0's and vorn's lines on stdout, CR dropped
    std::vector<std::string> answers;
};

// A TOML basic string: quotes, backslashes and carriage returns escaped.
std::string power_on_toml_string(const std::string &text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c == '\r' ? std::string("\\r") : std::string(1, c);
    }
    return quoted + "\"";
}

// A scenario typing each command once the previous answer (the banner, for the first) has
// come, and stopping after the last answer. A reset's answer is followed by the banner again.
std::string power_on_scenario(const std::vector<PowerOnCommand> &commands) {
    std::string toml = "name = \"power-on image commands\"\n";
    std::string waited = kPowerOnBanner;
    for (const PowerOnCommand &c : commands) {
        toml += "\n[[step]]\nafter = " + power_on_toml_string(waited) +
                "\ntype = " + power_on_toml_string(c.typed + "\r") + "\n";
        waited = c.prefix;
        if (c.typed == "reset") {
            toml += "\n[[step]]\nafter = " + power_on_toml_string(waited) + "\n";
            waited = kPowerOnBanner;
        }
    }
    return toml + "\n[[step]]\nafter = " + power_on_toml_string(waited) + "\nstop = true\n";
}

std::vector<std::string> power_on_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Boots `flash` with vorn run --flash, types the commands, and finds each answer: the line
// after the prompt's echo of the command. An unaligned access is a fault, as the ARM7TDMI
// does not make it as the engine does.
PowerOnRun power_on_run(const fs::path &dir, const fs::path &flash,
                        const std::vector<PowerOnCommand> &commands,
                        const std::string &options = "") {
    std::ofstream(dir / "commands.toml") << power_on_scenario(commands);
    PowerOnRun run;
    run.result = run_in(dir, std::string(VORN_CLI) + " run --headless --unaligned " +
                                 kTestUnaligned + " --flash '" + flash.string() + "' " + options +
                                 " --scenario commands.toml --out out");
    run.lines = power_on_lines(run.result.out);
    size_t at = 0;
    for (const PowerOnCommand &c : commands) {
        std::string answer;
        for (; at < run.lines.size(); ++at)
            if (run.lines[at] == "> " + c.typed) {
                if (at + 1 < run.lines.size())
                    answer = run.lines[++at];
                break;
            }
        run.answers.push_back(answer);
    }
    return run;
}

void power_on_expect_answers(const PowerOnRun &run, const std::vector<PowerOnCommand> &commands) {
    ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    for (size_t i = 0; i < commands.size(); ++i)
        EXPECT_TRUE(std::regex_match(run.answers[i], std::regex(commands[i].answer)))
            << "`" << commands[i].typed << "` answered \"" << run.answers[i] << "\", expected /"
            << commands[i].answer << "/";
}

unsigned power_on_banners(const PowerOnRun &run) {
    unsigned banners = 0;
    for (const std::string &line : run.lines)
        banners += line == kPowerOnBanner;
    return banners;
}

// A word of the sectors the tests erase and program around, never 0xFFFF there.
uint16_t power_on_pattern(uint32_t offset) {
    return uint16_t((offset >> 1) ^ 0xA55A);
}

std::string power_on_hex16(uint16_t word) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", word);
    return text;
}

// The flash as the tests start it: the image at 0, erased after it, and three sectors of the
// pattern from 0x0FF000; the file ends after them (the part's last 0xFE000 bytes read as
// erased).
constexpr uint32_t kPatternStart = 0x0FF000, kPatternEnd = 0x102000;

std::string power_on_flash_content() {
    std::string content = file_text(VORN_POWER_ON_BIN);
    EXPECT_GT(content.size(), 0u) << VORN_POWER_ON_BIN;
    content.resize(kPatternStart, '\xFF');
    for (uint32_t offset = kPatternStart; offset < kPatternEnd; offset += 2) {
        const uint16_t word = power_on_pattern(offset);
        content += char(word & 0xFF);
        content += char(word >> 8);
    }
    return content;
}

fs::path power_on_write(const fs::path &path, const std::string &content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// A flash file's content as the part holds it: erased past the file's end.
std::string power_on_as_flash(std::string content) {
    content.resize(kFlashBytes, '\xFF');
    return content;
}

void power_on_set_word(std::string &flash, uint32_t offset, uint16_t word) {
    flash[offset] = char(word & 0xFF);
    flash[offset + 1] = char(word >> 8);
}

// Where two files' contents first differ, for a failure message ("" when they do not).
std::string power_on_difference(const std::string &got, const std::string &expected) {
    if (got == expected)
        return "";
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    char text[96];
    std::snprintf(text, sizeof text, "%zu bytes against %zu, first different at 0x%06zX",
                  got.size(), expected.size(), at);
    return text;
}

TEST(PowerOnImage, ProbesErasesAndProgramsTheFlashAsTheSst39vf160DoesAndTheFileKeepsIt) {
    const TestDirectory scratch("vorn-power-on-flash");
    const std::string initial = power_on_flash_content();
    const fs::path flash = power_on_write(scratch.path() / "flash.bin", initial);
    const std::string erased = "0xFFFF";
    // Sector erase takes the sector's address bits only (A19..A11 of the part): an address
    // inside the sector at 0x100000 erases all of it and nothing else.
    const std::vector<PowerOnCommand> commands = {
        {"id", "id maker", "id maker 0x00BF device 0x2782"},
        {"cfi", "cfi ", R"(cfi QRY size 2\^21 regions (1 512x4096|2 512x4096 32x65536))"},
        {"read 0x100000", "read 0x00100000 ",
         "read 0x00100000 " + power_on_hex16(power_on_pattern(0x100000))},
        {"read 0x1FFFFE", "read 0x001FFFFE ", "read 0x001FFFFE " + erased},
        {"erase 0x100800", "erase 0x00100800 ", "erase 0x00100800 done"},
        {"read 0x100000", "read 0x00100000 ", "read 0x00100000 " + erased},
        {"read 0x100FFE", "read 0x00100FFE ", "read 0x00100FFE " + erased},
        {"read 0x0FFFFE", "read 0x000FFFFE ",
         "read 0x000FFFFE " + power_on_hex16(power_on_pattern(0x0FFFFE))},
        {"read 0x101000", "read 0x00101000 ",
         "read 0x00101000 " + power_on_hex16(power_on_pattern(0x101000))},
        {"prog 0x100010 0xA5C3", "prog 0x00100010 0xA5C3 ", "prog 0x00100010 0xA5C3 read 0xA5C3"},
        // A program only clears bits: 0xA5C3 then 0x0FF0 leaves 0xA5C3 & 0x0FF0.
        {"prog 0x100010 0x0FF0", "prog 0x00100010 0x0FF0 ", "prog 0x00100010 0x0FF0 read 0x05C0"},
        {"prog 0x1F0000 0x1234", "prog 0x001F0000 0x1234 ", "prog 0x001F0000 0x1234 read 0x1234"},
        // The ID and CFI modes were left: the array reads again after them.
        {"id", "id maker", "id maker 0x00BF device 0x2782"},
        {"read 0x100010", "read 0x00100010 ", "read 0x00100010 0x05C0"},
    };
    const PowerOnRun run = power_on_run(scratch.path(), flash, commands);
    power_on_expect_answers(run, commands);
    EXPECT_EQ(power_on_banners(run), 1u);

    // The file holds what the part was left holding, and no more than the part.
    const std::string after = file_text(flash);
    EXPECT_LE(after.size(), kFlashBytes);
    std::string expected = power_on_as_flash(initial);
    for (uint32_t offset = 0x100000; offset < 0x100000 + kSectorBytes; offset += 2)
        power_on_set_word(expected, offset, 0xFFFF);
    power_on_set_word(expected, 0x100010, 0x05C0);
    power_on_set_word(expected, 0x1F0000, 0x1234);
    EXPECT_EQ(power_on_difference(power_on_as_flash(after), expected), "");
}

TEST(PowerOnImage, BootsAgainAfterTheWatchdogResetWithTheFlashAsProgrammed) {
    const TestDirectory scratch("vorn-power-on-reset");
    const std::string initial = power_on_flash_content();
    const fs::path flash = power_on_write(scratch.path() / "flash.bin", initial);
    const std::vector<PowerOnCommand> commands = {
        {"prog 0x101000 0x0000", "prog 0x00101000 0x0000 ", "prog 0x00101000 0x0000 read 0x0000"},
        {"reset", "reset by the watchdog", "reset by the watchdog"},
        {"read 0x101000", "read 0x00101000 ", "read 0x00101000 0x0000"},
        {"read 0x101002", "read 0x00101002 ",
         "read 0x00101002 " + power_on_hex16(power_on_pattern(0x101002))},
    };
    const PowerOnRun run = power_on_run(scratch.path(), flash, commands);
    power_on_expect_answers(run, commands);
    // Once from power-on and once from the watchdog's reset, each time from the flash.
    EXPECT_EQ(power_on_banners(run), 2u) << run.result.out;
    std::string expected = power_on_as_flash(initial);
    power_on_set_word(expected, 0x101000, 0x0000);
    EXPECT_EQ(power_on_difference(power_on_as_flash(file_text(flash)), expected), "");
}

TEST(PowerOnImage, LeavesTheMemoryControllerAndTheCacheAsItsStartUpSetThem) {
    const TestDirectory scratch("vorn-power-on-registers");
    const fs::path flash = power_on_write(scratch.path() / "flash.bin", power_on_flash_content());
    // What the start-up wrote (tests/images/power_on/start.S), each register keeping it;
    // BWSCON's DW0 reads 01 whatever is written, the 16-bit boot of the OM pins.
    struct Register {
        const char *name;
        uint32_t address;
        const char *value; // a regex
    };
    const Register registers[] = {
        {"BWSCON", 0x01C80000, "0x11110102"},
        {"BANKCON0", 0x01C80004, "0x00000700"},
        {"BANKCON1", 0x01C80008, "0x00000700"},
        {"BANKCON2", 0x01C8000C, "0x00000700"},
        {"BANKCON3", 0x01C80010, "0x00000700"},
        {"BANKCON4", 0x01C80014, "0x00000700"},
        {"BANKCON5", 0x01C80018, "0x00000700"},
        {"BANKCON6", 0x01C8001C, "0x00018000"},
        {"BANKCON7", 0x01C80020, "0x00018000"},
        {"REFRESH", 0x01C80024, "0x00AC041B"},
        {"BANKSIZE", 0x01C80028, "0x00000016"},
        {"MRSRB6", 0x01C8002C, "0x00000020"},
        {"MRSRB7", 0x01C80030, "0x00000020"},
        {"SYSCFG", 0x01C00000, "0x000000[0-3][67EF]"}, // CM = 11: the 8 KB cache
        {"NCACHBE0", 0x01C00004, "0xC0000000"},
        {"NCACHBE1", 0x01C00008, "0x00000000"},
    };
    std::vector<PowerOnCommand> commands;
    for (const Register &r : registers) {
        char typed[32];
        std::snprintf(typed, sizeof typed, "md 0x%08X", r.address);
        commands.push_back({typed, std::string(typed) + " ", std::string(typed) + " " + r.value});
    }
    const PowerOnRun run = power_on_run(scratch.path(), flash, commands);
    power_on_expect_answers(run, commands);
}

TEST(PowerOnImage, WritesAndReadsTheSerialEepromOverIic) {
    const TestDirectory scratch("vorn-power-on-eeprom");
    const fs::path flash = power_on_write(scratch.path() / "flash.bin", power_on_flash_content());
    std::string content(1024, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + 3);
    const fs::path eeprom = power_on_write(scratch.path() / "eeprom.bin", content);
    auto byte = [](unsigned value) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
        return std::string(text);
    };
    // Offsets above 0xFF go out in the device byte's page bits.
    const std::vector<PowerOnCommand> commands = {
        {"eeprom-read 0x2F0", "eeprom 0x2F0 ", "eeprom 0x2F0 = " + byte(0x2F0 * 7 + 3)},
        {"eeprom-write 0x123 0x5A", "eeprom 0x123 ", "eeprom 0x123 <- 0x5A done"},
        {"eeprom-read 0x123", "eeprom 0x123 ", "eeprom 0x123 = 0x5A"},
        {"eeprom-read 0x124", "eeprom 0x124 ", "eeprom 0x124 = " + byte(0x124 * 7 + 3)},
        {"eeprom-write 0x3FF 0x00", "eeprom 0x3FF ", "eeprom 0x3FF <- 0x00 done"},
        {"eeprom-read 0x3FF", "eeprom 0x3FF ", "eeprom 0x3FF = 0x00"},
    };
    const PowerOnRun run =
        power_on_run(scratch.path(), flash, commands, "--eeprom '" + eeprom.string() + "'");
    power_on_expect_answers(run, commands);

    content[0x123] = 0x5A;
    content[0x3FF] = 0x00;
    EXPECT_EQ(power_on_difference(file_text(eeprom), content), "");
}

TEST(PowerOnImage, ReadsTheRtcAtTheHostsDateAndTimeOfPowerOn) {
    const TestDirectory scratch("vorn-power-on-rtc");
    const fs::path flash = power_on_write(scratch.path() / "flash.bin", power_on_flash_content());
    // Read in the first emulated second: the board's time since power-on adds nothing yet.
    const std::vector<PowerOnCommand> commands = {
        {"rtc", "rtc ", R"(rtc 20\d\d-\d\d-\d\d \d\d:\d\d:\d\d weekday [1-7])"},
    };
    const std::time_t before = std::time(nullptr);
    const PowerOnRun run = power_on_run(scratch.path(), flash, commands);
    const std::time_t after = std::time(nullptr);
    power_on_expect_answers(run, commands);

    std::tm read{};
    int weekday = 0;
    ASSERT_EQ(std::sscanf(run.answers[0].c_str(), "rtc %d-%d-%d %d:%d:%d weekday %d", &read.tm_year,
                          &read.tm_mon, &read.tm_mday, &read.tm_hour, &read.tm_min, &read.tm_sec,
                          &weekday),
              7)
        << run.answers[0];
    read.tm_year -= 1900;
    read.tm_mon -= 1;
    read.tm_isdst = -1;
    const std::time_t at = std::mktime(&read);
    // The host's local time when the board powered up, whatever the second's phase then.
    EXPECT_GE(at, before) << run.answers[0];
    EXPECT_LE(at, after + 1) << run.answers[0];
    // BCDDATE counts the days of the week from Sunday as 1 (as the sibling chips document it).
    EXPECT_EQ(weekday, read.tm_wday + 1) << run.answers[0];
}

// The answer line starting with `start` that came after line `from` of the console, or "".
std::string power_on_console_line(Board &board, size_t from, const std::string &start) {
    const std::vector<ConsoleLine> &lines = board.console().lines();
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].text.rfind(start, 0) == 0)
            return lines[i].text;
    return "";
}

// The `rtc` command's answer, typed now.
std::string power_on_read_rtc(Board &board) {
    const size_t from = board.console().lines().size();
    board.console().type("rtc\r");
    board.run_until([&] { return !power_on_console_line(board, from, "rtc ").empty(); }, 1.0);
    return power_on_console_line(board, from, "rtc ");
}

TEST(PowerOnImage, ReadsTheRtcFromTheBoardsPowerOnTimeAcrossALeapDaysMidnight) {
    const TestDirectory scratch("vorn-power-on-rtc-option");
    const fs::path flash = power_on_write(scratch.path() / "flash.bin", power_on_flash_content());
    BoardOptions options;
    options.flash = flash.string();
    options.alignment = kTestAlignment;
    options.rtc_power_on = 1835481599; // 2028-02-29 23:59:59 UTC, a Tuesday
    Board board(options);
    ASSERT_TRUE(board.run_until([&] { return board.console().contains(kPowerOnBanner); }, 1.0))
        << board.console().text();
    // Within the first second; then a second later, the day, the month and the weekday carried
    // over the 29th of a leap year's February (the image reads again after a seconds of 0).
    EXPECT_EQ(power_on_read_rtc(board), "rtc 2028-02-29 23:59:59 weekday 3");
    board.run_for(1.0);
    EXPECT_EQ(power_on_read_rtc(board), "rtc 2028-03-01 00:00:00 weekday 4");
}

TEST(PowerOnImage, RefusesMalformedCommandsWithOneLine) {
    const TestDirectory scratch("vorn-power-on-errors");
    const std::string initial = power_on_flash_content();
    const fs::path flash = power_on_write(scratch.path() / "flash.bin", initial);
    const std::string usage_erase = R"(error: usage: erase ADDR \(an even flash offset\))";
    const std::vector<PowerOnCommand> commands = {
        {"erase 0x100001", "error: ", usage_erase},
        {"erase 0x200000", "error: ", usage_erase},
        {"erase 0x100000x", "error: ", usage_erase},
        {"prog 0x100000 0x10000", "error: ", R"(error: usage: prog ADDR WORD .*)"},
        {"eeprom-read 1024", "error: ", R"(error: usage: eeprom-read OFFSET)"},
        {"format", "error: ", R"(error: unknown command \(help lists them\))"},
        {"help", "commands: ",
         "commands: id cfi erase prog read md eeprom-write eeprom-read rtc reset help"},
    };
    const PowerOnRun run = power_on_run(scratch.path(), flash, commands);
    power_on_expect_answers(run, commands);
    EXPECT_EQ(power_on_difference(power_on_as_flash(file_text(flash)), power_on_as_flash(initial)),
              "");
}

} // namespace
} // namespace vorn::testing
