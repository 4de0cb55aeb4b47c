// Errors opening, reading or writing the host's audio files.
#pragma once

#include <stdexcept>
#include <string>

namespace vorn {

// One line naming the file and the reason.
class AudioFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// libsndfile's reasons end in a full stop and sometimes run over lines.
inline std::string one_line_reason(std::string text) {
    for (char &c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

} // namespace vorn
