/*
 * Turns the argument vector into a ParsedCommand, which holds either what to do or the text to
 * print and an exit code. parse_command_line builds a CLI11 app from the kSubcommands table: a
 * row's add function binds options to fields of one shared Choices, and after the parse the given
 * command's take function moves them into the result. Checks attached to an option see one value
 * at a time; rules that span several options, and tests of output paths, wait for the take step.
 * Refusals travel as CLI::ParseError and end in refusal(), which makes one line of them. Nothing
 * is run or written here.
 */
#include "tools/vorn/command_line.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <CLI/CLI.hpp>
#include <unistd.h>

#include "board/assets/screen_picture.h"
#include "board/audio/wav_source.h"
#include "board/core/cpu.h"
#include "board/core/elf_image.h"
#include "board/devices/flash_file.h"
#include "board/state/snapshot.h"
#include "board/trace/trace_groups.h"
#include "tools/vorn/asset_options.h"
#include "tools/vorn/output_names.h"
#include "tools/vorn/scenario/session_recorder.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;

// Help without CLI11's type placeholders and lists: each option's value by name, and its
// default when it has one.
class PlainHelp : public CLI::Formatter {
  public:
    // CLI11 keeps short and long names apart and without their dashes, so both lists are joined
    // here with the dashes put back: v and verbose become "-v,--verbose".
    std::string make_option_name(const CLI::Option *opt, bool positional) const override {
        if (positional)
            return opt->get_name(true, false);
        // The separator depends on whether anything is written yet, not on the position in a list,
        // so the first long name gets its comma only when a short name precedes it.
        std::string names;
        for (const std::string &n : opt->get_snames())
            names += (names.empty() ? "-" : ",-") + n;
        for (const std::string &n : opt->get_lnames())
            names += (names.empty() ? "--" : ",--") + n;
        return names;
    }
    // Valued options name their value with option_text(); flags take none.
    std::string make_option_opts(const CLI::Option *opt) const override {
        const bool positional = opt->get_lnames().empty() && opt->get_snames().empty();
        // An expected maximum of 0 marks a flag. A positional already shows its own name, so a
        // value name after it would be noise.
        if (opt->get_expected_max() == 0 || positional)
            return "";
        return " " +
               (opt->get_option_text().empty() ? std::string("VALUE") : opt->get_option_text());
    }
    std::string make_option_desc(const CLI::Option *opt) const override {
        std::string text = opt->get_description();
        // The default string is empty unless capture_default_str() or default_str() set it, so an
        // option without either shows no "(default ...)" even if its variable starts with a value.
        if (opt->get_expected_max() != 0 && !opt->get_default_str().empty())
            text += " (default " + opt->get_default_str() + ")";
        return text;
    }
};

// "T" or "T=NAME": a screenshot at T emulated seconds from power-up.
Screenshot parse_screenshot(const std::string &arg, const char *option = "--screenshot",
                            const char *prefix = "screen") {
    // Without an equals sign, find gives npos and substr(0, npos) is the whole argument. So
    // "2.5=a.png" gives 2.5 and a.png, while "2.5" gives the default name, screen-2.50s.png.
    const size_t eq = arg.find('=');
    const std::string time = arg.substr(0, eq);
    char *end = nullptr;
    const double at = std::strtod(time.c_str(), &end);
    // The empty text is tested apart because strtod leaves end at the terminator there, which
    // looks like a complete number. The range is written as a negated comparison so that "nan",
    // which strtod accepts, is refused too.
    if (time.empty() || *end != '\0' || !(at >= 0 && at <= 3600))
        throw CLI::ValidationError(option, arg + ": expected T or T=NAME.png, T in seconds "
                                                 "from power-up (0..3600)");
    std::string name = eq == std::string::npos ? "" : arg.substr(eq + 1);
    // The default name keeps two decimals, so shots at 1.001 and 1.002 both become
    // screen-1.00s.png and check_screenshots refuses the second; close times need names of their
    // own.
    if (name.empty()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s-%.2fs.png", prefix, at);
        name = buf;
    }
    if (const std::string why = screenshot_name_problem(name); !why.empty())
        throw CLI::ValidationError(option, arg + ": " + why);
    return {at, name};
}

// A CLI11 check from a arg parser that throws std::invalid_argument.
template <typename Parse> CLI::Validator option_check(const char *name, Parse parse) {
    // The parser's result is dropped: this only decides whether the text is acceptable, and the
    // take step parses it again for the value. The parser is captured by copy because the
    // validator outlives this call.
    return CLI::Validator(
        [parse](std::string &arg) -> std::string {
            try {
                parse(arg);
                return "";
            } catch (const std::invalid_argument &e) {
                // CLI11 names the option itself.
                const std::string why = e.what();
                // Cuts a leading option name up to the first space: "--seed abc: a seed is ..."
                // becomes "abc: a seed is ...". With no space, find gives npos, npos + 1 wraps to
                // 0 and the whole message stays.
                return why.rfind("--", 0) == 0 ? why.substr(why.find(' ') + 1) : why;
            }
        },
        "", name);
}

// Why FILE cannot be read as an input file of its kind ("" if it can be): missing, a
// directory, a FIFO or a device, larger than its format holds. Nothing is opened, so that a
// FIFO cannot hold the run up.
std::string unreadable_file(const std::string &file, const FileLimit &limit) {
    // The status follows symbolic links, so a link to a directory is refused as a directory and a
    // dangling link as missing. The error_code form reports a failure through the status instead
    // of throwing out of the validator.
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!fs::exists(status))
        return file + ": no such file";
    if (fs::is_directory(status))
        return file + ": a directory, not a file";
    return user_file_problem(file, limit);
}

CLI::Validator existing_file(const FileLimit &limit) {
    return CLI::Validator([limit](std::string &file) { return unreadable_file(file, limit); }, "",
                          "FILE");
}

CLI::Validator existing_directory() {
    return CLI::Validator(
        [](std::string &dir) -> std::string {
            return fs::is_directory(dir) ? "" : dir + ": no such directory";
        },
        "", "DIR");
}

// NAME=FILE or TRACK=FILE, with FILE one to read.
template <typename Parse>
CLI::Validator file_option_check(const char *name, Parse parse, const FileLimit &limit) {
    // The order matters: file_of_option sees only an argument that the parser has already
    // accepted, and so one with a name or track and a FILE that is not empty.
    return CLI::Validator(
        [parse, limit](std::string &arg) -> std::string {
            try {
                parse(arg);
            } catch (const std::invalid_argument &e) {
                const std::string why = e.what();
                return why.rfind("--", 0) == 0 ? why.substr(why.find(' ') + 1) : why;
            }
            return unreadable_file(file_of_option(arg), limit);
        },
        "", name);
}

// A number in [min, max], or (min, max] when min itself is refused; NaN is outside.
CLI::Validator number_in(double min, double max, bool above_min = false) {
    // The bounds are captured by copy and the text is left unchanged. The range is spelled out for
    // both refusals; for number_in(0, 3600, true) it reads "more than 0, up to 3600".
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            double v = 0;
            const std::string range =
                (above_min ? "more than " + CLI::detail::to_string(min) + ", up to "
                           : CLI::detail::to_string(min) + " to ") +
                CLI::detail::to_string(max);
            // NaN needs its own test, since it compares false with both bounds and would pass the
            // range check below. Infinity is caught by that check.
            if (!CLI::detail::lexical_cast(text, v) || std::isnan(v))
                return text + " is not a number (" + range + ")";
            if (v < min || v > max || (above_min && v == min))
                return text + " is out of range (" + range + ")";
            return "";
        },
        "", "NUMBER");
}

// A whole number in [min, max].
CLI::Validator whole_in(long long min, long long max) {
    // Kept apart from number_in so that a fraction is refused instead of rounded. With bounds 0
    // and 65535, "70000" is answered with "70000 is out of range (0 to 65535)".
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            const std::string range = std::to_string(min) + " to " + std::to_string(max);
            long long v = 0;
            if (!CLI::detail::lexical_cast(text, v))
                return text + " is not a whole number (" + range + ")";
            if (v < min || v > max)
                return text + " is out of range (" + range + ")";
            return "";
        },
        "", "WHOLE");
}

} // namespace

// Used twice for a given seed: as the check on --seed during the parse, where only the refusal
// counts, and in take_soak for the value.
uint64_t parse_seed(const std::string &text) {
    const std::string why = "--seed " + text + ": a seed is a whole number from 0 to " +
                            std::to_string(std::numeric_limits<uint64_t>::max());
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so longer text is refused at
    // once, leading zeros included. Testing for digits first matters because strtoull would skip
    // spaces and accept "-1", wrapping it to a huge seed.
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument(why);
    // strtoull sets errno only on failure, so an old ERANGE has to be cleared first. Text of 20
    // digits can still overflow: 99999999999999999999 passes the length test and is refused here.
    errno = 0;
    const unsigned long long seed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        throw std::invalid_argument(why);
    return seed;
}

namespace {

// Binds the options to s by reference, so s must outlive the parse. add_run_options looks several
// of these up by name afterwards; renaming one here means renaming it there.
void add_session_options(CLI::App &cmd, SessionOptions &s) {
    // Checks run on values that are given, not on defaults, so a missing default image passes the
    // parse.
    cmd.add_option("--image", s.image,
                   "Firmware image (ELF), loaded and started by the board's monitor")
        ->check(existing_file(kImageFile))
        ->option_text("FILE")
        ->capture_default_str();
    cmd.add_option("--flash", s.flash,
                   "The board's NOR flash content, a raw image of up to 2 MB (shorter: erased "
                   "past its end; a writable FILE keeps what the program writes into the "
                   "flash). Alone: the board powers up as the chip does and runs it from its "
                   "reset vector at 0, with nothing loaded; with --image the monitor runs the "
                   "image as usual, FILE behind it on bank 0")
        ->check(existing_file(FlashFile::kLimit))
        ->option_text("FILE");
    cmd.add_option("--assets", s.assets, "Directory of the generated screens and samples")
        ->check(existing_directory())
        ->option_text("DIR")
        ->capture_default_str();
    cmd.add_option("--screen", s.screens,
                   "A screen of your own (repeatable): NAME one of inicio, menu, instrucciones, "
                   "grabando; FILE a 320x240 BMP or PNG, shown in 16 greys by luminance")
        ->check(file_option_check("SCREEN", screen_of_option, assets::kScreenFile))
        ->option_text("NAME=FILE");
    cmd.add_option("--sample", s.samples,
                   "A preset sample of your own (repeatable): TRACK 0..F; any sound file, "
                   "converted and cut or padded to the track's length")
        ->check(file_option_check("SAMPLE", track_of_option, kSoundFile))
        ->option_text("TRACK=FILE");
    cmd.add_option("--out", s.out, "Directory for the WAV file and the screenshots")
        ->option_text("DIR")
        ->capture_default_str();
    // The pointer is kept for excludes() below. CLI11 records an exclusion on both options, so the
    // pair is refused in either order on the command line.
    CLI::Option *input =
        cmd.add_option("--input", s.input, "Sound file the codec records from (any rate; looped)")
            ->check(existing_file(kSoundFile))
            ->option_text("FILE");
    cmd.add_option("--input-tone", s.input_tone,
                   "A tone of this frequency as the codec's input, 1 to 7800 (not with --input)")
        ->check(number_in(1.0, 7800.0))
        ->option_text("HZ")
        ->excludes(input);
    // There is no existing_file check here, because a missing FILE is allowed.
    cmd.add_option("--eeprom", s.eeprom,
                   "The serial EEPROM's content (1 KB at most; erased past a shorter file's "
                   "end): what the firmware writes to it is in FILE as each write ends; a "
                   "missing FILE is made then, one you may not write is used read-only "
                   "(default: erased, not kept)")
        ->option_text("FILE");
    cmd.add_flag("-v,--verbose", s.verbose,
                 "Also print the board's diagnostics about what the firmware does to it");
    cmd.add_option("--unaligned", s.unaligned,
                   "What the board does with the firmware's unaligned halfword and word "
                   "accesses, which the ARM7TDMI makes otherwise than the engine: off, warn "
                   "(once each, with --verbose), or fault (stop the board; runs about half as "
                   "fast)")
        ->check(CLI::IsMember({"off", "warn", "fault"}))
        ->option_text("off|warn|fault")
        ->capture_default_str();
}

// What a refusal says, in one line: the reason and where to find the options.
std::string failure_line(const std::string &reason) {
    // A reason can carry line breaks, from a library message or from the user's own argument, so
    // they become spaces. The final newline is added after the loop and so survives it.
    std::string line = "vorn: error: " + reason;
    for (char &c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line + " (--help lists the options)\n";
}

// CLI11's reason, reworded where its own words do not say what is wrong.
std::string reason_of(const CLI::Error &e) {
    // The rewording matches CLI11's English text; a message that matches none of the patterns
    // passes through unchanged. For example "--wav: At Most 1 required but received 2" becomes
    // "--wav given 2 times; it takes one value".
    std::string reason = e.what();
    const std::string at_most = ": At Most 1 required but received ";
    if (const size_t at = reason.find(at_most); at != std::string::npos)
        return reason.substr(0, at) + " given " + reason.substr(at + at_most.size()) +
               " times; it takes one value";
    const std::string extra = "The following argument was not expected: ";
    if (reason.rfind(extra, 0) == 0)
        return "unknown option or argument " + reason.substr(extra.size());
    const std::string extras = "The following arguments were not expected: ";
    if (reason.rfind(extras, 0) == 0)
        return "unknown options or arguments " + reason.substr(extras.size());
    return reason;
}

// The first NAME=NUMBER argument whose number overflows a long long.
std::string out_of_range_argument(int argc, const char *const *argv) {
    // Runs only after the parse has failed with a bare out_of_range that does not say which
    // argument caused it, so the arguments are searched again. In "--quiet=99999999999999999999"
    // the number overflows and the whole argument is returned.
    for (int i = 1; i < argc; ++i) {
        const char *eq = std::strchr(argv[i], '=');
        if (!eq)
            continue;
        // errno is cleared for each argument, since strtoll leaves it alone on success. Text such
        // as "--out=dir" converts to 0 without ERANGE and is passed over.
        errno = 0;
        std::strtoll(eq + 1, nullptr, 0);
        if (errno == ERANGE)
            return argv[i];
    }
    // Fits into the caller's sentence when no argument can be named.
    return "a flag";
}

// What the subcommands' options fill in as the command line is parsed.
struct Choices {
    // Options are bound straight to these fields, so the object has to stay in place until the
    // parse is over. The take functions move parts of it out, and those parts are not to be read
    // afterwards.
    RunOptions run;
    // Kept as text because a time and a name share one argument; take_run and take_save_states
    // split them once the whole command line is known.
    std::vector<std::string> screenshots, window_shots; // as given: T or T=NAME.png
    std::vector<std::string> save_states;               // as given: FILE or T=FILE
    // Empty when the option is not given; otherwise element 0 is S and element 1 is DIR.
    std::vector<std::string> save_every;                // S DIR
    SoakCommand soak;
    // Without --seed this stays as it is, giving one run with seed 1. The default shown in the
    // help is a separate string in add_soak_options, and the two have to agree.
    std::vector<std::string> seeds = {"1"};
    std::string check_file;
    std::string report_dir = VORN_REPORT_DIR;
    CLI::Option *coverage = nullptr; // given, even as ""
    // Handles to the options themselves: a field can hold a default, so only count() tells whether
    // the user gave the option.
    CLI::Option *image = nullptr, *assets = nullptr, *screen = nullptr, *sample = nullptr;
    CLI::Option *record = nullptr;
    CLI::Option *trace = nullptr, *trace_from = nullptr, *trace_to = nullptr;
    std::vector<CLI::Option *> trace_options; // those that need --trace
};

void add_trace_options(CLI::App &cmd, Choices &c) {
    RunOptions &opt = c.run;
    std::string groups;
    // The list comes from trace_group_names(), which check_trace also uses for its refusal, so the
    // help and the error name the same groups.
    for (const std::string &name : trace_group_names())
        groups += (groups.empty() ? "" : ", ") + name;
    c.trace = cmd.add_option("--trace", opt.trace,
                             "Write the board's lines as a Value Change Dump (1 ns, emulated time) "
                             "for GTKWave or sigrok")
                  ->option_text("FILE.vcd");
    // trace_from and trace_to are assigned while the list is built, because check_trace needs them
    // singly as well as in the list. An option added to this list is refused without --trace; one
    // left out of it is not.
    c.trace_options = {
        cmd.add_option("--trace-signals", opt.trace_signals,
                       "The trace's groups, comma-separated (default all: " + groups + ")")
            ->delimiter(',')
            ->option_text("GROUP,..."),
        c.trace_from = cmd.add_option("--trace-from", opt.trace_from,
                                      "Start the trace at T emulated seconds (default 0)")
                           ->check(number_in(0.0, 3600.0))
                           ->option_text("T"),
        c.trace_to = cmd.add_option("--trace-to", opt.trace_to,
                                    "End the trace at T emulated seconds (default: the run's end)")
                         ->check(number_in(0.0, 3600.0, /*above_min*/ true))
                         ->option_text("T"),
    };
}

void add_run_options(CLI::App &cmd, Choices &c) {
    RunOptions &opt = c.run;
    // Has to come first: get_option below and excludes("--input") further down look options up by
    // name and throw if they do not exist yet.
    add_session_options(cmd, opt.session);
    c.image = cmd.get_option("--image");
    c.assets = cmd.get_option("--assets");
    c.screen = cmd.get_option("--screen");
    c.sample = cmd.get_option("--sample");
    CLI::Option *scenario = cmd.add_option("--scenario", opt.scenario,
                                           "A scenario file (TOML) to play instead of the demo")
                                ->option_text("FILE");
    cmd.add_option("--seconds", opt.seconds,
                   "The emulated time from power-up at which the run ends, more than 0 and up "
                   "to 3600, also after --load-state (an end before the snapshot's time is "
                   "refused). The run lasts until then even past the scenario's stop, as a "
                   "later --screenshot or --save-state T=FILE makes it (default: the "
                   "scenario's end)")
        ->check(number_in(0.0, 3600.0, /*above_min*/ true))
        ->option_text("SECONDS");
    // The leading "!" makes this a negative flag: giving --no-demo stores false in opt.demo.
    // --no-sound works the same way.
    cmd.add_flag("!--no-demo", opt.demo, "Only start the firmware, for 10 s; press nothing")
        ->excludes(scenario);
    cmd.add_option("--wav", opt.wav,
                   "Record the codec's output into this WAV file, NAME.wav: WAV is the one "
                   "format written (default OUT/vorn.wav)")
        ->option_text("FILE.wav");
    cmd.add_option("--screenshot", c.screenshots,
                   "A PNG of the panel at T seconds from power-up (repeatable; NAME default "
                   "screen-T.png). A T after the scenario's end makes the run last until then; "
                   "one after --seconds, or before a --load-state snapshot's time, is refused")
        ->option_text("T[=NAME.png]");
    cmd.add_flag("--real-time", opt.real_time,
                 "Pace the run to the wall clock (default: as fast as the host allows)");
    cmd.add_flag("-q,--quiet", opt.quiet, "Print nothing but errors");
    // Created before the window's options, since each of them passes this pointer to excludes().
    CLI::Option *headless = cmd.add_flag("--headless", opt.headless,
                                         "No window even with a display; the window's options "
                                         "(--scale, --no-sound, --mic, --window-shot) are refused");
    cmd.add_option("--scale", opt.scale, "Window: screen pixels per panel pixel, 1 to 8")
        ->check(whole_in(1, kMaxWindowScale))
        ->option_text("N")
        ->capture_default_str()
        ->excludes(headless);
    cmd.add_flag("!--no-sound", opt.sound,
                 "Window: no live sound (the run is paced to the wall clock)")
        ->excludes(headless);
    cmd.add_flag("--mic", opt.microphone,
                 "Window: the host's microphone as the codec's input (not with --input or "
                 "--input-tone)")
        ->excludes("--input")
        ->excludes("--input-tone")
        ->excludes(headless);
    cmd.add_option("--window-shot", c.window_shots,
                   "Window: a PNG of the whole window at T seconds from power-up (repeatable; "
                   "NAME default window-T.png)")
        ->option_text("T[=NAME.png]")
        ->excludes(headless);
    cmd.add_option("--gdb", opt.gdb_port,
                   "Wait at power-up for gdb on 127.0.0.1:PORT (0: any free port, printed)")
        ->check(whole_in(0, 65535))
        ->option_text("PORT");
    // --gdb is excluded by name, so it has to be added above this line.
    c.record = cmd.add_option("--record", opt.record,
                              "Window: write what you play (keys, pushbuttons, typing on the "
                              "terminal, each at the cycle the board saw it) as a scenario, and "
                              "the codec's input (--mic, --input) beside it as NAME.mic.wav; "
                              "--headless --scenario FILE replays it, with the same sound")
                   ->option_text("FILE.toml")
                   ->excludes(headless)
                   ->excludes(scenario)
                   ->excludes("--gdb");
    cmd.add_flag("--profile", opt.profile,
                 "At the end, where the CPU's cycles went by function, and the interrupt "
                 "handlers' cost");
    cmd.add_option("--load-state", opt.snapshots.load,
                   "Go on from a snapshot (of the same image) instead of powering up; "
                   "--seconds and other times still count from power-up")
        ->option_text("FILE")
        ->check(existing_file(kSnapshotFile));
    // No check is attached, because the argument may be a plain file name or T=FILE;
    // take_save_states tells them apart and tests the file.
    cmd.add_option("--save-state", c.save_states,
                   "A snapshot of the board and the run: at the end, or at T seconds from "
                   "power-up with T=FILE (repeatable; FILE as given, not in --out)")
        ->option_text("[T=]FILE");
    // expected(2) makes the option take two separate arguments, so "--save-every 10 snaps" stores
    // "10" and "snaps".
    cmd.add_option("--save-every", c.save_every,
                   "A snapshot every S emulated seconds into DIR, keeping the last " +
                       std::to_string(kKeptSnapshots) + " (at-SECONDS.vorn)")
        ->expected(2)
        ->option_text("S DIR");
    c.coverage =
        cmd.add_option("--coverage", opt.coverage,
                       "At the end, write the firmware's source lines and functions that ran as an "
                       "lcov tracefile (merge runs with lcov -a, view with genhtml)")
            ->option_text("FILE.info");
    add_trace_options(cmd, c);
}

// Why a file could not be written at `path`, without creating it ("" if it could): an
// existing file must be writable, a new one needs a directory to be created in.
std::string unwritable_reason(const std::string &path) {
    namespace fs = std::filesystem;
    // For a file that exists, only its own permission counts. The directory matters below, where a
    // new entry has to be created.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status)) {
        if (fs::is_directory(status))
            return "is a directory";
        if (::access(path.c_str(), W_OK) != 0)
            return "not writable";
        return "";
    }
    // The empty path is tested first because back() on an empty string is undefined. A path that
    // ends in a slash and does not exist names no file to create.
    if (path.empty() || path.back() == '/')
        return "no file name";
    // A bare name such as "run.toml" has an empty parent path, which stands for the current
    // directory.
    fs::path directory = fs::path(path).parent_path();
    if (directory.empty())
        directory = ".";
    if (!fs::is_directory(directory, error))
        return "no directory " + directory.string();
    // Creating an entry takes both write and search permission on the directory.
    if (::access(directory.c_str(), W_OK | X_OK) != 0)
        return "cannot create files in " + directory.string();
    return "";
}

// Why a file could not be written at `path`, whose missing directories the run makes ("" if
// it could): the nearest of them that exists must be a directory the run may create files in.
std::string unmakeable_reason(const std::string &path) {
    // A path that exists is judged by unwritable_reason, which also refuses a directory.
    std::error_code error;
    if (fs::exists(fs::status(path, error)))
        return unwritable_reason(path);
    // Climbs to the nearest parent that exists: for "out/shots/a.png" with only "out" present, it
    // tries "out/shots" and stops at "out". A relative path may run out of parents and then means
    // the current directory; an absolute one stops at the root at the latest. If the climb stops
    // at a plain file, the next test refuses it.
    fs::path directory = fs::path(path).parent_path();
    while (!directory.empty() && !fs::exists(fs::status(directory, error)))
        directory = directory.parent_path();
    if (directory.empty())
        directory = ".";
    if (!fs::is_directory(directory, error))
        return directory.string() + " is not a directory";
    if (::access(directory.c_str(), W_OK | X_OK) != 0)
        return "cannot create files in " + directory.string();
    return "";
}

// An output file that cannot be written, refused with status 1 before the board starts.
struct UnwritableOutput : CLI::ParseError {
    // Being a CLI::ParseError, it reaches the same handler in parse_command_line as the library's
    // own refusals.
    explicit UnwritableOutput(std::string message)
        : CLI::ParseError("UnwritableOutput", std::move(message), 1) {}
};

// Goes by whether the option was given, not by the path being empty: --coverage with an empty
// value is still refused, as "--coverage: no file name".
void check_writable(const CLI::Option *option, const std::string &path) {
    if (!option || option->count() == 0)
        return;
    const std::string why = unwritable_reason(path);
    if (!why.empty())
        throw UnwritableOutput(option->get_name() + ": " + (path.empty() ? "" : path + ": ") + why);
}

// An output the run writes inside --out (unless absolute), its directories made as needed.
void check_output(const char *option, const std::string &out, const std::string &name) {
    // An absolute name ignores --out; "a.png" with --out "res" is tested as "res/a.png".
    const std::string path = fs::path(name).is_absolute() ? name : (fs::path(out) / name).string();
    if (const std::string why = unmakeable_reason(path); !why.empty())
        throw UnwritableOutput(std::string(option) + ": " + path + ": " + why);
}

// Screenshots that would overwrite each other, come after the run's end or could not be
// written are refused (one cannot be the WAV file: their names end otherwise).
void check_screenshots(const Choices &c) {
    // One list serves both loops below, so a --window-shot may not reuse the name of a
    // --screenshot either.
    std::vector<std::string> names;
    const auto check = [&](const Screenshot &shot, const char *option) {
        check_output(option, c.run.session.out, shot.name);
        for (const std::string &name : names)
            if (name == shot.name)
                throw CLI::ValidationError(option, shot.name + " is the name of another "
                                                               "screenshot; give each its own");
        names.push_back(shot.name);
        // --seconds refuses 0, so a value the user gave always passes the first test. A shot
        // exactly at the end of the run is accepted.
        if (c.run.seconds > 0 && shot.at > c.run.seconds)
            throw CLI::ValidationError(option, shot.name + " at " +
                                                   CLI::detail::to_string(shot.at) +
                                                   " s comes after the run's end (--seconds " +
                                                   CLI::detail::to_string(c.run.seconds) + ")");
    };
    for (const Screenshot &shot : c.run.screenshots)
        check(shot, "--screenshot");
    for (const Screenshot &shot : c.run.window_shots)
        check(shot, "--window-shot");
}

// The trace's options without a trace, unknown groups and an empty window are refused.
void check_trace(const Choices &c) {
    // Comes first, so that a trace option without --trace gets this answer and not a complaint
    // about its value.
    for (const CLI::Option *option : c.trace_options)
        if (option->count() && c.trace->count() == 0)
            throw CLI::ValidationError(option->get_name(), "needs --trace FILE.vcd");
    for (const std::string &name : c.run.trace_signals)
        if (!is_trace_group(name)) {
            std::string groups;
            for (const std::string &g : trace_group_names())
                groups += (groups.empty() ? "" : ", ") + g;
            throw CLI::ValidationError("--trace-signals",
                                       "no signal group '" + name + "' (groups: " + groups + ")");
        }
    // Equal times are refused as well, since a window from 5 to 5 is empty.
    if (c.trace_to->count() && c.run.trace_to <= c.run.trace_from)
        throw CLI::ValidationError("--trace-to", CLI::detail::to_string(c.run.trace_to) +
                                                     " is not after --trace-from " +
                                                     CLI::detail::to_string(c.run.trace_from));
    // A start equal to --seconds is refused too: with both at 10, the run ends as the trace would
    // begin.
    if (c.trace_from->count() && c.run.seconds > 0 && c.run.trace_from >= c.run.seconds)
        throw CLI::ValidationError("--trace-from", CLI::detail::to_string(c.run.trace_from) +
                                                       " is not before the run's end (--seconds " +
                                                       CLI::detail::to_string(c.run.seconds) +
                                                       "): the trace would hold no changes");
    check_writable(c.trace, c.run.trace);
}

// --flash without --image: the board powers up from the flash, with no image to load assets
// for or to take coverage of.
void check_power_on(Choices &c) {
    SessionOptions &s = c.run.session;
    // With --image given, even next to --flash, nothing changes here.
    if (s.flash.empty() || c.image->count() != 0)
        return;
    // The field can still hold the default image, which the user did not ask for. Clearing it
    // leaves the flash as the only thing to start from.
    s.image.clear();
    // Tested with count() because --assets has a default, so its field says nothing about what was
    // typed.
    for (const CLI::Option *option : {c.assets, c.screen, c.sample, c.coverage})
        if (option->count() != 0)
            throw CLI::ValidationError(option->get_name(),
                                       "needs --image: powered up from --flash alone, nothing "
                                       "is loaded and there is no image's code to cover");
}

// "FILE" or "T=FILE": a snapshot at the end, or at T seconds from power-up.
void take_save_states(Choices &c) {
    SnapshotOptions &s = c.run.snapshots;
    for (const std::string &arg : c.save_states) {
        const size_t eq = arg.find('=');
        char *end = nullptr;
        // The part before the equals sign is a time only if all of it is a number. So "5=x.vorn"
        // saves x.vorn at 5 s, while "a=b.vorn" is one file name, kept whole and saved at the end.
        const std::string time = eq == std::string::npos ? "" : arg.substr(0, eq);
        const double at = std::strtod(time.c_str(), &end);
        const bool timed = !time.empty() && *end == '\0';
        // The negated comparison refuses "nan" along with times out of range.
        if (timed && !(at >= 0 && at <= 3600))
            throw CLI::ValidationError("--save-state", arg + ": T must be 0..3600 seconds");
        const std::string file = timed ? arg.substr(eq + 1) : arg;
        // Catches "5=" as well as an empty argument.
        if (file.empty())
            throw CLI::ValidationError("--save-state", arg + ": no file name");
        if (c.run.seconds > 0 && timed && at > c.run.seconds)
            throw CLI::ValidationError("--save-state", arg + ": after the run's end (--seconds)");
        // Unlike the files under --out, a snapshot's directory has to exist already.
        const std::string why = unwritable_reason(file);
        if (!why.empty())
            throw UnwritableOutput("--save-state: " + file + ": " + why);
        // Timed snapshots collect in a list, while there is a single place for one at the end, so
        // a second argument without a time is refused instead of replacing the first.
        if (timed)
            s.save.push_back({at, file});
        else if (!s.save_at_end.empty())
            throw CLI::ValidationError("--save-state", "one snapshot at the end; give the others "
                                                       "a time (T=FILE)");
        else
            s.save_at_end = file;
    }
    if (!c.save_every.empty()) {
        char *end = nullptr;
        const double every = std::strtod(c.save_every[0].c_str(), &end);
        // As in parse_screenshot, empty text is tested apart and the negated range refuses "nan".
        // The lower bound also keeps the interval from being zero.
        if (c.save_every[0].empty() || *end != '\0' || !(every >= 0.01 && every <= 3600))
            throw CLI::ValidationError("--save-every",
                                       c.save_every[0] + ": S must be 0.01..3600 seconds");
        s.every = every;
        s.every_dir = c.save_every[1];
        std::error_code error;
        // A directory that does not exist yet is accepted; only something else in its place is
        // refused.
        if (fs::exists(s.every_dir, error) && !fs::is_directory(s.every_dir, error))
            throw UnwritableOutput("--save-every: " + s.every_dir + ": not a directory");
    }
}

// The run, with its screenshot times read (throws CLI::ValidationError for a bad one).
void take_run(Choices &c, ParsedCommand &parsed) {
    // The name is judged before the path, so a name that cannot be used is reported as such and
    // not as a problem with its directory.
    if (!c.run.wav.empty())
        if (const std::string why = capture_name_problem(c.run.wav); !why.empty())
            throw CLI::ValidationError("--wav", c.run.wav + ": " + why);
    if (!c.run.wav.empty())
        check_output("--wav", c.run.session.out, c.run.wav);
    take_save_states(c);
    // The texts have to be converted before check_screenshots, which reads the parsed lists and
    // not the arguments.
    for (const std::string &s : c.screenshots)
        c.run.screenshots.push_back(parse_screenshot(s));
    for (const std::string &s : c.window_shots)
        c.run.window_shots.push_back(parse_screenshot(s, "--window-shot", "window"));
    check_screenshots(c);
    check_writable(c.coverage, c.run.coverage);
    check_writable(c.record, c.run.record);
    // A recording writes a second file beside the scenario, so both paths are tested under
    // --record. The name is worked out even when --record is absent; check_writable then ignores
    // it.
    check_writable(c.record, SessionRecorder::input_file_for(c.run.record));
    check_trace(c);
    check_power_on(c);
    // Derived from --quiet here, since no option sets it directly.
    c.run.session.echo_console = !c.run.quiet;
    // Comes last: the checks above read c.run, which is not to be used after the move.
    parsed.run = std::move(c.run);
}

void add_soak_options(CLI::App &cmd, Choices &c) {
    // Fills the soak's own session, separate from the one that run uses. The two commands can
    // share option names because each subcommand has its own set.
    SoakCommand &soak = c.soak;
    // default_str only sets what the help shows; the seed used without the option is the initial
    // value of Choices::seeds.
    cmd.add_option("--seed", c.seeds,
                   "The seed of a user, a whole number (repeatable: each seed one run)")
        ->check(option_check("SEED", parse_seed))
        ->option_text("SEED")
        ->default_str("1");
    cmd.add_option("--seconds", soak.options.seconds, "Emulated time each user plays, 1 to 86400")
        ->check(number_in(1.0, 24 * 3600.0))
        ->option_text("SECONDS")
        ->capture_default_str();
    cmd.add_option("--image", soak.options.session.image, "Firmware image (ELF)")
        ->check(existing_file(kImageFile))
        ->option_text("FILE")
        ->capture_default_str();
    cmd.add_option("--assets", soak.options.session.assets, "Directory of the screens and samples")
        ->check(existing_directory())
        ->option_text("DIR")
        ->capture_default_str();
    cmd.add_option("--write-scenario", soak.scenario_file,
                   "Also write the first user's actions as a scenario file")
        ->option_text("FILE");
}

void take_soak(Choices &c, ParsedCommand &parsed) {
    // Each text has either passed the --seed check or is the built-in "1", so parse_seed is not
    // expected to throw. If it did, its invalid_argument would land in the logic_error handler of
    // parse_command_line and be reported as a flag's value.
    c.soak.seeds.clear();
    for (const std::string &seed : c.seeds)
        c.soak.seeds.push_back(parse_seed(seed));
    parsed.soak = std::move(c.soak);
}

void add_scenario_commands(CLI::App &cmd, Choices &c) {
    cmd.require_subcommand(1);
    CLI::App *check = cmd.add_subcommand(
        "check", "Read a scenario file and print \"ok\", or its first error (also for an input "
                 "file it names that is missing)");
    // The file is not looked at during the parse; its name is only handed on in check_scenario.
    check->add_option("FILE", c.check_file, "The scenario file")->required()->option_text("");
}

void add_report_options(CLI::App &cmd, Choices &c) {
    // A missing directory passes the parse, as no check is attached.
    cmd.add_option("--dir", c.report_dir,
                   "Where the runs left their figures: the test suite's soaks, fault paths and "
                   "fuzzers (a soak by hand leaves none)")
        ->option_text("DIR")
        ->capture_default_str();
}

// The subcommands: each one's options, and what the parse asks for when it is given.
struct Subcommand {
    // Plain function pointers, so the table can be constexpr; lambdas that capture nothing convert
    // to them. add is called for every row before the parse, take only for the command that was
    // given.
    const char *name, *help;
    void (*add)(CLI::App &, Choices &);
    void (*take)(Choices &, ParsedCommand &);
};
// A new command needs only a row here: the parser, the dispatch and the list of names in
// unknown_command all read this table.
constexpr Subcommand kSubcommands[] = {
    {"run",
     "Run the firmware on the board: in a window to play it when there is a display, else (or "
     "with --headless) a scenario (by default the built-in demo) headless, with its sound and "
     "screenshots",
     &add_run_options, &take_run},
    {"soak", "Play the firmware like a restless user, from a seed, checking it all along",
     &add_soak_options, &take_soak},
    {"scenario", "Scenario files", &add_scenario_commands,
     [](Choices &c, ParsedCommand &p) { p.check_scenario = c.check_file; }},
    {"report", "What the soak, the fault paths and the fuzzers covered in their last runs",
     &add_report_options, [](Choices &c, ParsedCommand &p) { p.report = c.report_dir; }},
};

// These have to get past unknown_command, so that CLI11 can answer them.
bool asks_for_help(const std::string &arg) {
    return arg == "-h" || arg == "--help" || arg == "--version";
}

// The refusal of a first argument that is no command, or of a second one that is no
// scenario command ("" when they are).
std::string unknown_command(int argc, const char *const *argv) {
    // Looks at the raw arguments before CLI11 does, so that a missing or misspelt command is
    // answered with the list of commands. "vorn --seconds 5", for instance, is told that a command
    // comes first.
    std::string names;
    for (const Subcommand &s : kSubcommands)
        names += std::string(names.empty() ? "" : ", ") + s.name;
    if (argc < 2)
        return "a command is needed: one of " + names;
    const std::string first = argv[1];
    if (asks_for_help(first))
        return "";
    if (first.rfind("-", 0) == 0)
        return "unknown option " + first + "; a command comes first: one of " + names;
    // scenario is the one command with a level below it, so its second argument is checked here
    // too; the rest of its line is left to CLI11.
    if (first == "scenario") {
        const std::string second = argc > 2 ? argv[2] : "";
        if (second.empty())
            return "vorn scenario needs a subcommand: check FILE";
        return second == "check" || asks_for_help(second)
                   ? ""
                   : "no scenario command " + second + "; the one there is: check FILE";
    }
    for (const Subcommand &s : kSubcommands)
        if (first == s.name)
            return "";
    return "no command " + first + "; the commands are " + names;
}

// Starts from a new ParsedCommand, so nothing that a take function had filled in before it threw
// reaches the caller.
ParsedCommand refusal(const std::string &reason) {
    ParsedCommand parsed;
    parsed.exit_code = kExitUsage;
    parsed.err = failure_line(reason);
    return parsed;
}

} // namespace

// Builds the parser, screens the command word, parses, then lets the given command's take function
// check and move the choices. Refusals, help and version text come back in the result instead of
// being printed, so the caller does the output.
ParsedCommand parse_command_line(int argc, const char *const *argv) {
    CLI::App app{"Vorn: the step sequencer's firmware on an emulated S3CEV40 board"};
    app.require_subcommand(1);
    // Set before the subcommands are added, because in CLI11 a subcommand copies its parent's
    // formatter when it is created.
    app.formatter(std::make_shared<PlainHelp>());
    app.set_version_flag("--version", "vorn " VORN_VERSION ", Unicorn engine " + engine_version());
    // Declared outside the loop and the try block, since the options added below write into it
    // during the parse.
    Choices choices;
    for (const Subcommand &s : kSubcommands)
        s.add(*app.add_subcommand(s.name, s.help), choices);

    // Has to come before app.parse, which would otherwise answer a wrong command in its own words.
    if (const std::string why = unknown_command(argc, argv); !why.empty())
        return refusal(why);
    ParsedCommand parsed;
    try {
        // take runs only once every option has passed its own check. It stays inside the try block
        // because its refusals are thrown as the same exception types.
        app.parse(argc, argv);
        for (const Subcommand &s : kSubcommands)
            if (app.got_subcommand(s.name))
                s.take(choices, parsed);
    } catch (const CLI::Success &e) { // --help, --version
        // CLI::Success derives from CLI::ParseError, so this handler has to stand before the
        // general one, or a request for help would be reported as an error. app.exit writes the
        // text into the two streams, and the exit code keeps its default.
        std::ostringstream out, err;
        app.exit(e, out, err);
        parsed.out = out.str();
        parsed.err = err.str();
    } catch (const CLI::ParseError &e) {
        // Covers CLI11's own errors as well as the ValidationError and UnwritableOutput thrown by
        // the take functions.
        return refusal(reason_of(e));
    } catch (const std::logic_error &) {
        // CLI11 reads a flag's "=VALUE" with std::stoll, and lets its out_of_range through.
        return refusal(out_of_range_argument(argc, argv) +
                       ": a flag's value out of range (flags take true, false or a number)");
    }
    return parsed;
}

} // namespace vorn
