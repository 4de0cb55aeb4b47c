// A VCD file as the tests read it back: each variable by "scope.name", and its values in
// time order, with the dump's sections ($dumpvars, $dumpon, $dumpoff) where they start.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace vorn::testing {

struct VcdValue {
    uint64_t ns;
    std::string value; // "0", "1", "x", a real's digits; "" for an event fired
    bool operator==(const VcdValue &) const = default;
};

inline void PrintTo(const VcdValue &v, std::ostream *os) {
    *os << v.ns << ":" << v.value;
}

struct VcdSection {
    uint64_t ns;
    std::string keyword; // "$dumpvars", "$dumpon", "$dumpoff"
};

struct VcdTrace {
    std::map<std::string, std::string> id;   // "scope.name" -> identifier
    std::map<std::string, std::string> type; // "scope.name" -> wire, real, event
    std::map<std::string, std::vector<VcdValue>> by_id;
    std::vector<VcdSection> sections;
    std::string timescale;
    uint64_t last_ns = 0;
    bool ordered = true; // every time stamp at or after the one before

    const std::vector<VcdValue> &values(const std::string &name) const {
        static const std::vector<VcdValue> none;
        const auto i = id.find(name);
        if (i == id.end())
            return none;
        const auto v = by_id.find(i->second);
        return v == by_id.end() ? none : v->second;
    }
};

inline VcdTrace parse_vcd(const std::string &text) {
    VcdTrace trace;
    std::istringstream in(text);
    std::string word, scope;
    std::map<std::string, bool> is_event;
    uint64_t now = 0;
    bool stamped = false;
    while (in >> word) {
        if (word == "$timescale") {
            in >> trace.timescale >> word;
        } else if (word == "$scope") {
            in >> word >> scope >> word;
        } else if (word == "$var") {
            std::string type, width, id, name;
            in >> type >> width >> id >> name >> word;
            trace.id[scope + "." + name] = id;
            trace.type[scope + "." + name] = type;
            is_event[id] = type == "event";
        } else if (word == "$dumpvars" || word == "$dumpon" || word == "$dumpoff") {
            trace.sections.push_back({now, word});
        } else if (word[0] == '$') {
            if (word != "$end" && word != "$upscope" && word != "$enddefinitions")
                while (in >> word && word != "$end") {
                }
        } else if (word[0] == '#') {
            const uint64_t t = std::stoull(word.substr(1));
            if (stamped && t < now)
                trace.ordered = false;
            now = t;
            stamped = true;
            trace.last_ns = t;
        } else if (word[0] == 'r' || word[0] == 'b') {
            std::string id;
            in >> id;
            trace.by_id[id].push_back({now, word.substr(1)});
        } else {
            const std::string id = word.substr(1);
            trace.by_id[id].push_back({now, is_event[id] ? "" : word.substr(0, 1)});
        }
    }
    return trace;
}

} // namespace vorn::testing
