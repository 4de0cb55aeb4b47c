/*
 * Reads NAME=FILE and TRACK=FILE texts: the first '=' separates the slot from the file name, so
 * FILE may itself contain '='. The slot functions throw std::invalid_argument for a bad slot or an
 * empty FILE, while file_of_spec returns "" when there is no '='.
 */
#include "tools/vorn/asset_specs.h"

#include <cstdlib>
#include <stdexcept>

namespace vorn {

namespace {

// The four screens by the names users give them, in the order of the asset set.
constexpr const char *kScreenNames[4] = {"inicio", "menu", "instrucciones", "grabando"};

} // namespace

unsigned screen_of_spec(const std::string &spec) {
    const size_t eq = spec.find('=');
    const std::string name = spec.substr(0, eq);
    // The index in kScreenNames is the slot number returned, so "menu=a.png" gives 1.
    for (unsigned i = 0; i < 4; ++i)
        if (eq != std::string::npos && eq + 1 < spec.size() && name == kScreenNames[i])
            return i;
    throw std::invalid_argument("--screen " + spec +
                                ": expected NAME=FILE with NAME one of inicio, menu, "
                                "instrucciones, grabando");
}

unsigned track_of_spec(const std::string &spec) {
    const size_t eq = spec.find('=');
    const std::string n = spec.substr(0, eq == std::string::npos ? 0 : eq);
    // One hex digit, or two decimal ones.
    const char *digits = n.size() == 1 ? "0123456789abcdefABCDEF" : "0123456789";
    // Starting at 16 makes text that is never converted fail the range test below: "F" becomes 15,
    // "12" becomes 12, "1F" is refused.
    unsigned track = 16;
    if (!n.empty() && n.size() <= 2 && n.find_first_not_of(digits) == std::string::npos)
        track = unsigned(std::strtoul(n.c_str(), nullptr, n.size() == 1 ? 16 : 10));
    if (eq == std::string::npos || track > 15 || spec.size() == eq + 1)
        throw std::invalid_argument("--sample " + spec +
                                    ": expected TRACK=FILE with TRACK 0..15 (or 0..F)");
    return track;
}

std::string file_of_spec(const std::string &spec) {
    const size_t eq = spec.find('=');
    return eq == std::string::npos ? "" : spec.substr(eq + 1);
}

} // namespace vorn
