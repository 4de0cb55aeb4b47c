/*
 * Keeps the figures of test runs as text files, one key and number to a line, and sums them up in
 * a report that says whether anything was lost. coverage_report calls the section functions in
 * turn; each finds its files in the directory by name, adds their numbers up and formats the
 * totals as text. Most of that text comes from templates that fill completes from a map of
 * figures. A section that finds no files returns empty text, and this is how coverage_report knows
 * that such runs left nothing.
 */
#include "tools/vorn/report.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vorn {

namespace fs = std::filesystem;

// Replaces the file of an earlier run. A key must not contain white space, since read_figures ends
// it at the first blank.
void write_figures(const std::string &path, const Figures &figures) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::trunc);
    for (const auto &[key, value] : figures) {
        char text[64];
        // Seventeen significant digits bring any double back unchanged when it is read, and a
        // whole number such as 3 still comes out as plain "3".
        std::snprintf(text, sizeof text, "%.17g", value);
        out << key << ' ' << text << '\n';
    }
    // A stream that failed to open stays failed and ignores what is written to it, so one test
    // after the loop catches that too.
    if (!out)
        throw std::runtime_error(path + ": cannot write");
}

namespace {

std::string text_of(const std::string &path) {
    const std::vector<uint8_t> bytes = read_user_file(path, kFiguresFile);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Strict, unlike read_fuzz: a line without a key and a number, even a blank one, throws with its
// line number, counted from 1. If a key comes twice, the later value wins.
Figures read_figures(const std::string &path) {
    std::istringstream in(text_of(path));
    Figures figures;
    std::string line;
    for (unsigned n = 1; std::getline(in, line); ++n) {
        std::istringstream fields(line);
        std::string key;
        double value;
        if (!(fields >> key >> value))
            throw std::runtime_error(path + ":" + std::to_string(n) + ": expected KEY NUMBER");
        figures[key] = value;
    }
    return figures;
}

namespace {

struct FuzzLine {
    std::string target;
    double inputs = 0, seconds = 0, crashes = 0;
};

// Lines of any other shape are skipped rather than refused, so the file may hold other text
// between the results.
std::vector<FuzzLine> read_fuzz(const std::string &path) {
    std::vector<FuzzLine> lines;
    std::error_code error;
    if (!fs::exists(path, error)) // no fuzzer has run yet
        return lines;
    std::istringstream in(text_of(path));
    std::string line;
    while (std::getline(in, line)) {
        // Room for the 63 characters the format allows and the terminating zero. "mixer: 1000
        // inputs in 5 s, 0 crashes" fills all four fields; a longer target name fails at the
        // colon, and its line is skipped.
        char target[64];
        double inputs, seconds, crashes;
        if (std::sscanf(line.c_str(), "%63[^:]: %lf inputs in %lf s, %lf crashes", target, &inputs,
                        &seconds, &crashes) == 4)
            lines.push_back({target, inputs, seconds, crashes});
    }
    return lines;
}

// A missing figure counts as zero and, unlike with operator[], is not added to the map. Templates
// therefore print 0 for it.
double get(const Figures &f, const std::string &key) {
    const auto it = f.find(key);
    return it == f.end() ? 0 : it->second;
}

// A line of the report with figures in it: `{key}` stands for the figure rounded to a whole
// number, `{key.1}` for it with one decimal.
std::string fill(std::string_view text, const Figures &figures) {
    std::string out;
    // Each turn copies the text before a brace, adds the figure and goes on after the closing
    // brace: with edits at 12, "{edits} edits" becomes "12 edits". A template must close every
    // brace it opens, as the search for the end is not checked.
    for (size_t at = 0; at < text.size();) {
        const size_t open = text.find('{', at);
        if (open == std::string_view::npos) {
            out += text.substr(at);
            break;
        }
        const size_t close = text.find('}', open);
        out += text.substr(at, open - at);
        std::string key(text.substr(open + 1, close - open - 1));
        // The ".1" only chooses the format and is cut off before the lookup: {emulated_minutes.1}
        // reads emulated_minutes and prints 2.5 as "2.5".
        const bool decimal = key.ends_with(".1");
        if (decimal)
            key.resize(key.size() - 2);
        char value[32];
        std::snprintf(value, sizeof value, decimal ? "%.1f" : "%.0f", get(figures, key));
        out += value;
        at = close + 1;
    }
    return out;
}

// One kind of run's part of the report: its lines ("" if it left no figures), and whether
// it lost anything.
struct Section {
    std::string text;
    // True from the start, so that a kind of run without files does not count as a loss.
    bool clean = true;
};

// A missing directory gives an empty list, not an error. Directory iteration has no fixed order;
// sorting by path keeps the report the same from one call to the next.
std::vector<fs::path> files_starting(const std::string &dir, std::string_view prefix) {
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().starts_with(prefix))
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The soaks' summary, over the totals of every user's figures (and the figures worked out
// from them).
constexpr const char *kSoakLines[] = {
    "Soak: {users} users{seeds}, {emulated_seconds} s of emulated time ({emulated_minutes.1} min), "
    "{actions} actions ({key_taps} key taps, {pauses} pauses, {menus} menus)\n",
    "  {edits} edits ({cells} cells), {recordings} recordings ({recordings_heard} heard), "
    "{volumes} volume changes\n",
    "  checked: {ticks_checked} ticks against the host's mix, {screens_checked} screens, "
    "{clock_checks} step-clock intervals; {problems} problems\n",
};
// Apart from kSoakLines because it is printed only if the soaks recorded stack margins.
constexpr const char *kStackMarginLine =
    "  smallest stack margins: SVC {smallest_svc_margin} bytes, IRQ {smallest_irq_margin} bytes\n";

Section soak_section(const std::string &dir) {
    Section section;
    const std::vector<fs::path> soaks = files_starting(dir, "soak-");
    if (soaks.empty())
        return section;
    Figures total;
    // Summed margins would mean nothing, so the minimum is kept beside the totals. The first file
    // always replaces the huge starting value, as a missing margin reads as zero.
    double svc_margin = 1e300, irq_margin = 1e300; // the smallest over the users
    for (const fs::path &p : soaks) {
        const Figures f = read_figures(p.string());
        for (const auto &[key, value] : f)
            total[key] += value;
        svc_margin = std::min(svc_margin, get(f, "svc_stack_margin"));
        irq_margin = std::min(irq_margin, get(f, "irq_stack_margin"));
        // Judged user by user, not on the totals, so that one user's figures cannot make up for
        // another's: 3 recordings with 2 heard is a loss whatever the others did.
        if (get(f, "problems") > 0 || get(f, "recordings_heard") < get(f, "recordings"))
            section.clean = false;
    }
    // The sum itself is never shown; its presence in the totals tells that at least one file had a
    // margin.
    const bool margins = total.count("svc_stack_margin");
    total["users"] = double(soaks.size());
    total["emulated_minutes"] = get(total, "emulated_seconds") / 60;
    total["smallest_svc_margin"] = svc_margin;
    total["smallest_irq_margin"] = irq_margin;
    // Seeds by name: a user's file is soak-SEED.txt.
    std::string seeds;
    // substr(5) drops "soak-", so soak-10.txt gives "10". The files are sorted as text, which puts
    // seed 10 before seed 2.
    for (const fs::path &p : soaks)
        seeds += (seeds.empty() ? " (seeds " : ", ") + p.stem().string().substr(5);
    seeds += ")";
    // {seeds} is text and not a figure, so it is replaced before fill runs; fill would look it up
    // as a number and print 0. The 7 is the placeholder's length.
    for (const char *line : kSoakLines) {
        std::string text(line);
        if (const size_t at = text.find("{seeds}"); at != std::string::npos)
            text.replace(at, 7, seeds);
        section.text += fill(text, total);
    }
    if (margins)
        section.text += fill(kStackMarginLine, total);
    return section;
}

// A file a fault path tried: fault-handler-NAME for a default handler, any other fault-NAME
// for a runaway.
Section fault_path_section(const std::string &dir) {
    Figures counts;
    for (const fs::path &p : files_starting(dir, "fault-")) {
        const std::string kind =
            p.filename().string().starts_with("fault-handler-") ? "handlers" : "runaways";
        // A new key starts at zero. A file without ended_as_it_must is counted but not as ok, so
        // three handler files of which two have it give "2 of 3" and an unclean section.
        counts[kind] += 1;
        if (get(read_figures(p.string()), "ended_as_it_must") > 0)
            counts[kind + "_ok"] += 1;
    }
    Section section;
    if (counts.empty())
        return section;
    section.text = fill("Fault paths: {handlers_ok} of {handlers} default handlers reached, each "
                        "ending in its message with the\n  display and LEDs blinking; "
                        "{runaways_ok} of {runaways} runaways stopped with a report\n",
                        counts);
    // A kind with no files compares 0 with 0 and loses nothing.
    section.clean = get(counts, "handlers_ok") == get(counts, "handlers") &&
                    get(counts, "runaways_ok") == get(counts, "runaways");
    return section;
}

Section fuzz_section(const std::string &dir) {
    Section section;
    const std::vector<FuzzLine> fuzz = read_fuzz(dir + "/fuzz.txt");
    if (fuzz.empty())
        return section;
    double inputs = 0, crashes = 0;
    for (const FuzzLine &l : fuzz) {
        inputs += l.inputs;
        crashes += l.crashes;
    }
    char line[256];
    std::snprintf(line, sizeof line, "Fuzzing: %.0f inputs over %zu targets, %.0f crashes\n",
                  inputs, fuzz.size(), crashes);
    section.text = line;
    for (const FuzzLine &l : fuzz) {
        std::snprintf(line, sizeof line, "  %-12s %10.0f inputs in %.0f s, %.0f crashes\n",
                      l.target.c_str(), l.inputs, l.seconds, l.crashes);
        section.text += line;
    }
    // One crash in any target is enough to make the section unclean.
    section.clean = crashes == 0;
    return section;
}

// The report's parts, in their order.
constexpr Section (*kSections[])(const std::string &dir) = {&soak_section, &fault_path_section,
                                                            &fuzz_section};

} // namespace

CoverageReport coverage_report(const std::string &dir) {
    CoverageReport report;
    // What it reads: the figures the test suite's runs leave, not those of runs by hand.
    report.text = "The test suite's last runs, from " + dir +
                  " (a vorn soak by hand leaves no figures there):\n";
    // The array fixes the order of the parts; a new kind of run joins the report by a function
    // added there. One unclean section makes the whole report unclean, and later ones cannot undo
    // that.
    for (const auto &section_of : kSections) {
        const Section section = section_of(dir);
        if (section.text.empty())
            continue;
        report.empty = false;
        report.clean = report.clean && section.clean;
        report.text += section.text;
    }
    if (report.empty)
        report.text.clear();
    // Emptiness is tested first, because a report without figures has lost nothing and would
    // otherwise read as a success. main likewise returns 0 only for a report that is both clean
    // and not empty.
    report.text += report.empty   ? "No figures in " + dir + ": run the test suite first.\n"
                   : report.clean ? "Nothing lost.\n"
                                  : "Something was lost: see above.\n";
    return report;
}

} // namespace vorn
