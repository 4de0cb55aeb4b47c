#include "tools/vorn/report.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vorn {

namespace fs = std::filesystem;

void write_figures(const std::string &path, const Figures &figures) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::trunc);
    for (const auto &[key, value] : figures) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        out << key << ' ' << text << '\n';
    }
    if (!out)
        throw std::runtime_error(path + ": cannot write");
}

Figures read_figures(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(path + ": cannot read");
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

std::vector<FuzzLine> read_fuzz(const std::string &path) {
    std::vector<FuzzLine> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        char target[64];
        double inputs, seconds, crashes;
        if (std::sscanf(line.c_str(), "%63[^:]: %lf inputs in %lf s, %lf crashes", target, &inputs,
                        &seconds, &crashes) == 4)
            lines.push_back({target, inputs, seconds, crashes});
    }
    return lines;
}

double get(const Figures &f, const char *key) {
    const auto it = f.find(key);
    return it == f.end() ? 0 : it->second;
}

} // namespace

CoverageReport coverage_report(const std::string &dir) {
    CoverageReport report;
    std::ostringstream out;
    char line[256];

    // Soaks.
    std::vector<fs::path> soaks;
    if (fs::is_directory(dir))
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind("soak-", 0) == 0)
                soaks.push_back(entry.path());
    std::sort(soaks.begin(), soaks.end());
    Figures total;
    double svc_margin = 1e300, irq_margin = 1e300; // the smallest over the users
    for (const fs::path &p : soaks) {
        const Figures f = read_figures(p.string());
        for (const auto &[key, value] : f)
            total[key] += value;
        svc_margin = std::min(svc_margin, get(f, "svc_stack_margin"));
        irq_margin = std::min(irq_margin, get(f, "irq_stack_margin"));
        if (get(f, "problems") > 0 || get(f, "recordings_heard") < get(f, "recordings"))
            report.clean = false;
    }
    if (!soaks.empty()) {
        report.empty = false;
        std::snprintf(line, sizeof line,
                      "Soak: %zu users, %.0f s of emulated time (%.1f min), %.0f actions "
                      "(%.0f key taps, %.0f pauses, %.0f menus)\n",
                      soaks.size(), get(total, "emulated_seconds"),
                      get(total, "emulated_seconds") / 60, get(total, "actions"),
                      get(total, "key_taps"), get(total, "pauses"), get(total, "menus"));
        out << line;
        std::snprintf(line, sizeof line,
                      "  %.0f edits (%.0f cells), %.0f recordings (%.0f heard), %.0f volume "
                      "changes\n",
                      get(total, "edits"), get(total, "cells"), get(total, "recordings"),
                      get(total, "recordings_heard"), get(total, "volumes"));
        out << line;
        std::snprintf(line, sizeof line,
                      "  checked: %.0f ticks against the host's mix, %.0f screens, %.0f "
                      "step-clock intervals; %.0f problems\n",
                      get(total, "ticks_checked"), get(total, "screens_checked"),
                      get(total, "clock_checks"), get(total, "problems"));
        out << line;
        if (total.count("svc_stack_margin")) {
            std::snprintf(line, sizeof line,
                          "  smallest stack margins: SVC %.0f bytes, IRQ %.0f bytes\n", svc_margin,
                          irq_margin);
            out << line;
        }
    }

    // Fault paths: a file each, handler-* or runaway-*.
    unsigned handlers = 0, handlers_ok = 0, runaways = 0, runaways_ok = 0;
    if (fs::is_directory(dir))
        for (const auto &entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("fault-", 0) != 0)
                continue;
            const bool ok = get(read_figures(entry.path().string()), "ended_as_it_must") > 0;
            const bool handler = name.rfind("fault-handler-", 0) == 0;
            (handler ? handlers : runaways)++;
            if (ok)
                (handler ? handlers_ok : runaways_ok)++;
        }
    if (handlers + runaways > 0) {
        report.empty = false;
        std::snprintf(line, sizeof line,
                      "Fault paths: %u of %u default handlers reached, each ending in its message "
                      "with the\n  display and LEDs blinking; %u of %u runaways stopped with a "
                      "report\n",
                      handlers_ok, handlers, runaways_ok, runaways);
        out << line;
        if (handlers_ok < handlers || runaways_ok < runaways)
            report.clean = false;
    }

    // Fuzzers.
    const std::vector<FuzzLine> fuzz = read_fuzz(dir + "/fuzz.txt");
    if (!fuzz.empty()) {
        report.empty = false;
        double inputs = 0, crashes = 0;
        for (const FuzzLine &l : fuzz) {
            inputs += l.inputs;
            crashes += l.crashes;
        }
        std::snprintf(line, sizeof line, "Fuzzing: %.0f inputs over %zu targets, %.0f crashes\n",
                      inputs, fuzz.size(), crashes);
        out << line;
        for (const FuzzLine &l : fuzz) {
            std::snprintf(line, sizeof line, "  %-12s %10.0f inputs in %.0f s, %.0f crashes\n",
                          l.target.c_str(), l.inputs, l.seconds, l.crashes);
            out << line;
        }
        if (crashes > 0)
            report.clean = false;
    }
    out << (report.empty   ? "No figures in " + dir + ": run the test suite first.\n"
            : report.clean ? "Nothing lost.\n"
                           : "Something was lost: see above.\n");
    report.text = out.str();
    return report;
}

} // namespace vorn
