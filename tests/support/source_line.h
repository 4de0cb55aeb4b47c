// Where an address of Vorn's image lies in the firmware's source, as binutils' addr2line reads
// the image's DWARF: "proyecto/tick.cpp:52", named from the firmware's directory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace vorn::testing {

inline std::string firmware_source_line(uint32_t address) {
    char command[512];
    std::snprintf(command, sizeof command, "arm-none-eabi-addr2line -e '%s' 0x%08x", VORN_ELF,
                  address);
    std::string line;
    if (FILE *out = ::popen(command, "r")) {
        char text[512];
        while (std::fgets(text, sizeof text, out))
            line += text;
        ::pclose(out);
    }
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    const std::string firmware = std::string(VORN_SOURCE_DIR) + "/firmware/";
    if (line.compare(0, firmware.size(), firmware) == 0)
        line.erase(0, firmware.size());
    return line;
}

// The text of a line named as above ("" if there is none).
inline std::string firmware_source_text(const std::string &file_and_line) {
    const size_t colon = file_and_line.rfind(':');
    if (colon == std::string::npos)
        return "";
    std::ifstream in(std::string(VORN_SOURCE_DIR) + "/firmware/" + file_and_line.substr(0, colon));
    const unsigned wanted = unsigned(std::stoul(file_and_line.substr(colon + 1)));
    std::string text;
    for (unsigned n = 1; std::getline(in, text); ++n)
        if (n == wanted)
            return text;
    return "";
}

} // namespace vorn::testing
