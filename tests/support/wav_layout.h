// A WAV file's RIFF layout read byte by byte, apart from libsndfile: whether its header's
// sizes are those of the bytes it holds (a file closed properly, however its run ended).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/files.h"

namespace vorn::testing {

inline uint32_t riff_u32(const std::string &bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

struct WavLayout {
    std::string problem;     // "" when the header's sizes match the file
    uint64_t data_bytes = 0; // the data chunk's size as the header gives it
};

inline WavLayout wav_layout(const std::filesystem::path &path) {
    const std::string bytes = file_text(path);
    const std::string size = std::to_string(bytes.size());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return {"no RIFF/WAVE header in " + size + " bytes"};
    if (riff_u32(bytes, 4) != bytes.size() - 8)
        return {"RIFF size " + std::to_string(riff_u32(bytes, 4)) + " for " + size + " bytes"};
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t chunk = riff_u32(bytes, at + 4);
        if (bytes.compare(at, 4, "data") == 0) {
            if (at + 8 + chunk != bytes.size() || chunk % 4 != 0)
                return {"data size " + std::to_string(chunk) + " at " + std::to_string(at + 8) +
                        " in " + size + " bytes"};
            return {"", chunk};
        }
        at += 8 + chunk + (chunk & 1);
    }
    return {"no data chunk"};
}

} // namespace vorn::testing
