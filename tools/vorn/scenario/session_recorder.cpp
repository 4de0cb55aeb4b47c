#include "tools/vorn/scenario/session_recorder.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "board/state/whole_file.h"
#include "tools/vorn/session.h"

namespace vorn {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, 0 if there is none (a stray byte, an
// overlong form, a surrogate, a code point past U+10FFFF, a cut sequence).
size_t utf8_sequence(std::string_view text, size_t at) {
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise compare as
    // negative.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length;
    uint32_t code;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only code points past
    // U+10FFFF, so neither has a branch.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07;
    else
        return 0;
    // Checked before the loop, which reads up to `length` bytes from `at`.
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by length: the smallest code that needs that many bytes. E0 80 80 decodes to 0,
    // below 0x800, and is refused as overlong.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// The bytes as a TOML basic string, or as an array of byte values when no string holds them
// (bytes that are not UTF-8, or a NUL).
std::string toml_bytes(std::string_view bytes) {
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = utf8_sequence(bytes, i);
        const char c = bytes[i];
        // One such byte discards the string built so far and restarts from byte 0 as an array: 'a'
        // followed by 0xFF gives [97, 255].
        if (length == 0 || c == '\0') {
            out = "[";
            for (size_t j = 0; j < bytes.size(); ++j)
                out += (j ? ", " : "") + std::to_string(static_cast<unsigned char>(bytes[j]));
            return out + "]";
        }
        if (length > 1) {
            out.append(bytes.substr(i, length));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out += c;
        }
        i += length;
    }
    return out + "\"";
}

// Buttons come out as quoted names, keys as a bare number, ready to follow "press = " or "release
// = ".
std::string input_name(const ScenarioInput &input) {
    switch (input.kind) {
    case ScenarioInput::Kind::LeftButton:
        return "\"left\"";
    case ScenarioInput::Kind::RightButton:
        return "\"right\"";
    case ScenarioInput::Kind::Key:
        break;
    }
    return std::to_string(input.key);
}

// Only the cycle is data. The seconds follow a '#', so TOML ignores them and their rounding to six
// places cannot shift a replay.
std::string step_at(uint64_t cycle, double seconds) {
    char text[96];
    std::snprintf(text, sizeof text, "\n[[step]]\ncycle = %llu # %.6f s\n",
                  static_cast<unsigned long long>(cycle), seconds);
    return text;
}

// The take's header: its name, the board it ran on, and the codec's input from its start.
std::string header_text(const std::string &board, uint64_t start_cycle, double start_seconds,
                        const std::string &input_file) {
    std::string text =
        "# A session played in the window, recorded by vorn run --record: each step at\n"
        "# the CPU cycle the board saw it. vorn run --headless --scenario THIS_FILE\n"
        "# replays it; its WAV capture is the window's, byte for byte.\n"
        "name = \"a recorded session\"\n" +
        board;
    if (!input_file.empty())
        text += step_at(start_cycle, start_seconds) +
                "input = \"file\"\nfile = " + toml_bytes(input_file) +
                " # the frames the codec took, in order\n";
    return text;
}

std::string action_text(SessionRecorder::Action::Kind kind, const ScenarioInput &input,
                        const std::string &bytes) {
    using Kind = SessionRecorder::Action::Kind;
    switch (kind) {
    case Kind::Press:
        return "press = " + input_name(input) + "\n";
    case Kind::Release:
        return "release = " + input_name(input) + "\n";
    case Kind::Type:
        return "type = " + toml_bytes(bytes) + "\n";
    }
    return "";
}

} // namespace

std::string SessionRecorder::board_table(const RunOptions &options) {
    namespace fs = std::filesystem;
    std::string text;
    // Absolute, so that the take replays from wherever it is run.
    const auto file = [&](const char *key, const std::string &path) {
        if (!path.empty())
            text += std::string(key) + " = " + toml_bytes(fs::absolute(path).string()) + "\n";
    };
    file("load_state", options.snapshots.load);
    file("flash", options.session.flash);
    file("eeprom", options.session.eeprom);
    if (options.session.unaligned != "off")
        text += "unaligned = " + toml_bytes(options.session.unaligned) + "\n";
    return text.empty() ? "" : "\n[board] # what the session ran on, for the replay\n" + text;
}

SessionRecorder::SessionRecorder(FrontFace &board, std::string path, std::string board_text)
    : board_(board), path_(std::move(path)), input_path_(input_file_for(path_)),
      board_text_(std::move(board_text)), start_cycle_(board.cycle()),
      source_(board.sound_input()) {
    if (source_) { // else the codec hears silence: nothing to keep
        wav_ = std::make_unique<WavSink>(input_path_, kCodecFrameRate);
        board_.set_sound_input([this] { return take_input(); });
    }
    take_ = std::fopen(path_.c_str(), "w");
    stream(header_text(board_text_, start_cycle_, board_.seconds_at(start_cycle_),
                       wav_ ? std::filesystem::path(input_path_).filename().string() : ""));
}

SessionRecorder::~SessionRecorder() {
    if (take_)
        std::fclose(take_);
    if (source_)
        board_.set_sound_input(source_);
    if (wav_ && !finished_) {
        try {
            wav_->close();
        } catch (const std::exception &) {
            // A recording given up: nothing to report it to.
        }
    }
}

void SessionRecorder::add(Action::Kind kind, const ScenarioInput &input, std::string bytes) {
    const uint64_t now = board_.cycle();
    stream_step(now, kind, input, bytes);
    actions_.push_back({now, kind, input, std::move(bytes)});
}

void SessionRecorder::typed(std::string_view bytes) {
    if (bytes.empty())
        return;
    // Bytes typed at one cycle are one step.
    const uint64_t now = board_.cycle();
    if (!actions_.empty() && actions_.back().kind == Action::Kind::Type &&
        actions_.back().cycle == now) {
        // Already on disk: these follow as a step of their own at the same cycle.
        stream_step(now, Action::Kind::Type, {}, std::string(bytes));
        actions_.back().bytes.append(bytes);
    } else
        add(Action::Kind::Type, {}, std::string(bytes));
}

// Called by the codec while the CPU runs: a failed write is kept for finish(), never thrown
// through the engine.
std::pair<int16_t, int16_t> SessionRecorder::take_input() {
    // The source is asked even after a write has failed, so the running session hears its input
    // unchanged; only the copying stops.
    const std::pair<int16_t, int16_t> frame = source_();
    if (wav_error_.empty()) {
        try {
            wav_->write(frame.first, frame.second);
        } catch (const std::exception &e) {
            wav_error_ = e.what();
        }
    }
    return frame;
}

std::string SessionRecorder::scenario_text(const std::vector<Action> &actions, uint64_t end_cycle,
                                           double end_seconds, const std::string &input_file,
                                           const std::function<double(uint64_t)> &seconds_at,
                                           const std::string &board, uint64_t start_cycle) {
    std::string text =
        header_text(board, start_cycle, seconds_at ? seconds_at(start_cycle) : 0, input_file);
    for (const Action &a : actions)
        text += step_at(a.cycle, seconds_at(a.cycle)) + action_text(a.kind, a.input, a.bytes);
    return text + step_at(end_cycle, end_seconds) + "stop = true\n";
}

// What a crash would otherwise lose: each step on disk as soon as it is done (the take ends
// there without a stop, and replays up to it). The input's frames so far are in its WAV file,
// whose header libsndfile keeps up to date block by block.
void SessionRecorder::stream(const std::string &text) {
    if (!take_)
        return;
    if (std::fputs(text.c_str(), take_) < 0 || std::fflush(take_) != 0) {
        std::fclose(take_); // finish() writes the whole take, or says why it cannot
        take_ = nullptr;
    }
}

void SessionRecorder::stream_step(uint64_t cycle, Action::Kind kind, const ScenarioInput &input,
                                  const std::string &bytes) {
    stream(step_at(cycle, board_.seconds_at(cycle)) + action_text(kind, input, bytes));
}

void SessionRecorder::finish() {
    finished_ = true;
    std::string input_file;
    if (wav_) {
        const uint64_t frames = wav_->frames();
        try {
            wav_->close();
        } catch (const std::exception &e) {
            if (wav_error_.empty())
                wav_error_ = e.what();
        }
        if (!wav_error_.empty())
            throw std::runtime_error(wav_error_);
        if (frames > 0)
            input_file = std::filesystem::path(input_path_).filename().string();
        else
            std::filesystem::remove(input_path_);
    }
    const std::string text = scenario_text(
        actions_, board_.cycle(), board_.seconds(), input_file,
        [&](uint64_t cycle) { return board_.seconds_at(cycle); }, board_text_, start_cycle_);
    if (take_) {
        std::fclose(take_);
        take_ = nullptr;
    }
    write_whole_file(path_, text);
}

} // namespace vorn
