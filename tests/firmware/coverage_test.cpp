// The firmware's coverage on the board, checked against code whose paths are known: the
// lines of one call of isr_timer0 as its source reads, each path of the call in turn, and
// the functions a tick does not call. The lines are found in the source text; the
// tracefile is read back as lcov would.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "board/debug/code_coverage.h"
#include "board/debug/executed_code.h"
#include "board/debug/source_lines.h"
#include "support/firmware_fixture.h"
#include "support/lcov_tracefile.h"

namespace vorn::testing {
namespace {

const std::string kTickSource = VORN_SOURCE_DIR "/firmware/proyecto/tick.cpp";
const std::string kMainSource = VORN_SOURCE_DIR "/firmware/proyecto/main.cpp";
const std::string kIisSource = VORN_SOURCE_DIR "/firmware/BSP/src/iis.cpp";
const std::string kSystemHeader = VORN_SOURCE_DIR "/firmware/BSP/include/system.h";

// Statements of isr_timer0 (and of what it inlines) by path.
const std::vector<std::string> kEveryCall = {
    "uint32 left = ticks;",
    "uint32 step = slot_number;",
    "if (__builtin_expect(left == 0, 0)) {",
    "ticks = left;",
    "flag = NUM_SLOTS - step;",
    "if ((tracks[k].on | tracks[k + 1].on) == 0)",
    "if ((quarter >> 15) != (quarter >> 31))",
    "iis_putSample(out, out);",
};
// On every path too, but the compiler may fold them into their neighbours' instructions.
const std::vector<std::string> kEveryCallMaybeFolded = {
    "fix32 sample = 0;",
    "const int16 out = scale_mix(sample);",
    "continue;",
    // Its store is the header's line below.
    "acknowledge_isr(BIT_TIMER0);",
};
// The acknowledgement's store, inlined from the system header: on every path.
const std::string kAcknowledgement = "I_ISPC = bit;";
// Inside a step: the step clock counts down, and the test for a step's start is made (on a
// step's first tick the compiler knows its outcome and makes none).
const std::vector<std::string> kInsideStep = {"if (left == TPS - 1)"};
const std::vector<std::string> kInsideStepMaybeFolded = {"left--;"};
const std::vector<std::string> kNewStep = {
    "step = step == 0 ? NUM_SLOTS - 1 : step - 1;",
    "slot_number = step;",
    "if (track->on && track->loop && track->slot[step])",
};
const std::vector<std::string> kSounding = {
    "if (!track->on || !track->playing)",
    "sample += *caddr;",
    "track->caddr = caddr;",
    "track->playing = 0;",
    "if (!track->loop)",
    "track->on = 0;",
};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class CoverageTest : public FirmwareTest {
  protected:
    CoverageTest() : executed(board.image()) {
        for (unsigned k = 0; k < kTracks; ++k)
            set_on(k, 0);
    }

    // The tracefile of what ran since the fixture was made, read back.
    LcovTrace trace() {
        const SourceLines source = SourceLines::read(VORN_ELF);
        return parse_lcov(lcov_tracefile(code_coverage(source, executed)));
    }

    void set_ticks(uint16_t left) { board.memory().write16(firmware(board).ticks, left); }

    ExecutedCode executed;
};

TEST_F(CoverageTest, OneTickRunsTheLinesOfItsPathAndNoOthers) {
    struct Case {
        const char *name;
        uint16_t ticks_left; // before the call
        bool sounding;       // track 0 on, playing its last frame
        std::vector<std::string> run, not_run;
        std::vector<std::string> run_if_any_code;
    };
    const Case cases[] = {
        {"all off, inside a step", kTicksPerStep / 2, false, join({kEveryCall, kInsideStep}),
         join({kNewStep, kSounding}), join({kEveryCallMaybeFolded, kInsideStepMaybeFolded})},
        {"all off, a step's first tick", 0, false, join({kEveryCall, kNewStep}), kSounding,
         kEveryCallMaybeFolded},
        {"track 0 sounding, inside a step", kTicksPerStep / 2, true,
         join({kEveryCall, kInsideStep, kSounding}), kNewStep,
         join({kEveryCallMaybeFolded, kInsideStepMaybeFolded})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExecutedCode one_call(board.image());
        set_ticks(c.ticks_left);
        if (c.sounding)
            sound_one_shot(0, {{1000, 1000}});
        one_call.attach(board.cpu());
        tick();
        one_call.detach();
        set_on(0, 0);
        const SourceLines source = SourceLines::read(VORN_ELF);
        const LcovTrace trace = parse_lcov(lcov_tracefile(code_coverage(source, one_call)));
        ASSERT_TRUE(trace.count(kTickSource));
        const LcovRecord &tick = trace.at(kTickSource);
        for (const std::string &s : c.run) {
            const uint32_t line = line_of(kTickSource, s);
            ASSERT_TRUE(tick.lines.count(line)) << s << " (line " << line << ") has no code";
            EXPECT_EQ(tick.lines.at(line), 1u) << s << " (line " << line << ")";
        }
        for (const std::string &s : c.run_if_any_code) {
            const uint32_t line = line_of(kTickSource, s);
            const auto it = tick.lines.find(line);
            EXPECT_TRUE(it == tick.lines.end() || it->second == 1u)
                << s << " (line " << line << ") has code that did not run";
        }
        ASSERT_TRUE(trace.count(kSystemHeader));
        const LcovRecord &header = trace.at(kSystemHeader);
        const uint32_t ack = line_of(kSystemHeader, kAcknowledgement);
        ASSERT_TRUE(header.lines.count(ack)) << kAcknowledgement << " (line " << ack << ")";
        EXPECT_EQ(header.lines.at(ack), 1u) << kAcknowledgement << " (line " << ack << ")";
        for (const std::string &s : c.not_run) {
            const uint32_t line = line_of(kTickSource, s);
            ASSERT_TRUE(tick.lines.count(line)) << s << " (line " << line << ") has no code";
            EXPECT_EQ(tick.lines.at(line), 0u) << s << " (line " << line << ")";
        }
    }
}

// A tick calls isr_timer0, which calls scale_mix and acknowledge_isr (both inlined) and
// iis_putSample, which calls tx_fifo_count (inlined); nothing else of the firmware runs.
// Functions are told apart by where they are defined.
TEST_F(CoverageTest, FunctionsATickDoesNotCallHaveNoHits) {
    executed.attach(board.cpu());
    set_ticks(kTicksPerStep / 2);
    tick();
    const LcovTrace t = trace();
    const LcovRecord &tick_record = t.at(kTickSource);
    ASSERT_TRUE(tick_record.functions.count("isr_timer0"));
    EXPECT_EQ(tick_record.functions.at("isr_timer0"),
              line_of(kTickSource, "void isr_timer0(void) {"));
    EXPECT_EQ(t.at(kIisSource).functions.at("iis_putSample"),
              line_of(kIisSource, "void iis_putSample(int16 ch0, int16 ch1) {"));
    const std::set<std::pair<std::string, uint32_t>> called = {
        {kTickSource, line_of(kTickSource, "void isr_timer0(void) {")},
        {kTickSource, line_of(kTickSource, "int16 scale_mix(fix32 sample) {")},
        {kSystemHeader, line_of(kSystemHeader, "void acknowledge_isr(uint32 bit) {")},
        {kIisSource, line_of(kIisSource, "void iis_putSample(int16 ch0, int16 ch1) {")},
        {kIisSource, line_of(kIisSource, "uint32 tx_fifo_count(void) {")},
    };
    std::set<std::pair<std::string, uint32_t>> listed;
    for (const auto &[file, record] : t)
        for (const auto &[name, count] : record.entries) {
            const std::pair<std::string, uint32_t> where{file, record.functions.at(name)};
            listed.insert(where);
            EXPECT_EQ(count, called.count(where) ? 1u : 0u) << name << " in " << file;
        }
    for (const auto &where : called)
        EXPECT_TRUE(listed.count(where)) << where.first << ":" << where.second << " not listed";
    EXPECT_GT(listed.size(), 50u); // the whole firmware is listed, not only what ran
    // Inlined into the tick alone, on paths this call does not take.
    for (const char *unused :
         {"void start_tracks_at(uint32 step) {", "fix32 mix_track(track_t *track, fix32 sample) {"})
        EXPECT_TRUE(listed.count({kTickSource, line_of(kTickSource, unused)})) << unused;

    // main is never called here: neither it nor any line of its file ran.
    const LcovRecord &main_record = t.at(kMainSource);
    ASSERT_TRUE(main_record.functions.count("main"));
    EXPECT_EQ(main_record.functions.at("main"), line_of(kMainSource, "int main("));
    EXPECT_EQ(main_record.entries.at("main"), 0u);
    ASSERT_FALSE(main_record.lines.empty());
    for (const auto &[line, count] : main_record.lines)
        EXPECT_EQ(count, 0u) << "main.cpp line " << line;
    EXPECT_EQ(main_record.lines_hit, 0u);
}

// The record's totals agree with its lines and functions, in every file.
TEST_F(CoverageTest, TotalsMatchTheRecords) {
    executed.attach(board.cpu());
    tick();
    const LcovTrace t = trace();
    ASSERT_FALSE(t.empty());
    for (const auto &[file, record] : t) {
        SCOPED_TRACE(file);
        size_t hit = 0, functions_hit = 0;
        for (const auto &[line, count] : record.lines)
            hit += count != 0;
        for (const auto &[name, count] : record.entries)
            functions_hit += count != 0;
        EXPECT_EQ(record.lines_found, record.lines.size());
        EXPECT_EQ(record.lines_hit, hit);
        EXPECT_EQ(record.functions_found, record.functions.size());
        EXPECT_EQ(record.functions_hit, functions_hit);
        EXPECT_EQ(record.entries.size(), record.functions.size());
    }
}

} // namespace
} // namespace vorn::testing
