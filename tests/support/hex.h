// An address or a register value as the board's messages print it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vorn::testing {

inline std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

} // namespace vorn::testing
