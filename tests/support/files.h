// Small file helpers the tests share.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vorn::testing {

// The whole file, bytes as they are ("" when it cannot be read).
inline std::string file_text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a command run by a test left: its exit status and its two streams.
struct CommandResult {
    int status;
    std::string out, err;
};

} // namespace vorn::testing
