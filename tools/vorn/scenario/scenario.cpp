#include "tools/vorn/scenario/scenario.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <toml++/toml.h>

namespace vorn {

namespace {

using Step = ScenarioStep;

constexpr double kMaxSeconds = 24 * 3600.0; // a day of emulated time: surely a typo beyond

std::string type_name(const toml::node &node) {
    std::ostringstream out;
    out << node.type();
    return out.str();
}

// Reads one scenario's TOML into the data, reporting the first fault with its line.
class Parser {
  public:
    explicit Parser(const std::string &file) : file_(file) {}

    Scenario parse(std::string_view text) {
        toml::table root;
        try {
            root = toml::parse(text, std::string_view(file_));
        } catch (const toml::parse_error &e) {
            fail(e.source().begin.line, std::string(e.description()));
        }
        Scenario scenario;
        scenario.file = file_;
        for (const auto &[key, node] : in_file_order(root)) {
            if (key == "name")
                scenario.name = text_value(*node, "name");
            else if (key == "length")
                scenario.length = positive_seconds(*node, "length");
            else if (key == "step")
                parse_steps(*node, scenario);
            else
                fail(*node, "unknown key '" + key +
                                "' (a scenario has name, length and "
                                "[[step]] tables)");
        }
        if (scenario.name.empty())
            fail(1, "missing name = \"...\"");
        return scenario;
    }

  private:
    using Entry = std::pair<std::string, const toml::node *>;

    // A table's entries by their position in the file, so that the first fault is reported.
    static std::vector<Entry> in_file_order(const toml::table &table) {
        std::vector<Entry> entries;
        for (const auto &[key, node] : table)
            entries.emplace_back(std::string(key.str()), &node);
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            const auto &sa = a.second->source().begin, &sb = b.second->source().begin;
            return sa.line != sb.line ? sa.line < sb.line : sa.column < sb.column;
        });
        return entries;
    }

    [[noreturn]] void fail(unsigned line, const std::string &what) const {
        throw ScenarioError(one_line(file_ + ":" + std::to_string(line) + ": " + what));
    }

    // A message quotes the file's text (and toml++ quotes what it saw): control characters
    // are written as escapes, so that every error stays on one line.
    static std::string one_line(const std::string &text) {
        std::string out;
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else if (u < 0x20 || u == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", u);
                out += hex;
            } else
                out += c;
        }
        return out;
    }
    [[noreturn]] void fail(const toml::node &node, const std::string &what) const {
        fail(node.source().begin.line, what);
    }

    InputSound::Kind sound_kind(const toml::node &node) const {
        const auto *s = node.as_string();
        const std::string v = s ? s->get() : "";
        if (v == "silence")
            return InputSound::Kind::Silence;
        if (v == "tone")
            return InputSound::Kind::Tone;
        if (v == "noise")
            return InputSound::Kind::Noise;
        if (v == "sweep")
            return InputSound::Kind::Sweep;
        if (v == "file")
            return InputSound::Kind::File;
        fail(node, "input must be \"silence\", \"tone\", \"noise\", \"sweep\" or \"file\"");
    }

    std::string text_value(const toml::node &node, const std::string &key) const {
        const auto *s = node.as_string();
        if (!s)
            fail(node, key + " must be a string, not " + type_name(node));
        if (s->get().empty())
            fail(node, key + " must not be empty");
        return s->get();
    }

    double seconds(const toml::node &node, const std::string &key) const {
        double value;
        if (const auto *i = node.as_integer())
            value = double(i->get());
        else if (const auto *f = node.as_floating_point())
            value = f->get();
        else
            fail(node, key + " must be a number of seconds, not " + type_name(node));
        if (!std::isfinite(value) || value < 0)
            fail(node, key + " must be a time of 0 seconds or more");
        if (value > kMaxSeconds)
            fail(node, key + " must be at most a day (" + std::to_string(int(kMaxSeconds)) + " s)");
        return value;
    }
    double positive_seconds(const toml::node &node, const std::string &key) const {
        const double value = seconds(node, key);
        if (value <= 0)
            fail(node, key + " must be more than 0 seconds");
        return value;
    }

    ScenarioInput input_value(const toml::node &node, const std::string &key) const {
        const std::string expected =
            key + " must be a key 0..15 (or \"0\"..\"F\"), \"left\" or \"right\"";
        if (const auto *i = node.as_integer()) {
            if (i->get() < 0 || i->get() > 15)
                fail(node, expected + ", not " + std::to_string(i->get()));
            return {ScenarioInput::Kind::Key, unsigned(i->get())};
        }
        const auto *s = node.as_string();
        if (!s)
            fail(node, expected + ", not " + type_name(node));
        const std::string &v = s->get();
        if (v == "left")
            return {ScenarioInput::Kind::LeftButton, 0};
        if (v == "right")
            return {ScenarioInput::Kind::RightButton, 0};
        if (v.size() == 1 && std::isxdigit(static_cast<unsigned char>(v[0])))
            return {ScenarioInput::Kind::Key, unsigned(std::stoul(v, nullptr, 16))};
        fail(node, expected + ", not \"" + v + "\"");
    }

    void parse_steps(const toml::node &node, Scenario &scenario) {
        const auto *steps = node.as_array();
        if (!steps || !steps->is_array_of_tables())
            fail(node, "step must be [[step]] tables");
        double earliest = 0; // the earliest time the previous step can happen at
        bool capturing = false;
        for (const toml::node &entry : *steps) {
            Step step = parse_step(*entry.as_table());
            if (step.action == Step::Action::CaptureStop && !capturing)
                fail(capture_line_, "capture = \"stop\" without a capture started before it");
            if (step.action == Step::Action::CaptureStart ||
                step.action == Step::Action::CaptureStop)
                capturing = step.action == Step::Action::CaptureStart;
            switch (step.timing) {
            case Step::Timing::At:
                if (step.at < earliest - 1e-9) {
                    std::ostringstream what;
                    what << "at = " << step.at << " is earlier than the previous step (" << earliest
                         << " s from power-up)";
                    fail(at_line_, what.str());
                }
                earliest = step.at;
                break;
            case Step::Timing::Wait:
            case Step::Timing::After:
                earliest += step.wait;
                break;
            case Step::Timing::Previous:
                break;
            }
            scenario.steps.push_back(std::move(step));
        }
    }

    Step parse_step(const toml::table &table) {
        Step step;
        step.line = table.source().begin.line;
        unsigned action_line = 0, wait_line = 0, timeout_line = 0, hold_line = 0, bounce_line = 0,
                 scale_line = 0, file_line = 0, hz_line = 0;
        std::string action_key, file;
        at_line_ = 0;
        const auto set_action = [&](const toml::node &node, const std::string &key,
                                    Step::Action action) {
            if (!action_key.empty())
                fail(node, "one action a step: '" + key + "' after '" + action_key + "' (line " +
                               std::to_string(action_line) + ")");
            action_key = key;
            action_line = node.source().begin.line;
            step.action = action;
        };

        for (const auto &[key, node_ptr] : in_file_order(table)) {
            const toml::node &node = *node_ptr;
            const unsigned line = node.source().begin.line;
            if (key == "at") {
                if (wait_line)
                    fail(node, "at cannot go with wait");
                if (step.timing == Step::Timing::After)
                    fail(node, "at cannot go with after");
                step.timing = Step::Timing::At;
                step.at = seconds(node, key);
                at_line_ = line;
            } else if (key == "wait") {
                if (step.timing == Step::Timing::At)
                    fail(node, "wait cannot go with at");
                step.wait = seconds(node, key);
                wait_line = line;
                if (step.timing == Step::Timing::Previous)
                    step.timing = Step::Timing::Wait;
            } else if (key == "after") {
                if (step.timing == Step::Timing::At)
                    fail(node, "after cannot go with at");
                step.timing = Step::Timing::After;
                step.after = text_value(node, key);
            } else if (key == "timeout") {
                step.timeout = positive_seconds(node, key);
                timeout_line = line;
            } else if (key == "press" || key == "release" || key == "tap") {
                set_action(node, key,
                           key == "press"     ? Step::Action::Press
                           : key == "release" ? Step::Action::Release
                                              : Step::Action::Tap);
                step.input = input_value(node, key);
            } else if (key == "type") {
                set_action(node, key, Step::Action::Type);
                step.text = text_value(node, key);
            } else if (key == "screenshot") {
                set_action(node, key, Step::Action::Screenshot);
                step.text = text_value(node, key);
            } else if (key == "capture") {
                const auto *s = node.as_string();
                if (!s || (s->get() != "start" && s->get() != "stop"))
                    fail(node, "capture must be \"start\" or \"stop\"");
                set_action(node, key,
                           s->get() == "start" ? Step::Action::CaptureStart
                                               : Step::Action::CaptureStop);
                capture_line_ = line;
            } else if (key == "input") {
                set_action(node, key, Step::Action::Input);
                step.sound.kind = sound_kind(node);
            } else if (key == "hz") {
                const auto v = node.value<double>();
                if (!v || !(*v >= 1 && *v <= 7800))
                    fail(node, "hz must be a frequency of 1 to 7800 Hz");
                step.sound.hz = *v;
                hz_line = line;
            } else if (key == "stop") {
                const auto *b = node.as_boolean();
                if (!b || !b->get())
                    fail(node, "stop takes only true");
                set_action(node, key, Step::Action::Stop);
            } else if (key == "hold") {
                step.hold = positive_seconds(node, key);
                hold_line = line;
            } else if (key == "bounce_ms") {
                step.bounce_ms = seconds(node, key);
                if (*step.bounce_ms > 100)
                    fail(node, "bounce_ms must be at most 100");
                bounce_line = line;
            } else if (key == "scale") {
                const auto *i = node.as_integer();
                if (!i || i->get() < 1 || i->get() > 8)
                    fail(node, "scale must be an integer 1..8");
                step.scale = unsigned(i->get());
                scale_line = line;
            } else if (key == "file") {
                file = text_value(node, key);
                file_line = line;
            } else {
                fail(node, "unknown key '" + key + "' in a step");
            }
        }

        // Timing's and actions' companions without them.
        if (timeout_line && step.timing != Step::Timing::After)
            fail(timeout_line, "timeout goes with after");
        if (hold_line && step.action != Step::Action::Tap)
            fail(hold_line, "hold goes with tap");
        if (bounce_line && step.action != Step::Action::Press &&
            step.action != Step::Action::Release && step.action != Step::Action::Tap)
            fail(bounce_line, "bounce_ms goes with press, release or tap");
        if (scale_line && step.action != Step::Action::Screenshot)
            fail(scale_line, "scale goes with screenshot");
        const bool takes_file =
            step.action == Step::Action::CaptureStart ||
            (step.action == Step::Action::Input && step.sound.kind == InputSound::Kind::File);
        const bool takes_hz =
            step.action == Step::Action::Input && (step.sound.kind == InputSound::Kind::Tone ||
                                                   step.sound.kind == InputSound::Kind::Sweep);
        if (file_line && !takes_file)
            fail(file_line, "file goes with capture = \"start\" or input = \"file\"");
        if (hz_line && !takes_hz)
            fail(hz_line, "hz goes with input = \"tone\" or \"sweep\"");
        if (takes_hz && !hz_line)
            fail(action_line, "input = \"tone\" and \"sweep\" need hz = FREQUENCY");
        if (step.action == Step::Action::Input && step.sound.kind == InputSound::Kind::File) {
            if (file.empty())
                fail(action_line, "input = \"file\" needs file = \"NAME.wav\"");
            step.sound.file = file;
        }
        if (step.action == Step::Action::CaptureStart) {
            if (file.empty())
                fail(action_line, "capture = \"start\" needs file = \"NAME.wav\"");
            step.text = file;
        }
        if (step.timing == Step::Timing::Previous && step.action == Step::Action::None)
            fail(step.line, "a step needs a time (at, wait, after) or an action");
        return step;
    }

    const std::string &file_;
    unsigned at_line_ = 0, capture_line_ = 0; // of the step being read
};

} // namespace

bool Scenario::captures() const {
    return std::any_of(steps.begin(), steps.end(), [](const ScenarioStep &s) {
        return s.action == ScenarioStep::Action::CaptureStart;
    });
}

std::string Scenario::where(const ScenarioStep &step) const {
    return file + ":" + std::to_string(step.line);
}

Scenario parse_scenario(std::string_view text, const std::string &file) {
    return Parser(file).parse(text);
}

Scenario load_scenario(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw ScenarioError(path + ": cannot read: " + std::strerror(errno));
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    const bool failed = std::ferror(f);
    const int error = errno;
    std::fclose(f);
    if (failed)
        throw ScenarioError(path + ": cannot read: " + std::strerror(error));
    return parse_scenario(text, path);
}

Scenario demo_scenario() {
    return parse_scenario(demo_scenario_text(), "scenarios/demo.toml");
}

} // namespace vorn
