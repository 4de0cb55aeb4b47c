/*
 * Splits a command-line argument at its first '=' and turns the part before it into a slot number,
 * throwing std::invalid_argument when that part or the file name is unusable; whether the file
 * exists is not looked at.
 */
#include "tools/vorn/asset_options.h"

#include <cstdlib>
#include <stdexcept>

namespace vorn {

namespace {

// The four screens by the names users give them, in the order of the asset set.
constexpr const char *kScreenNames[4] = {"inicio", "menu", "instrucciones", "grabando"};

} // namespace

unsigned screen_of_option(const std::string &arg) {
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    // Without an '=' name is the whole argument, so the loop has to test eq as well: a bare "menu"
    // matches no slot.
    for (unsigned i = 0; i < 4; ++i)
        if (eq != std::string::npos && eq + 1 < arg.size() && name == kScreenNames[i])
            return i;
    throw std::invalid_argument("--screen " + arg +
                                ": expected NAME=FILE with NAME one of inicio, menu, "
                                "instrucciones, grabando");
}

unsigned track_of_option(const std::string &arg) {
    const size_t eq = arg.find('=');
    const std::string n = arg.substr(0, eq == std::string::npos ? 0 : eq);
    // One hex digit, or two decimal ones.
    const char *digits = n.size() == 1 ? "0123456789abcdefABCDEF" : "0123456789";
    // 16 stands for no valid track: "A" gives 10, "10" gives 10, "0A" stays at 16 and is refused.
    unsigned track = 16;
    if (!n.empty() && n.size() <= 2 && n.find_first_not_of(digits) == std::string::npos)
        track = unsigned(std::strtoul(n.c_str(), nullptr, n.size() == 1 ? 16 : 10));
    if (eq == std::string::npos || track > 15 || arg.size() == eq + 1)
        throw std::invalid_argument("--sample " + arg +
                                    ": expected TRACK=FILE with TRACK 0..15 (or 0..F)");
    return track;
}

std::string file_of_option(const std::string &arg) {
    const size_t eq = arg.find('=');
    return eq == std::string::npos ? "" : arg.substr(eq + 1);
}

} // namespace vorn
