// A packet of gdb's remote serial protocol as it goes on the wire: "$BODY#XX", XX the sum of
// the body's bytes modulo 256 in two lower-case hex digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

inline std::string rsp_packet(std::string_view body) {
    constexpr char kDigits[] = "0123456789abcdef";
    uint8_t sum = 0;
    for (char c : body)
        sum = uint8_t(sum + uint8_t(c));
    std::string packet = "$";
    packet += body;
    packet += '#';
    packet += kDigits[sum >> 4];
    packet += kDigits[sum & 15];
    return packet;
}

} // namespace vorn
