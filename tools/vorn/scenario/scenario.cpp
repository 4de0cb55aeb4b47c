/*
 * Turns a scenario's TOML text into a checked Scenario, stopping at the first fault it meets with
 * a ScenarioError that names file and line. A Parser walks the keys in file order; for a step it
 * finds each key's reader in a table, gathers the values in a Draft, checks which keys go together
 * once all are read, and then checks the step against those before it. load_scenario adds what
 * needs the disk: it reads the file and resolves the paths in it against the scenario's own
 * directory, while parse_scenario leaves them as written.
 */
#include "tools/vorn/scenario/scenario.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <sstream>

#include <toml++/toml.h>

#include "board/audio/wav_source.h"
#include "board/devices/flash_file.h"
#include "board/state/snapshot.h"
#include "tools/vorn/output_names.h"

namespace vorn {

namespace {

using Step = ScenarioStep;

constexpr double kMaxSeconds = 24 * 3600.0; // a day of emulated time: surely a typo beyond

// toml++ streams a node's type as a word such as "integer", which the messages use to say what was
// found instead.
std::string type_name(const toml::node &node) {
    std::ostringstream out;
    out << node.type();
    return out.str();
}

// Reads one scenario's TOML into the data, reporting the first fault with its line.
class Parser {
  public:
    // A reference to the name is kept, not a copy, so the string passed in has to outlive the
    // parser.
    explicit Parser(const std::string &file) : file_(file) {}

    Scenario parse(std::string_view text) {
        toml::table root;
        try {
            root = toml::parse(text, std::string_view(file_));
        } catch (const toml::parse_error &e) {
            // A syntax error becomes a ScenarioError like the parser's other faults, so callers
            // have one type to catch. toml++ also refuses a key given twice, so the readers below
            // need not look for duplicates.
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
            else if (key == "board")
                scenario.board = parse_board(*node);
            else
                fail(*node, "unknown key '" + key +
                                "' (a scenario has name, length, [board] and [[step]] "
                                "tables)");
        }
        if (scenario.name.empty())
            fail(1, "missing name = \"...\"");
        return scenario;
    }

  private:
    using Entry = std::pair<std::string, const toml::node *>;

    ScenarioBoard parse_board(const toml::node &node) const {
        const toml::table *table = node.as_table();
        if (!table)
            fail(node, "board must be a [board] table, not " + type_name(node));
        ScenarioBoard board;
        board.line = node.source().begin.line;
        for (const auto &[key, value] : in_file_order(*table)) {
            // The key picks the member to fill, so one text_value call serves all four; a null
            // pointer marks an unknown key.
            std::string *field = key == "load_state"  ? &board.load_state
                                 : key == "flash"     ? &board.flash
                                 : key == "eeprom"    ? &board.eeprom
                                 : key == "unaligned" ? &board.unaligned
                                                      : nullptr;
            if (!field)
                fail(*value, "unknown key '" + key +
                                 "' in [board] (it has load_state, flash, eeprom and unaligned)");
            *field = text_value(*value, key);
        }
        // An empty value means that the key was not given and passes. The key's own line is not
        // kept, so a wrong word is reported at the line of the [board] table.
        if (!board.unaligned.empty() && board.unaligned != "off" && board.unaligned != "warn" &&
            board.unaligned != "fault")
            fail(board.line, "unaligned must be \"off\", \"warn\" or \"fault\"");
        return board;
    }

    // A table's entries by their position in the file, so that the first fault is reported.
    static std::vector<Entry> in_file_order(const toml::table &table) {
        // toml++ keeps a table sorted by key, so plain iteration would meet `after` before `wait`
        // wherever they stand in the file. The entries hold pointers into the table, which has to
        // stay alive while they are used.
        std::vector<Entry> entries;
        for (const auto &[key, node] : table)
            entries.emplace_back(std::string(key.str()), &node);
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            // The column decides between keys on one line, as in an inline table: in { wait = 1,
            // at = 2 } wait is read first, and the complaint falls on at.
            const auto &sa = a.second->source().begin, &sb = b.second->source().begin;
            return sa.line != sb.line ? sa.line < sb.line : sa.column < sb.column;
        });
        return entries;
    }

    // The parser's faults leave through here as FILE:LINE: and the message. Being [[noreturn]], it
    // lets functions such as sound_kind end in a failure without a return value.
    [[noreturn]] void fail(unsigned line, const std::string &what) const {
        throw ScenarioError(one_line(file_ + ":" + std::to_string(line) + ": " + what));
    }

    // A message quotes the file's text (and toml++ quotes what it saw): control characters
    // are written as escapes, so that every error stays on one line.
    static std::string one_line(const std::string &text) {
        std::string out;
        for (const char c : text) {
            // Where char is signed, a byte of 0x80 or more would be negative, count as below 0x20
            // and be escaped. The cast lets UTF-8 text through unchanged, while byte 27 still
            // comes out as \x1b.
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
        // A value of another type is taken as an empty string, which matches no kind and so ends
        // in the same message as an unknown word.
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
        // Refusing an empty string here lets an empty member stand for a key that was not given:
        // parse tests the name that way, parse_board unaligned, and check_companions file.
        if (s->get().empty())
            fail(node, key + " must not be empty");
        return s->get();
    }

    // Outputs are written inside the run's output directory and nowhere else, so that a
    // scenario from someone else cannot reach the user's other files.
    void check_output_name(unsigned line, const std::string &key, const std::string &name) const {
        // A null result means that the name will do; otherwise the returned text is a string
        // literal that goes straight into the message.
        if (const char *fault = output_name_fault(name))
            fail(line, key + " = \"" + name + "\": " + fault);
    }
    // A name that says another kind of file than the one written (see output_names.h).
    void check_output_kind(unsigned line, const std::string &key, const std::string &name,
                           const std::string &problem) const {
        if (!problem.empty())
            fail(line, key + " = \"" + name + "\": " + problem);
    }
    // Reads the names that screenshot and save write to. A capture's name comes from the separate
    // `file` key, which may belong to an input instead, so it is checked later, in
    // check_companions.
    std::string output_name(const toml::node &node, const std::string &key) const {
        std::string name = text_value(node, key);
        check_output_name(node.source().begin.line, key, name);
        return name;
    }
    // A plain name below --out: parts separated by '/', none of them empty, "." or "..".
    static const char *output_name_fault(std::string_view name) {
        if (name.starts_with('/'))
            return "an absolute path, but outputs go inside --out";
        if (name.find('\0') != std::string_view::npos)
            return "a NUL byte in the name";
        // The loop also runs with start equal to the size, so that a trailing slash is seen as an
        // empty last part: in "shots/" the slash is at 5, start becomes 6, the size, and the empty
        // part is refused. For the last part end is the size, so start steps past it and the loop
        // ends.
        for (size_t start = 0; start <= name.size();) {
            const size_t end = std::min(name.find('/', start), name.size());
            const std::string_view part = name.substr(start, end - start);
            if (part == "..")
                return "a \"..\" part, but outputs go inside --out";
            if (part.empty() || part == ".")
                return "an empty or \".\" part: name a file inside --out, as DIR/NAME";
            start = end + 1;
        }
        return nullptr;
    }

    // Bytes written as their values, 0..255 each.
    std::string byte_values(const toml::array &array, const std::string &key) const {
        if (array.empty())
            fail(array, key + " must not be empty");
        std::string bytes;
        // [72, 105, 0] gives the two bytes of "Hi" and a zero byte. std::string holds the zero
        // like any other, so whoever uses the text must go by its size and not by a terminator.
        for (const toml::node &element : array) {
            const auto *i = element.as_integer();
            if (!i || i->get() < 0 || i->get() > 255)
                fail(element, key + " as an array holds byte values 0..255");
            bytes.push_back(char(uint8_t(i->get())));
        }
        return bytes;
    }

    double seconds(const toml::node &node, const std::string &key) const {
        double value;
        // TOML keeps whole numbers and floating-point ones as different types, so 2 and 2.0 are
        // read separately to mean the same time.
        if (const auto *i = node.as_integer())
            value = double(i->get());
        else if (const auto *f = node.as_floating_point())
            value = f->get();
        else
            fail(node, key + " must be a number of seconds, not " + type_name(node));
        // TOML has inf and nan as values. NaN compares false with everything, so without isfinite
        // it would slip past both this range test and the next one.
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

    // Reads what press, release and tap act on: a key by number or hex digit, or one of the two
    // buttons. The button results carry 0 as their number, which has no meaning for them.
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
        // One hex digit of either case is a key, so "A", "a" and the integer 10 all give key 10.
        // The string "10" has two characters and is refused. The cast is there because isxdigit is
        // undefined for negative values other than EOF.
        if (v.size() == 1 && std::isxdigit(static_cast<unsigned char>(v[0])))
            return {ScenarioInput::Kind::Key, unsigned(std::stoul(v, nullptr, 16))};
        fail(node, expected + ", not \"" + v + "\"");
    }

    // Adds the steps in file order and carries three things from one to the next: a lower bound on
    // the time, the last cycle number and whether a capture is running. parse_step has already
    // checked a step's keys among themselves; here its place among the other steps is checked.
    void parse_steps(const toml::node &node, Scenario &scenario) {
        const auto *steps = node.as_array();
        if (!steps || !steps->is_array_of_tables())
            fail(node, "step must be [[step]] tables");
        double earliest = 0; // the earliest time the previous step can happen at
        uint64_t last_cycle = 0;
        bool capturing = false;
        for (const toml::node &entry : *steps) {
            // The test for an array of tables above is what makes it right to dereference
            // as_table() without a check.
            Step step = parse_step(*entry.as_table());
            // The flag follows the order in the file: start, stop, stop fails at the second stop.
            // A stop step has a capture key by definition, so capture_line_ is this step's line.
            // The test has to come before the flag is updated below, or a stop would clear the
            // flag first and then be refused.
            if (step.action == Step::Action::CaptureStop && !capturing)
                fail(capture_line_, "capture = \"stop\" without a capture started before it");
            if (step.action == Step::Action::CaptureStart ||
                step.action == Step::Action::CaptureStop)
                capturing = step.action == Step::Action::CaptureStart;
            switch (step.timing) {
            case Step::Timing::At:
                // The slack absorbs rounding in the summed waits: 0.1 + 0.2 gives slightly more
                // than 0.3 in binary, so at = 0.3 after those two waits would otherwise be
                // refused.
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
                // A wait moves the bound on by its length: at = 2, then wait = 1, makes it 3, and
                // a following at = 2.5 is refused. For `after` the moment its text turns up is
                // unknown here, so just its wait is added and the true time may be later.
                earliest += step.wait;
                break;
            case Step::Timing::Cycle:
                // Cycle numbers are compared with each other and not with times in seconds, so a
                // cycle step leaves `earliest` alone. Two steps at the same cycle are allowed.
                if (step.cycle < last_cycle)
                    fail(cycle_line_, "cycle = " + std::to_string(step.cycle) +
                                          " is earlier than the cycle step before it (" +
                                          std::to_string(last_cycle) + ")");
                last_cycle = step.cycle;
                break;
            // A step without a timing key moves neither bound.
            case Step::Timing::Previous:
                break;
            }
            scenario.steps.push_back(std::move(step));
        }
    }

    // A step as its keys are read: the step, and the line of each key given.
    struct Draft {
        Step step;
        // `file` is held here at first because it may stand before the action that decides whether
        // it names a capture to write or a sound to play.
        std::string action_key, file;
        unsigned action_line = 0;
        std::map<std::string, unsigned, std::less<>> lines;
        // Lines count from 1, so 0 can mean that the key was not given and callers use the result
        // as a yes or no. The map's std::less<> lets a string_view be looked up without making a
        // string of it.
        unsigned line(std::string_view key) const {
            const auto it = lines.find(key);
            return it == lines.end() ? 0 : it->second;
        }
    };
    using KeyReader = void (*)(const Parser &, const toml::node &, const std::string &, Draft &);
    // The readers are plain function pointers, so they can capture nothing and get the parser and
    // the draft as arguments.
    struct StepKey {
        std::string_view key;
        KeyReader read;
    };
    // What may follow from an action or a timing, and the message when it does not.
    struct Companion {
        std::string_view key;
        bool (*fits)(const Step &);
        const char *message;
    };

    // Readers call this before they store the action's value. Type, screenshot and save share
    // step.text, so a second action has to be refused before it overwrites what the first one put
    // there.
    void set_action(const toml::node &node, const std::string &key, Step::Action action,
                    Draft &d) const {
        if (!d.action_key.empty())
            fail(node, "one action a step: '" + key + "' after '" + d.action_key + "' (line " +
                           std::to_string(d.action_line) + ")");
        d.action_key = key;
        d.action_line = node.source().begin.line;
        d.step.action = action;
    }

    static bool is_input(const Step &s, std::initializer_list<InputSound::Kind> kinds) {
        return s.action == Step::Action::Input &&
               std::find(kinds.begin(), kinds.end(), s.sound.kind) != kinds.end();
    }
    // Decides three things in check_companions: whether `file` may be given, whether it must be,
    // and where its value ends up. A new action that takes a file has to be added here.
    static bool takes_file(const Step &s) {
        return s.action == Step::Action::CaptureStart || is_input(s, {InputSound::Kind::File});
    }
    static bool takes_hz(const Step &s) {
        return is_input(s, {InputSound::Kind::Tone, InputSound::Kind::Sweep});
    }

    // Every key a step may have, and how it is read.
    static std::span<const StepKey> step_keys() {
        using S = Step;
        // To add a key, add a row here and, if it depends on an action or a timing, one in
        // kCompanions. The lambdas sit inside a member function and so may use the parser's
        // private helpers.
        static const StepKey
            keys[] =
                {
                    {"at",
                     [](const Parser &p, const toml::node &n, const std::string &key, Draft &d) {
                         // A key's line is recorded once its reader has returned, so this finds a
                         // wait that stood earlier in the step, also one that belongs to an
                         // `after`. The opposite order is caught by the reader of wait.
                         if (d.line("wait"))
                             p.fail(n, "at cannot go with wait");
                         refuse_timings(p, n, key, d, {S::Timing::After, S::Timing::Cycle});
                         d.step.timing = S::Timing::At;
                         d.step.at = p.seconds(n, key);
                     }},
                    {"wait",
                     [](const Parser &p, const toml::node &n, const std::string &key, Draft &d) {
                         refuse_timings(p, n, key, d, {S::Timing::At, S::Timing::Cycle});
                         d.step.wait = p.seconds(n, key);
                         // With `after`, a wait is a delay on top of it and must not replace that
                         // timing. If wait comes first, the reader of `after` overwrites the
                         // timing and leaves step.wait as it is, so both orders give the same
                         // step.
                         if (d.step.timing == S::Timing::Previous)
                             d.step.timing = S::Timing::Wait;
                     }},
                    {"after",
                     [](const Parser &p, const toml::node &n, const std::string &key, Draft &d) {
                         refuse_timings(p, n, key, d, {S::Timing::At, S::Timing::Cycle});
                         d.step.timing = S::Timing::After;
                         d.step.after = p.text_value(n, key);
                     }},
                    {"cycle", &read_cycle},
                    {"timeout", [](const Parser &p, const toml::node &n, const std::string &key,
                                   Draft &d) { d.step.timeout = p.positive_seconds(n, key); }},
                    {"press", &read_key_action<S::Action::Press>},
                    {"release", &read_key_action<S::Action::Release>},
                    {"tap", &read_key_action<S::Action::Tap>},
                    {"type", &read_type},
                    {"screenshot", &read_output_action<S::Action::Screenshot>},
                    {"save", &read_output_action<S::Action::Save>},
                    {"capture",
                     [](const Parser &p, const toml::node &n, const std::string &key, Draft &d) {
                         const auto *s = n.as_string();
                         if (!s || (s->get() != "start" && s->get() != "stop"))
                             p.fail(n, "capture must be \"start\" or \"stop\"");
                         p.set_action(n, key,
                                      s->get() == "start" ? S::Action::CaptureStart
                                                          : S::Action::CaptureStop,
                                      d);
                     }},
                    {"trace",
                     [](const Parser &p, const toml::node &n, const std::string &key, Draft &d) {
                         const auto *s = n.as_string();
                         if (!s || (s->get() != "start" && s->get() != "stop"))
                             p.fail(n, "trace must be \"start\" or \"stop\"");
                         p.set_action(
                             n, key,
                             s->get() == "start" ? S::Action::TraceStart : S::Action::TraceStop, d);
                     }},
                    {"input",
                     [](const Parser &p, const toml::node &n, const std::string &key, Draft &d) {
                         p.set_action(n, key, S::Action::Input, d);
                         // Sets the kind alone and leaves the rest of the sound, since hz may have
                         // been read before input and must survive.
                         d.step.sound.kind = p.sound_kind(n);
                     }},
                    {"hz",
                     [](const Parser &p, const toml::node &n, const std::string &, Draft &d) {
                         // value<double>() takes 440 as well as 440.0. The range is tested in the
                         // negative so that NaN, for which both comparisons are false, is refused
                         // too.
                         const auto v = n.value<double>();
                         if (!v || !(*v >= 1 && *v <= 7800))
                             p.fail(n, "hz must be a frequency of 1 to 7800 Hz");
                         d.step.sound.hz = *v;
                     }},
                    {"stop",
                     [](const Parser &p, const toml::node &n, const std::string &key, Draft &d) {
                         const auto *b = n.as_boolean();
                         // stop = false is refused instead of being taken as a step that does
                         // nothing.
                         if (!b || !b->get())
                             p.fail(n, "stop takes only true");
                         p.set_action(n, key, S::Action::Stop, d);
                     }},
                    {"hold", [](const Parser &p, const toml::node &n, const std::string &key,
                                Draft &d) { d.step.hold = p.positive_seconds(n, key); }},
                    {"bounce_ms",
                     [](const Parser &p, const toml::node &n, const std::string &key, Draft &d) {
                         // seconds() serves here for its checks of a finite number of 0 or more;
                         // the value is not converted and stays in milliseconds.
                         d.step.bounce_ms = p.seconds(n, key);
                         if (*d.step.bounce_ms > 100)
                             p.fail(n, "bounce_ms must be at most 100");
                     }},
                    {"scale",
                     [](const Parser &p, const toml::node &n, const std::string &, Draft &d) {
                         // An integer is required, so 2.0 is refused although it is a whole
                         // number.
                         const auto *i = n.as_integer();
                         if (!i || i->get() < 1 || i->get() > 8)
                             p.fail(n, "scale must be an integer 1..8");
                         d.step.scale = unsigned(i->get());
                     }},
                    {"file", [](const Parser &p, const toml::node &n, const std::string &key,
                                Draft &d) { d.file = p.text_value(n, key); }},
                };
        return keys;
    }
    // A step is timed one way: KEY is refused after a key that timed it as one of `refused`.
    static void refuse_timings(const Parser &p, const toml::node &n, const std::string &key,
                               const Draft &d, std::initializer_list<Step::Timing> refused) {
        // The array is indexed by the Timing value, so its order has to follow the enumerators.
        // The empty first entry is for a step not timed yet.
        static const char *const kKeys[] = {"", "at", "wait", "after", "cycle"};
        for (const Step::Timing timing : refused)
            if (d.step.timing == timing)
                p.fail(n, key + " cannot go with " + kKeys[int(timing)]);
    }

    static void read_cycle(const Parser &p, const toml::node &n, const std::string &key, Draft &d) {
        // A cycle stands alone: it is refused after any of the other three timing keys, and their
        // readers refuse to follow it.
        refuse_timings(p, n, key, d, {Step::Timing::At, Step::Timing::Wait, Step::Timing::After});
        const auto *i = n.as_integer();
        if (!i || i->get() < 0)
            p.fail(n, "cycle must be a whole number of CPU cycles from power-up, 0 or more");
        d.step.timing = Step::Timing::Cycle;
        d.step.cycle = uint64_t(i->get());
    }
    // Text, or its bytes as values (for bytes that a TOML string cannot hold).
    static void read_type(const Parser &p, const toml::node &n, const std::string &key, Draft &d) {
        // type = "A" and type = [65] give the same text. The array form has its own range check,
        // while the string form goes through text_value.
        const auto *bytes = n.as_array();
        if (!bytes)
            return read_text_action<Step::Action::Type>(p, n, key, d);
        p.set_action(n, key, Step::Action::Type, d);
        d.step.text = p.byte_values(*bytes, key);
    }
    template <Step::Action action>
    static void read_key_action(const Parser &p, const toml::node &n, const std::string &key,
                                Draft &d) {
        // The action is a template argument so that press, release and tap each get a function of
        // the plain KeyReader type from one body.
        p.set_action(n, key, action, d);
        d.step.input = p.input_value(n, key);
    }
    template <Step::Action action>
    static void read_text_action(const Parser &p, const toml::node &n, const std::string &key,
                                 Draft &d) {
        p.set_action(n, key, action, d);
        d.step.text = p.text_value(n, key);
    }

    template <Step::Action action>
    static void read_output_action(const Parser &p, const toml::node &n, const std::string &key,
                                   Draft &d) {
        p.set_action(n, key, action, d);
        d.step.text = p.output_name(n, key);
        // The picture's name gets a second check of the kind of file it says. A save has the check
        // of its path alone.
        if (action == Step::Action::Screenshot)
            p.check_output_kind(n.source().begin.line, key, d.step.text,
                                screenshot_name_problem(d.step.text));
    }

    // Timing's and actions' companions, checked in this order once every key is read.
    static constexpr Companion kCompanions[] = {
        {"timeout", [](const Step &s) { return s.timing == Step::Timing::After; },
         "timeout goes with after"},
        {"hold", [](const Step &s) { return s.action == Step::Action::Tap; }, "hold goes with tap"},
        {"bounce_ms",
         [](const Step &s) {
             return s.action == Step::Action::Press || s.action == Step::Action::Release ||
                    s.action == Step::Action::Tap;
         },
         "bounce_ms goes with press, release or tap"},
        {"scale", [](const Step &s) { return s.action == Step::Action::Screenshot; },
         "scale goes with screenshot"},
        {"file", &takes_file, "file goes with capture = \"start\" or input = \"file\""},
        {"hz", &takes_hz, "hz goes with input = \"tone\" or \"sweep\""},
    };

    // Reads one [[step]] table in two passes: the keys in file order through their readers, then
    // the rules between keys. An unknown key, a bad value or a second action stops the first pass
    // at its own line.
    Step parse_step(const toml::table &table) {
        Draft d;
        d.step.line = table.source().begin.line;
        for (const auto &[name, node] : in_file_order(table)) {
            const std::string &key = name; // clang before 16 captures no structured binding
            const std::span<const StepKey> keys = step_keys();
            const auto known = std::find_if(keys.begin(), keys.end(),
                                            [&](const StepKey &k) { return k.key == key; });
            if (known == keys.end())
                fail(*node, "unknown key '" + key + "' in a step");
            // The reader has to run before the key's line is recorded, so that d.lines holds just
            // the keys before this one while it looks for conflicts.
            known->read(*this, *node, key, d);
            d.lines[key] = node->source().begin.line;
        }
        // The draft ends with this function, so the lines that parse_steps may still need for its
        // messages are kept in the parser. They are 0 when the key is absent, but parse_steps uses
        // them just for steps timed by that key.
        at_line_ = d.line("at");
        cycle_line_ = d.line("cycle");
        if (d.line("capture"))
            capture_line_ = d.line("capture");
        // This has to wait until the last key is read, because a companion may stand first: hold
        // on one line and tap on the next is a good step.
        check_companions(d);
        // A member of a local is not moved from by itself on return; without std::move the step
        // would be copied.
        return std::move(d.step);
    }

    void check_companions(Draft &d) const {
        Step &step = d.step;
        // A companion in the wrong place is reported at its own line: press with hold fails at
        // hold. Since the table's order decides, a step with two such keys reports the one listed
        // first, not the one that comes first in the file.
        for (const Companion &c : kCompanions)
            if (d.line(c.key) && !c.fits(step))
                fail(d.line(c.key), c.message);
        // Here and for a missing file the key has no line of its own, so the action's line is
        // given.
        if (takes_hz(step) && !d.line("hz"))
            fail(d.action_line, "input = \"tone\" and \"sweep\" need hz = FREQUENCY");
        if (takes_file(step) && d.file.empty())
            fail(d.action_line, step.action == Step::Action::CaptureStart
                                    ? "capture = \"start\" needs file = \"NAME.wav\""
                                    : "input = \"file\" needs file = \"NAME.wav\"");
        // A capture's file is written, so its name must stay below the output directory and say
        // the right kind of file. An input's file is read instead: its name may be absolute or
        // contain "..", and load_scenario looks for it later.
        if (step.action == Step::Action::CaptureStart) {
            check_output_name(d.line("file"), "file", d.file);
            check_output_kind(d.line("file"), "file", d.file, capture_name_problem(d.file));
            step.text = d.file;
        } else if (takes_file(step))
            step.sound.file = d.file;
        // A time without an action is a valid step that just lets time pass, and an action without
        // a time is valid too. An empty [[step]] table has neither and ends up here.
        if (step.timing == Step::Timing::Previous && step.action == Step::Action::None)
            fail(step.line, "a step needs a time (at, wait, after, cycle) or an action");
    }

    const std::string &file_;
    unsigned at_line_ = 0, cycle_line_ = 0, capture_line_ = 0; // of the step being read
};

} // namespace

// Looking for a start is enough: parse_steps refuses a stop that has no start before it.
bool Scenario::captures() const {
    return std::any_of(steps.begin(), steps.end(), [](const ScenarioStep &s) {
        return s.action == ScenarioStep::Action::CaptureStart;
    });
}

bool Scenario::traces() const {
    return std::any_of(steps.begin(), steps.end(), [](const ScenarioStep &s) {
        return s.action == ScenarioStep::Action::TraceStart;
    });
}

// Gives the same FILE:LINE form as the parser's messages, for faults found after parsing. The line
// is that of the step's table, not of a single key in it.
std::string Scenario::where(const ScenarioStep &step) const {
    return file + ":" + std::to_string(step.line);
}

namespace {

// The sound files a scenario plays into the codec are found beside it, wherever it is run
// from; a missing one is the scenario's error.
void resolve_input_files(Scenario &scenario, const std::filesystem::path &dir) {
    // For a scenario at tests/a.toml, file = "beep.wav" becomes tests/beep.wav. Steps with other
    // actions or sounds made without a file are passed over.
    for (ScenarioStep &step : scenario.steps) {
        if (step.action != ScenarioStep::Action::Input || step.sound.kind != InputSound::Kind::File)
            continue;
        const std::string given = step.sound.file;
        const std::filesystem::path file = dir / given; // an absolute `given` stays as it is
        std::error_code error;
        // The form with an error_code does not throw filesystem_error, so a path that cannot be
        // looked up still ends in a ScenarioError with the step's line.
        const std::filesystem::file_status status = std::filesystem::status(file, error);
        if (!std::filesystem::exists(status))
            throw ScenarioError(scenario.where(step) + ": file = \"" + given +
                                "\": no such file (" + file.string() + ")");
        if (std::filesystem::is_directory(status))
            throw ScenarioError(scenario.where(step) + ": file = \"" + given +
                                "\": a directory, not a sound file");
        if (const std::string why = user_file_problem(file.string(), kSoundFile); !why.empty())
            throw ScenarioError(scenario.where(step) + ": file = \"" + given + "\": " + why);
        // Replaced after the checks have passed; until then the messages quote the name as the
        // scenario gives it.
        step.sound.file = file.string();
    }
}

// The board's files are found beside the scenario too; the snapshot and the flash must be
// there (an EEPROM file is made when missing).
void resolve_board_files(Scenario &scenario, const std::filesystem::path &dir) {
    ScenarioBoard &board = scenario.board;
    const std::string where = scenario.file + ":" + std::to_string(board.line) + ": ";
    // The rows hold pointers to the board's own strings, so writing through them changes the
    // scenario. Their order decides which fault is reported first. `unaligned` is missing on
    // purpose, being a mode and not a path.
    const struct {
        const char *key;
        std::string *file;
        const FileLimit *limit; // nullptr: need not exist
    } files[] = {{"load_state", &board.load_state, &kSnapshotFile},
                 {"flash", &board.flash, &FlashFile::kLimit},
                 {"eeprom", &board.eeprom, nullptr}};
    for (const auto &[key, file, limit] : files) {
        // An empty string means that the key was not given. Joining it to the directory would turn
        // it into a path and make it look as if it had been.
        if (file->empty())
            continue;
        const std::string given = *file;
        *file = (dir / given).string(); // an absolute `given` stays as it is
        // The EEPROM's path is resolved like the others, but nothing about the file is checked
        // here.
        if (!limit)
            continue;
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(*file, error);
        if (!std::filesystem::exists(status))
            throw ScenarioError(where + key + " = \"" + given + "\": no such file (" + *file + ")");
        if (const std::string why = user_file_problem(*file, *limit); !why.empty())
            throw ScenarioError(where + key + " = \"" + given + "\": " + why);
    }
}

} // namespace

// Works on the text alone: `file` is a label for messages and for Scenario::file, and the paths
// inside the scenario stay relative as written.
Scenario parse_scenario(std::string_view text, const std::string &file) {
    return Parser(file).parse(text);
}

Scenario load_scenario(const std::string &path) {
    std::vector<uint8_t> bytes;
    try {
        // A file that cannot be read is reported as a ScenarioError as well, so callers handle
        // reading, parsing and resolving in one way.
        bytes = read_user_file(path, kScenarioFile);
    } catch (const UserFileError &e) {
        throw ScenarioError(e.what());
    }
    const std::string text(bytes.begin(), bytes.end());
    Scenario scenario = parse_scenario(text, path);
    // Resolving comes after the whole text has parsed, so a fault in the text is reported before a
    // missing file. For a path without a directory parent_path() is empty, and the names stay
    // relative to the current directory.
    resolve_input_files(scenario, std::filesystem::path(path).parent_path());
    resolve_board_files(scenario, std::filesystem::path(path).parent_path());
    return scenario;
}

Scenario demo_scenario() {
    // The text is built in, so the path given here is a label for messages and no such file is
    // opened. Nothing is resolved either: a sound or board file named in the demo would be taken
    // as written.
    return parse_scenario(demo_scenario_text(), "scenarios/demo.toml");
}

} // namespace vorn
