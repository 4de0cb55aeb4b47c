// The scenario format as read from TOML: every form of timing and action, the faults a
// hand-written file has (each reported with its line), unreadable files, and the scenarios
// shipped in the tree, the demo as built into the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/files.h"
#include "tools/vorn/scenario/scenario.h"

namespace vorn {
namespace {

using Step = ScenarioStep;
using Kind = ScenarioInput::Kind;

// Parses the text under the fixed name s.toml, which is why every expected message below starts
// with it. Text that parses gives "(no error)", so a fault that stops being reported shows up as a
// mismatch instead of passing quietly. Another type of exception is not caught here and fails the
// test through gtest.
std::string error_of(const std::string &text) {
    try {
        parse_scenario(text, "s.toml");
    } catch (const ScenarioError &e) {
        // Becomes a std::string before the handler ends, since what() points into the exception,
        // which is destroyed then.
        return e.what();
    }
    return "(no error)";
}

TEST(ScenarioParserTest, ReadsEveryTimingAndAction) {
    const Scenario s = parse_scenario(R"(name = "all forms"
length = 20

[[step]]
after = "Vorn"
wait = 0.5
timeout = 4
tap = 3
hold = 0.3

[[step]]
at = 2
press = "f"
bounce_ms = 5

[[step]]
wait = 1
release = "F"

[[step]]
tap = "left"

[[step]]
wait = 0.25
press = "right"

[[step]]
wait = 1.5

[[step]]
type = "hola\r\n"

[[step]]
screenshot = "a.png"
scale = 3

[[step]]
capture = "start"
file = "x.wav"

[[step]]
after = "fin"
capture = "stop"

[[step]]
at = 9.5
stop = true
)",
                                      "all.toml");
    EXPECT_EQ(s.name, "all forms");
    EXPECT_EQ(s.file, "all.toml");
    // Stops here if length is empty, as the next line dereferences the optional.
    ASSERT_TRUE(s.length.has_value());
    EXPECT_EQ(*s.length, 20.0);
    // An ASSERT, because the checks below index up to steps[10] and would read past the end of a
    // shorter vector.
    ASSERT_EQ(s.steps.size(), 11u);
    const Step &a = s.steps[0];
    // A step's line is that of its [[step]] header, not of its first key: name, length and a blank
    // line come before it, which makes 4.
    EXPECT_EQ(a.line, 4u);
    EXPECT_EQ(a.timing, Step::Timing::After);
    EXPECT_EQ(a.after, "Vorn");
    // Exact comparison of doubles holds here: the decimal in the TOML and the same decimal in C++
    // convert to the same nearest double, even for 0.3, which binary cannot hold exactly.
    EXPECT_EQ(a.wait, 0.5);
    EXPECT_EQ(a.timeout, 4.0);
    EXPECT_EQ(a.action, Step::Action::Tap);
    EXPECT_EQ(a.input, (ScenarioInput{Kind::Key, 3}));
    EXPECT_EQ(a.hold, 0.3);
    EXPECT_FALSE(a.bounce_ms.has_value());

    EXPECT_EQ(s.steps[1].timing, Step::Timing::At);
    EXPECT_EQ(s.steps[1].at, 2.0);
    EXPECT_EQ(s.steps[1].action, Step::Action::Press);
    // The text says "f" here and "F" in the release two checks down; both are the hexadecimal
    // digit for key 15, so case must not matter or the release would not match its press.
    EXPECT_EQ(s.steps[1].input, (ScenarioInput{Kind::Key, 15}));
    // bounce_ms is an optional compared directly with a value. An empty one is unequal to any
    // number, so this also checks that it was set.
    EXPECT_EQ(s.steps[1].bounce_ms, 5.0);
    EXPECT_EQ(s.steps[2].timing, Step::Timing::Wait);
    EXPECT_EQ(s.steps[2].action, Step::Action::Release);
    EXPECT_EQ(s.steps[2].input, (ScenarioInput{Kind::Key, 15}));
    // This step has a tap and no at, wait, after or cycle. That is kept as a timing of its own,
    // Previous, instead of a wait of 0.
    EXPECT_EQ(s.steps[3].timing, Step::Timing::Previous);
    EXPECT_EQ(s.steps[3].input.kind, Kind::LeftButton);
    EXPECT_EQ(s.steps[3].hold, 0.15) << "the default hold";
    EXPECT_EQ(s.steps[4].input.kind, Kind::RightButton);
    EXPECT_EQ(s.steps[5].timing, Step::Timing::Wait);
    EXPECT_EQ(s.steps[5].action, Step::Action::None) << "a pure wait";
    EXPECT_EQ(s.steps[6].action, Step::Action::Type);
    // Inside the raw string \r and \n are still backslash pairs, and it is the TOML parser that
    // turns them into the two control characters. The expected value is an ordinary literal, where
    // C++ does the same.
    EXPECT_EQ(s.steps[6].text, "hola\r\n");
    EXPECT_EQ(s.steps[7].action, Step::Action::Screenshot);
    // The action's operand goes in text whatever the action: the characters to type above, the
    // picture's name here, the WAV's name for a capture start.
    EXPECT_EQ(s.steps[7].text, "a.png");
    EXPECT_EQ(s.steps[7].scale, 3u);
    EXPECT_EQ(s.steps[8].action, Step::Action::CaptureStart);
    EXPECT_EQ(s.steps[8].text, "x.wav");
    EXPECT_EQ(s.steps[9].action, Step::Action::CaptureStop);
    EXPECT_EQ(s.steps[9].timeout, 30.0) << "the default timeout";
    EXPECT_EQ(s.steps[10].action, Step::Action::Stop);
    EXPECT_EQ(s.steps[10].line, 45u);
    EXPECT_TRUE(s.captures());
    // The file:line prefix that the runner's errors and warnings carry, built from the name given
    // to parse_scenario and the step's header line.
    EXPECT_EQ(s.where(s.steps[10]), "all.toml:45");
}

// The snapshot's name lands in text as a screenshot's does. Saving writes a file but is not a
// capture of sound, so captures() stays false.
TEST(ScenarioParserTest, ASaveStepNamesItsSnapshot) {
    const Scenario s =
        parse_scenario("name = \"s\"\n[[step]]\nwait = 2\nsave = \"mid.vorn\"\n", "s.toml");
    ASSERT_EQ(s.steps.size(), 1u);
    EXPECT_EQ(s.steps[0].action, ScenarioStep::Action::Save);
    EXPECT_EQ(s.steps[0].text, "mid.vorn");
    EXPECT_FALSE(s.captures());
}

TEST(ScenarioParserTest, AMinimalScenarioHasANameAndNoSteps) {
    const Scenario s = parse_scenario("name = \"nothing\"\n", "n.toml");
    EXPECT_EQ(s.name, "nothing");
    // An absent length stays empty instead of becoming 0, which could not stand for "not given" as
    // length = 0 is a fault of its own.
    EXPECT_FALSE(s.length.has_value());
    EXPECT_TRUE(s.steps.empty());
    EXPECT_FALSE(s.captures());
}

// Tone and sweep take a frequency, file takes a name, and noise and silence take neither. The
// wrong pairings are among the faults further down.
TEST(ScenarioParserTest, InputStepsNameTheirSound) {
    const Scenario s = parse_scenario(R"(name = "inputs"
[[step]]
input = "tone"
hz = 440
[[step]]
input = "sweep"
hz = 5000.5
[[step]]
input = "noise"
[[step]]
input = "file"
file = "voice.wav"
[[step]]
input = "silence"
)",
                                      "s.toml");
    ASSERT_EQ(s.steps.size(), 5u);
    using Kind = InputSound::Kind;
    // Kind here is the sound's, hiding the key and button Kind that the rest of the file uses. A
    // field the sound has no use for is expected at its default, 0 or empty, so a value carried
    // over from the step before would show: the noise step follows a sweep at 5000.5 Hz and must
    // have 0.
    const InputSound expected[] = {{Kind::Tone, 440, ""},
                                   {Kind::Sweep, 5000.5, ""},
                                   {Kind::Noise, 0, ""},
                                   {Kind::File, 0, "voice.wav"},
                                   {Kind::Silence, 0, ""}};
    for (size_t i = 0; i < 5; ++i) {
        // Adds the step's index to a failure, as the four checks inside read the same for every
        // step.
        SCOPED_TRACE(i);
        EXPECT_EQ(s.steps[i].action, ScenarioStep::Action::Input);
        EXPECT_EQ(s.steps[i].sound.kind, expected[i].kind);
        EXPECT_EQ(s.steps[i].sound.hz, expected[i].hz);
        EXPECT_EQ(s.steps[i].sound.file, expected[i].file);
    }
    // An input step shares the file key with capture = "start", but a WAV played into the codec is
    // not a recording, so it must not count as one.
    EXPECT_FALSE(s.captures());
}

// A recorded session's forms: steps at cycles (an action or none) and typing as byte values.
TEST(ScenarioParserTest, ReadsStepsAtCyclesAndBytesTyped) {
    // Two steps share cycle 90168588: equal cycles are accepted and keep their order in the file,
    // and it takes a smaller one to be refused. The last step waits, showing that a cycle may be
    // followed by another form of timing.
    const Scenario s = parse_scenario(R"(name = "recorded"
[[step]]
cycle = 0
input = "file"
file = "a.mic.wav"
[[step]]
cycle = 90168588
press = "left"
[[step]]
cycle = 90168588
type = [104, 0, 255]
[[step]]
cycle = 12345678901
[[step]]
wait = 0.5
release = 3
)",
                                      "r.toml");
    ASSERT_EQ(s.steps.size(), 5u);
    // The last value is above 4294967295, so a cycle cut to 32 bits would fail here. Only four are
    // listed because the fifth step has no cycle.
    const uint64_t cycles[] = {0, 90168588, 90168588, 12345678901};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.steps[i].timing, Step::Timing::Cycle) << i;
        EXPECT_EQ(s.steps[i].cycle, cycles[i]) << i;
    }
    EXPECT_EQ(s.steps[0].action, Step::Action::Input);
    EXPECT_EQ(s.steps[1].action, Step::Action::Press);
    EXPECT_EQ(s.steps[1].input.kind, Kind::LeftButton);
    EXPECT_EQ(s.steps[2].action, Step::Action::Type);
    // The length 3 is needed: without it the string would end at the zero byte and hold just "h".
    // Typed bytes may thus include 0 and values above 127.
    EXPECT_EQ(s.steps[2].text, std::string("h\0\xFF", 3));
    EXPECT_EQ(s.steps[3].action, Step::Action::None) << "a pure wait at a cycle";
    EXPECT_EQ(s.steps[4].timing, Step::Timing::Wait);
}

TEST(ScenarioParserTest, EachFaultIsReportedWithItsLine) {
    struct Case {
        // A whole scenario file, with \n ending its lines, so the line number in message can be
        // counted from it.
        const char *text;
        const char *message;
    };
    // Some cases mark a boundary. tap = "10" fails although the number 10 is a valid key, because
    // a string is read as one hexadecimal digit. wait = inf gets the message for negative times,
    // while 1e9 is finite and exceeds the limit of a day. Order is checked with waits added up: at
    // = 2 then wait = 2 reaches 4 s, so at = 3.5 is too early. A second action names the first one
    // and its line, and capture = "stop" is checked against the steps before it, not just its own
    // keys.
    const Case cases[] = {
        // TOML's own errors.
        {"name = \"x\"\n[[step]]\nwait = \n",
         "s.toml:3: Error while parsing key-value pair: expected value, saw '\\n'"},
        // The codec's input.
        {"name = \"x\"\n[[step]]\ninput = \"hum\"\n",
         "s.toml:3: input must be \"silence\", \"tone\", \"noise\", \"sweep\" or \"file\""},
        {"name = \"x\"\n[[step]]\ninput = \"tone\"\n",
         "s.toml:3: input = \"tone\" and \"sweep\" need hz = FREQUENCY"},
        {"name = \"x\"\n[[step]]\ninput = \"sweep\"\nhz = 9000\n",
         "s.toml:4: hz must be a frequency of 1 to 7800 Hz"},
        {"name = \"x\"\n[[step]]\ninput = \"noise\"\nhz = 50\n",
         "s.toml:4: hz goes with input = \"tone\" or \"sweep\""},
        {"name = \"x\"\n[[step]]\ninput = \"file\"\n",
         "s.toml:3: input = \"file\" needs file = \"NAME.wav\""},
        {"name = \"x\"\n[[step]]\ninput = \"silence\"\nfile = \"a.wav\"\n",
         "s.toml:4: file goes with capture = \"start\" or input = \"file\""},
        // Quoted text keeps the message on one line.
        {"name = \"x\"\n[[step]]\nstop = tr\n",
         "s.toml:3: Error while parsing boolean: expected 'true', saw 'tr\\n'"},
        {"name = \"x\"\n[[step]]\nwait = 1\n\"ta\\u0001p\" = 3\n",
         "s.toml:4: unknown key 'ta\\x01p' in a step"},
        {"name = \"x\"\nname = \"y\"\n", "s.toml:2: Error while parsing key-value pair: cannot "
                                         "redefine existing string 'name'"},
        // The top level.
        {"length = 3\n", "s.toml:1: missing name = \"...\""},
        {"name = 5\n", "s.toml:1: name must be a string, not integer"},
        {"name = \"x\"\nlenght = 3\n",
         "s.toml:2: unknown key 'lenght' (a scenario has name, length, [board] and [[step]] "
         "tables)"},
        // A take's board.
        {"name = \"x\"\nboard = 3\n", "s.toml:2: board must be a [board] table, not integer"},
        {"name = \"x\"\n[board]\nimage = \"a.elf\"\n",
         "s.toml:3: unknown key 'image' in [board] (it has load_state, flash, eeprom and "
         "unaligned)"},
        {"name = \"x\"\n[board]\nunaligned = \"loud\"\n",
         "s.toml:2: unaligned must be \"off\", \"warn\" or \"fault\""},
        {"name = \"x\"\n[board]\nload_state = \"\"\n", "s.toml:3: load_state must not be empty"},
        {"name = \"x\"\nlength = 0\n", "s.toml:2: length must be more than 0 seconds"},
        {"name = \"x\"\nlength = \"10\"\n",
         "s.toml:2: length must be a number of seconds, not string"},
        {"name = \"x\"\nstep = 3\n", "s.toml:2: step must be [[step]] tables"},
        // Keys and types in a step.
        {"name = \"x\"\n[[step]]\nwait = 1\ntapp = 3\n", "s.toml:4: unknown key 'tapp' in a step"},
        {"name = \"x\"\n[[step]]\nat = \"1\"\n",
         "s.toml:3: at must be a number of seconds, not string"},
        {"name = \"x\"\n[[step]]\ntap = 1.5\n",
         "s.toml:3: tap must be a key 0..15 (or \"0\"..\"F\"), \"left\" or \"right\", not "
         "floating-point"},
        {"name = \"x\"\n[[step]]\nafter = 3\n", "s.toml:3: after must be a string, not integer"},
        {"name = \"x\"\n[[step]]\ntype = \"\"\n", "s.toml:3: type must not be empty"},
        // Keys out of range.
        {"name = \"x\"\n[[step]]\ntap = 16\n",
         "s.toml:3: tap must be a key 0..15 (or \"0\"..\"F\"), \"left\" or \"right\", not 16"},
        {"name = \"x\"\n\n[[step]]\npress = -1\n",
         "s.toml:4: press must be a key 0..15 (or \"0\"..\"F\"), \"left\" or \"right\", not -1"},
        {"name = \"x\"\n[[step]]\nrelease = \"G\"\n",
         "s.toml:3: release must be a key 0..15 (or \"0\"..\"F\"), \"left\" or \"right\", not "
         "\"G\""},
        {"name = \"x\"\n[[step]]\ntap = \"10\"\n",
         "s.toml:3: tap must be a key 0..15 (or \"0\"..\"F\"), \"left\" or \"right\", not "
         "\"10\""},
        // Times.
        {"name = \"x\"\n[[step]]\nwait = -1\n",
         "s.toml:3: wait must be a time of 0 seconds or more"},
        {"name = \"x\"\n[[step]]\nat = -0.5\n", "s.toml:3: at must be a time of 0 seconds or more"},
        {"name = \"x\"\n[[step]]\nwait = inf\n",
         "s.toml:3: wait must be a time of 0 seconds or more"},
        {"name = \"x\"\n[[step]]\nwait = 1e9\n", "s.toml:3: wait must be at most a day (86400 s)"},
        {"name = \"x\"\n[[step]]\ntap = 1\nhold = 0\n",
         "s.toml:4: hold must be more than 0 seconds"},
        {"name = \"x\"\n[[step]]\nat = 5\n[[step]]\nat = 3\n",
         "s.toml:5: at = 3 is earlier than the previous step (5 s from power-up)"},
        {"name = \"x\"\n[[step]]\nat = 2\n[[step]]\nwait = 2\n[[step]]\n\nat = 3.5\n",
         "s.toml:8: at = 3.5 is earlier than the previous step (4 s from power-up)"},
        // Timing and action combinations.
        {"name = \"x\"\n[[step]]\nat = 1\nwait = 2\n", "s.toml:4: wait cannot go with at"},
        {"name = \"x\"\n[[step]]\nwait = 2\nat = 1\n", "s.toml:4: at cannot go with wait"},
        {"name = \"x\"\n[[step]]\nafter = \"a\"\nat = 1\n", "s.toml:4: at cannot go with after"},
        {"name = \"x\"\n[[step]]\ntap = 3\nscreenshot = \"a.png\"\n",
         "s.toml:4: one action a step: 'screenshot' after 'tap' (line 3)"},
        {"name = \"x\"\n[[step]]\nstop = true\ntype = \"a\"\n",
         "s.toml:4: one action a step: 'type' after 'stop' (line 3)"},
        {"name = \"x\"\n[[step]]\nwait = 1\ntimeout = 3\n", "s.toml:4: timeout goes with after"},
        {"name = \"x\"\n[[step]]\npress = 1\nhold = 1\n", "s.toml:4: hold goes with tap"},
        {"name = \"x\"\n[[step]]\ntype = \"a\"\nbounce_ms = 2\n",
         "s.toml:4: bounce_ms goes with press, release or tap"},
        {"name = \"x\"\n[[step]]\ntap = 1\nbounce_ms = 200\n",
         "s.toml:4: bounce_ms must be at most 100"},
        {"name = \"x\"\n[[step]]\ntap = 1\nscale = 2\n", "s.toml:4: scale goes with screenshot"},
        {"name = \"x\"\n[[step]]\nscreenshot = \"a.png\"\nscale = 0\n",
         "s.toml:4: scale must be an integer 1..8"},
        {"name = \"x\"\n[[step]]\nwait = 1\nfile = \"a.wav\"\n",
         "s.toml:4: file goes with capture = \"start\" or input = \"file\""},
        {"name = \"x\"\n[[step]]\nwait = 1\ncapture = \"start\"\n",
         "s.toml:4: capture = \"start\" needs file = \"NAME.wav\""},
        {"name = \"x\"\n[[step]]\ncapture = \"pause\"\n",
         "s.toml:3: capture must be \"start\" or \"stop\""},
        {"name = \"x\"\n[[step]]\ntrace = true\n", "s.toml:3: trace must be \"start\" or \"stop\""},
        {"name = \"x\"\n[[step]]\ntrace = \"start\"\ntap = 1\n",
         "s.toml:4: one action a step: 'tap' after 'trace' (line 3)"},
        {"name = \"x\"\n[[step]]\nwait = 1\n[[step]]\ncapture = \"stop\"\n",
         "s.toml:5: capture = \"stop\" without a capture started before it"},
        {"name = \"x\"\n[[step]]\nstop = false\n", "s.toml:3: stop takes only true"},
        {"name = \"x\"\n[[step]]\nsave = 3\n", "s.toml:3: save must be a string, not integer"},
        {"name = \"x\"\n[[step]]\nsave = \"a.vorn\"\nstop = true\n",
         "s.toml:4: one action a step: 'stop' after 'save' (line 3)"},
        // Outputs named as what is written in them, as on the command line.
        {"name = \"x\"\n[[step]]\nscreenshot = \"x.jpg\"\n",
         "s.toml:3: screenshot = \"x.jpg\": screenshots are PNG files; name it NAME.png"},
        {"name = \"x\"\n[[step]]\nscreenshot = \"png\"\n",
         "s.toml:3: screenshot = \"png\": screenshots are PNG files; name it NAME.png"},
        {"name = \"x\"\n[[step]]\ncapture = \"start\"\nfile = \"take.flac\"\n",
         "s.toml:4: file = \"take.flac\": the capture is a WAV file; name it NAME.wav"},
        // Cycles and bytes.
        {"name = \"x\"\n[[step]]\ncycle = -1\n",
         "s.toml:3: cycle must be a whole number of CPU cycles from power-up, 0 or more"},
        {"name = \"x\"\n[[step]]\ncycle = 1.5\n",
         "s.toml:3: cycle must be a whole number of CPU cycles from power-up, 0 or more"},
        {"name = \"x\"\n[[step]]\nat = 1\ncycle = 5\n", "s.toml:4: cycle cannot go with at"},
        {"name = \"x\"\n[[step]]\ncycle = 5\nwait = 1\n", "s.toml:4: wait cannot go with cycle"},
        {"name = \"x\"\n[[step]]\ncycle = 5\nafter = \"a\"\n",
         "s.toml:4: after cannot go with cycle"},
        {"name = \"x\"\n[[step]]\ncycle = 5\nat = 1\n", "s.toml:4: at cannot go with cycle"},
        {"name = \"x\"\n[[step]]\ncycle = 9\n[[step]]\ncycle = 8\n",
         "s.toml:5: cycle = 8 is earlier than the cycle step before it (9)"},
        {"name = \"x\"\n[[step]]\ntype = []\n", "s.toml:3: type must not be empty"},
        {"name = \"x\"\n[[step]]\ntype = [1, 256]\n",
         "s.toml:3: type as an array holds byte values 0..255"},
        {"name = \"x\"\n[[step]]\ntype = [\"a\"]\n",
         "s.toml:3: type as an array holds byte values 0..255"},
        {"name = \"x\"\n[[step]]\n[[step]]\nwait = 1\n",
         "s.toml:2: a step needs a time (at, wait, after, cycle) or an action"},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the text is printed to tell which
    // one failed. error_of returns a std::string, so characters are compared, not pointers.
    for (const Case &c : cases)
        EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(ScenarioParserTest, AFileThatCannotBeReadIsNamedWithTheReason) {
    const testing::TestDirectory scratch("vorn-scenario-parser");
    const std::string dir = scratch.path().string();
    const std::string missing = dir + "/missing.toml";
    // The counterpart of error_of for a path. Both returns build a std::string, which gives the
    // lambda a single return type and a copy that outlives the exception.
    const auto load_error = [](const std::string &path) {
        try {
            load_scenario(path);
        } catch (const ScenarioError &e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    // The reason is the system's own wording. A missing file fails when opened, whereas Linux lets
    // a directory be opened for reading and refuses the read itself, so the next check covers a
    // failure that testing the open alone would miss.
    EXPECT_EQ(load_error(missing), missing + ": cannot read: No such file or directory");
    EXPECT_EQ(load_error(dir), dir + ": cannot read: Is a directory");
    // A take's snapshot and flash, beside it, must be there; its EEPROM file is made if not.
    const std::string take = dir + "/take.toml";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before it is loaded. Opening it again below truncates it, and each take replaces
    // the last.
    std::ofstream(take) << "name = \"t\"\n[board]\nload_state = \"gone.vorn\"\n";
    // A relative name is looked up in the take's own directory, not the working one. The message
    // gives the name as written and then the path tried, at the line of [board].
    EXPECT_EQ(load_error(take),
              take + ":2: load_state = \"gone.vorn\": no such file (" + dir + "/gone.vorn)");
    std::ofstream(take) << "name = \"t\"\n[board]\nflash = \"gone.bin\"\n";
    EXPECT_EQ(load_error(take),
              take + ":2: flash = \"gone.bin\": no such file (" + dir + "/gone.bin)");
    std::ofstream(take) << "name = \"t\"\n[board]\neeprom = \"new.bin\"\n";
    // Loading succeeds with no such file there, and the name comes back already joined to the
    // take's directory.
    EXPECT_EQ(load_scenario(take).board.eeprom, dir + "/new.bin");
    // A file's faults name the file as given.
    const std::string bad = dir + "/bad.toml";
    std::ofstream(bad) << "name = \"bad\"\n[[step]]\ntap = 99\n";
    // Compares just the path and ":3:", hence size plus 3. The wording for a key out of range is
    // covered by the table of faults.
    EXPECT_EQ(load_error(bad).substr(0, bad.size() + 3), bad + ":3:");
}

// Every scenario shipped in the tree reads; the built-in demo is scenarios/demo.toml as it is.
TEST(ScenarioParserTest, TheShippedScenariosReadAndTheDemoIsBuiltInAsShipped) {
    const std::filesystem::path dir = std::filesystem::path(VORN_SOURCE_DIR) / "scenarios";
    // Counts the files loaded, so that a directory without scenarios fails at the check after the
    // loop instead of passing with nothing tested.
    unsigned read = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".toml")
            continue;
        // Loads from disk instead of parsing text, so the snapshot or flash that a [board] table
        // names must be there too.
        EXPECT_NO_THROW(load_scenario(entry.path().string())) << entry.path();
        ++read;
    }
    EXPECT_GE(read, 1u);
    // Binary mode keeps the bytes as they are, line endings included, for the exact comparison
    // with the built-in text. An edit to demo.toml that does not reach the program fails there.
    std::ifstream in(dir / "demo.toml", std::ios::binary);
    const std::string shipped{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(demo_scenario_text(), shipped);
    const Scenario demo = demo_scenario();
    // Calling back() on an empty vector is undefined, so the test must end here if the demo has no
    // steps.
    ASSERT_FALSE(demo.steps.empty());
    // A final stop ends the run at that step's time. Without it the run would go on for the
    // default tail or to a length set in the file.
    EXPECT_EQ(demo.steps.back().action, ScenarioStep::Action::Stop);
}

} // namespace
} // namespace vorn
