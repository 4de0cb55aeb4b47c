// A session's recording as scenario text read back by the parser (every byte typed, every
// control, the stop), and the codec's input kept frame for frame beside it.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/wav_layout.h"
#include "tools/vorn/scenario/session_recorder.h"
#include "tools/vorn/session.h"

namespace vorn {
namespace {

using Action = SessionRecorder::Action;
using Step = ScenarioStep;

// Checks the recorder in two ways: scenario_text() on a hand-built list of actions, then live
// recorders attached to a Session's board. Both go back through the scenario parser, and steps are
// compared by exact cycle. The live tests share a fixture that supplies session options and a
// scratch directory, and in them the recorder is built before the board runs. Two of them read the
// files after finish(), the last one while the recorder is still open. This reader gives the WAV's
// frames as sample pairs, or an empty list if the file cannot be opened.
std::vector<std::pair<int16_t, int16_t>> recorded_frames(const std::string &path) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return {};
    // libsndfile counts in frames here and the vector in samples, so a stereo file needs two per
    // frame.
    std::vector<int16_t> samples(size_t(info.frames) * 2);
    sf_readf_short(f, samples.data(), info.frames);
    sf_close(f);
    std::vector<std::pair<int16_t, int16_t>> frames;
    // Written as i + 1 < size() so that an empty vector ends the loop at once; size() - 1 would
    // wrap around.
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
        frames.emplace_back(samples[i], samples[i + 1]);
    return frames;
}

TEST(SessionRecorderTest, TheScenarioTextReadsBackAsWhatWasDone) {
    std::vector<Action> actions;
    uint64_t cycle = 1000;
    // Every byte alone, then texts that need escapes, UTF-8 kept, and bytes no string holds.
    std::vector<std::string> texts;
    // The counter is an int because a byte-wide one could never reach 256 and end the loop.
    for (int b = 0; b < 256; ++b)
        texts.emplace_back(1, char(b));
    // The last four are a lead byte with nothing after it, an encoded surrogate, a text with a NUL
    // inside, and a code point just past U+10FFFF. The NUL text needs its explicit length, since a
    // plain literal would stop at "x".
    texts.insert(texts.end(), {"hola\r\n", "a\"b\\c\td\x7f", "se\xC3\xB1or \xE2\x82\xAC", "\xC3",
                               "\xED\xA0\x80", std::string("x\0y", 3), "\xF4\x90\x80\x80"});
    for (const std::string &t : texts)
        actions.push_back({cycle += 64, Action::Kind::Type, {}, t});
    const ScenarioInput inputs[] = {{ScenarioInput::Kind::Key, 0},
                                    {ScenarioInput::Kind::Key, 15},
                                    {ScenarioInput::Kind::LeftButton, 0},
                                    {ScenarioInput::Kind::RightButton, 0}};
    for (const ScenarioInput &in : inputs) {
        actions.push_back({cycle += 64, Action::Kind::Press, in, {}});
        // Reuses the press's cycle without advancing it, so the pair is a tie that only the order
        // of the steps can settle: press first, then release.
        actions.push_back({cycle, Action::Kind::Release, in, {}}); // the same cycle
    }
    const uint64_t end = cycle + 5000;

    // The lambda turns cycles into seconds at 64 million a second: the first action, at cycle
    // 1064, is at 16.625 microseconds.
    const std::string text = SessionRecorder::scenario_text(
        actions, end, 1.5, "s.mic.wav", [](uint64_t c) { return double(c) / 64e6; });
    const Scenario s = parse_scenario(text, "s.toml");
    // The sound step comes first and the stop last: 263 texts and 8 presses and releases make 271
    // actions, so 273 steps. It must be an ASSERT, because the loop below indexes steps by action.
    ASSERT_EQ(s.steps.size(), actions.size() + 2);
    EXPECT_EQ(s.steps[0].timing, Step::Timing::Cycle);
    EXPECT_EQ(s.steps[0].cycle, 0u);
    EXPECT_EQ(s.steps[0].action, Step::Action::Input);
    EXPECT_EQ(s.steps[0].sound.kind, InputSound::Kind::File);
    EXPECT_EQ(s.steps[0].sound.file, "s.mic.wav");
    for (size_t i = 0; i < actions.size(); ++i) {
        const Action &a = actions[i];
        const Step &step = s.steps[i + 1];
        // For the first 256 actions the index in a failure message is also the byte that was
        // typed.
        SCOPED_TRACE(i);
        EXPECT_EQ(step.timing, Step::Timing::Cycle);
        EXPECT_EQ(step.cycle, a.cycle);
        switch (a.kind) {
        case Action::Kind::Type:
            EXPECT_EQ(step.action, Step::Action::Type);
            EXPECT_EQ(step.text, a.bytes);
            break;
        case Action::Kind::Press:
        case Action::Kind::Release:
            EXPECT_EQ(step.action,
                      a.kind == Action::Kind::Press ? Step::Action::Press : Step::Action::Release);
            EXPECT_EQ(step.input, a.input);
            break;
        }
    }
    EXPECT_EQ(s.steps.back().action, Step::Action::Stop);
    EXPECT_EQ(s.steps.back().cycle, end);
    EXPECT_EQ(
        parse_scenario(SessionRecorder::scenario_text({}, 7, 0, "", {}), "e.toml").steps.size(), 1u)
        << "no input, nothing done: the stop alone";
}

class SessionRecorderRun : public ::testing::Test {
  protected:
    SessionOptions options(double tone) const {
        SessionOptions o;
        o.out = dir_.string();
        o.echo_console = false;
        o.input_tone = tone;
        return o;
    }
    // Each test's own: the suite's tests run side by side.
    const testing::TestDirectory scratch_{"vorn-session-recorder"};
    // Must stay declared after scratch_, since members are initialised in declaration order and
    // this one reads it.
    const std::filesystem::path dir_ = scratch_.path();
};

// Every frame the codec takes from its input goes into NAME.mic.wav, in order; the actions
// are kept at the cycles they were told at; finish() writes it all.
TEST_F(SessionRecorderRun, KeepsTheCodecsInputAndWhatWasDoneAtItsCycles) {
    Session session(options(440));
    Board &board = session.board().parts();
    const std::string path = (dir_ / "take.toml").string();
    std::vector<std::pair<int16_t, int16_t>> taken;
    uint64_t pressed_at = 0, typed_at = 0;
    {
        SessionRecorder recorder(session.board(), path);
        EXPECT_EQ(recorder.input_path(), (dir_ / "take.mic.wav").string());
        // Fetched once the recorder exists, so the wrapper below sits outside whatever input the
        // recorder left in place. It calls that input once per frame and passes the same frame on,
        // which makes taken an independent copy to hold against the WAV file.
        const auto kept = board.codec().input();
        board.codec().set_input([&] {
            taken.push_back(kept());
            return taken.back();
        });
        board.run_for(1.5); // past the start-up, which powers the ADC
        pressed_at = board.scheduler().now();
        recorder.press({ScenarioInput::Kind::Key, 7});
        board.run_for(0.05);
        typed_at = board.scheduler().now();
        recorder.typed("ab");
        recorder.typed("c"); // the same cycle: one step
        board.run_for(0.05);
        // The wrapper refers to kept, which ends with this block, so it has to be out of the codec
        // by then.
        board.codec().set_input(kept);
        recorder.finish();
        EXPECT_EQ(recorder.input_frames(), taken.size());
    }
    EXPECT_FALSE(board.codec().input() == nullptr) << "the tone given back to the codec";
    // Guards the comparison below: an unreadable file gives an empty list, which would equal an
    // empty taken.
    ASSERT_GT(taken.size(), 1000u) << "the ADC runs after the start-up";
    EXPECT_EQ(recorded_frames((dir_ / "take.mic.wav").string()), taken);
    const Scenario s = load_scenario(path);
    // The sound, the press, the two typed() calls merged into one, and the stop.
    ASSERT_EQ(s.steps.size(), 4u);
    EXPECT_EQ(s.steps[0].sound.file, (dir_ / "take.mic.wav").string());
    EXPECT_EQ(s.steps[1].cycle, pressed_at);
    EXPECT_EQ(s.steps[1].input, (ScenarioInput{ScenarioInput::Kind::Key, 7}));
    EXPECT_EQ(s.steps[2].cycle, typed_at);
    EXPECT_EQ(s.steps[2].text, "abc");
    // The board has not run since finish(), so its clock still shows the cycle of the stop.
    EXPECT_EQ(s.steps[3].cycle, board.scheduler().now());
}

TEST_F(SessionRecorderRun, WithoutAnInputNoSoundFileIsWrittenAndBadPathsAreOneLineErrors) {
    Session session(options(0));
    Board &board = session.board().parts();
    const std::string path = (dir_ / "quiet.toml").string();
    {
        SessionRecorder recorder(session.board(), path);
        board.run_for(0.1);
        recorder.finish();
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "quiet.mic.wav"));
    const Scenario s = load_scenario(path);
    ASSERT_EQ(s.steps.size(), 1u);
    EXPECT_EQ(s.steps[0].action, Step::Action::Stop);

    const std::string nowhere = (dir_ / "no-such-dir" / "x.toml").string();
    // With no input tone there is no WAV file to create, so construction succeeds and the bad path
    // only shows in finish().
    SessionRecorder recorder(session.board(), nowhere);
    try {
        recorder.finish();
        ADD_FAILURE() << "no error";
    } catch (const std::exception &e) {
        EXPECT_EQ(std::string(e.what()), nowhere + ": cannot write: No such file or directory");
    }
    Session with_tone(options(440));
    // With a tone the WAV file is opened during construction, so the same bad directory already
    // fails here.
    EXPECT_THROW(SessionRecorder(with_tone.board(), nowhere), std::exception)
        << "the input's WAV file cannot be created";
}

// A take killed before finish() (kill -9, a crash) keeps its steps so far: each is on disk as
// soon as it is done, and the file replays up to there. Read here while the recorder is
// still alive, as such a kill leaves it.
TEST_F(SessionRecorderRun, EachStepIsOnDiskAsSoonAsItIsDone) {
    Session session(options(440));
    Board &board = session.board().parts();
    const std::string path = (dir_ / "take.toml").string();
    SessionRecorder recorder(session.board(), path);
    board.run_for(2.0); // the ADC running for a few of the input's blocks
    const uint64_t pressed_at = board.scheduler().now();
    recorder.press({ScenarioInput::Kind::Key, 7});
    board.run_for(0.05);
    const uint64_t released_at = board.scheduler().now();
    recorder.release({ScenarioInput::Kind::Key, 7});
    board.run_for(0.05);
    const uint64_t typed_at = board.scheduler().now();
    recorder.typed("ab");
    recorder.typed("c");

    const Scenario s = load_scenario(path);
    // The sound, the press, the release and two typed steps. Without finish() there is no stop,
    // and "ab" and "c" are still separate though they share a cycle.
    ASSERT_EQ(s.steps.size(), 5u);
    EXPECT_EQ(s.steps[0].sound.file, (dir_ / "take.mic.wav").string());
    EXPECT_EQ(s.steps[1].cycle, pressed_at);
    EXPECT_EQ(s.steps[1].action, Step::Action::Press);
    EXPECT_EQ(s.steps[1].input, (ScenarioInput{ScenarioInput::Kind::Key, 7}));
    EXPECT_EQ(s.steps[2].cycle, released_at);
    EXPECT_EQ(s.steps[2].action, Step::Action::Release);
    std::string typed;
    for (size_t i = 3; i < 5; ++i) {
        EXPECT_EQ(s.steps[i].cycle, typed_at);
        typed += s.steps[i].text;
    }
    // Only the joined text is compared, so it does not matter how the bytes are split between the
    // two steps.
    EXPECT_EQ(typed, "abc");
    // The WAV header has to be consistent already, with sound data behind it, while the recorder
    // still holds the file.
    const testing::WavLayout mic = testing::wav_layout(dir_ / "take.mic.wav");
    EXPECT_EQ(mic.problem, "");
    EXPECT_GT(mic.data_bytes, 0u);

    // Runs in dir_ because the take and the output are named by relative paths. The single quotes
    // keep a program path with spaces as one shell word.
    const testing::CommandResult replay =
        testing::run_in(dir_, "'" VORN_CLI "' run --headless -q --out replay --scenario take.toml");
    EXPECT_EQ(replay.status, 0) << replay.err;
}

} // namespace
} // namespace vorn
