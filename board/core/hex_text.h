// A 32-bit value as the board's messages write addresses and words: 0x0c100000.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vorn {

inline std::string hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

} // namespace vorn
