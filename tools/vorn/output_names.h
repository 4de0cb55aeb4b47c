// What an output's file name says it holds: vorn writes a screenshot only as a PNG and the
// codec's capture only as a WAV file, so a name that says otherwise is refused, the same way
// on the command line and in a scenario. Inline: the command line's fuzz target links no more
// than the parser.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace vorn {

// Whether `name` ends with `extension` (".png"), in any case.
inline bool has_extension(std::string_view name, std::string_view extension) {
    if (name.size() <= extension.size())
        return false;
    const std::string_view tail = name.substr(name.size() - extension.size());
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != extension[i])
            return false;
    return true;
}

// Why `name` cannot be a screenshot's file ("" if it can).
inline std::string screenshot_name_problem(std::string_view name) {
    return has_extension(name, ".png") ? "" : "screenshots are PNG files; name it NAME.png";
}

// Why `name` cannot be the codec's capture ("" if it can).
inline std::string capture_name_problem(std::string_view name) {
    return has_extension(name, ".wav") ? "" : "the capture is a WAV file; name it NAME.wav";
}

} // namespace vorn
