// An lcov tracefile read back as the tests check it: per source file, each line's count, and
// each function's line and count. Throws on a line it does not know or a record left open.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vorn::testing {

struct LcovRecord {
    std::map<uint32_t, uint64_t> lines;              // DA
    std::map<std::string, uint32_t> functions;       // FN: name to line
    std::map<std::string, uint64_t> entries;         // FNDA: name to count
    uint64_t lines_found = 0, lines_hit = 0;         // LF, LH
    uint64_t functions_found = 0, functions_hit = 0; // FNF, FNH
};

using LcovTrace = std::map<std::string, LcovRecord>; // by SF

inline LcovTrace parse_lcov(const std::string &text) {
    LcovTrace trace;
    LcovRecord *open = nullptr;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        const std::string key = line.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        const size_t comma = value.find(',');
        const std::string first = value.substr(0, comma);
        const std::string second = comma == std::string::npos ? "" : value.substr(comma + 1);
        if (key == "TN")
            continue;
        if (key == "SF") {
            if (open)
                throw std::runtime_error("SF inside a record: " + line);
            open = &trace[value];
            continue;
        }
        if (!open)
            throw std::runtime_error("outside a record: " + line);
        if (key == "end_of_record")
            open = nullptr;
        else if (key == "DA")
            open->lines[uint32_t(std::stoul(first))] = std::stoull(second);
        else if (key == "FN")
            open->functions[second] = uint32_t(std::stoul(first));
        else if (key == "FNDA")
            open->entries[second] = std::stoull(first);
        else if (key == "LF")
            open->lines_found = std::stoull(value);
        else if (key == "LH")
            open->lines_hit = std::stoull(value);
        else if (key == "FNF")
            open->functions_found = std::stoull(value);
        else if (key == "FNH")
            open->functions_hit = std::stoull(value);
        else
            throw std::runtime_error("unknown line: " + line);
    }
    if (open)
        throw std::runtime_error("the last record is not closed");
    return trace;
}

inline std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number of the one line of a source file that contains `snippet`.
inline uint32_t line_of(const std::string &path, const std::string &snippet) {
    std::istringstream in(read_text(path));
    std::string line;
    uint32_t number = 0, found = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.find(snippet) != std::string::npos) {
            if (found)
                throw std::runtime_error(path + ": \"" + snippet + "\" on two lines");
            found = number;
        }
    }
    if (!found)
        throw std::runtime_error(path + ": no \"" + snippet + "\"");
    return found;
}

} // namespace vorn::testing
