/*
 * Replaces a file by writing a sibling with the suffix .partial and renaming it over the target,
 * removing the sibling on failure.
 */
#include "board/state/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vorn {

void write_whole_file(const std::string &path, std::string_view bytes) {
    const std::string partial = path + ".partial";
    // Takes the error as an argument because std::remove may change errno before the message is
    // built.
    const auto fail = [&](int error) {
        std::remove(partial.c_str());
        return std::runtime_error(path + ": cannot write: " + std::strerror(error));
    };
    std::FILE *file = std::fopen(partial.c_str(), "wb");
    if (!file)
        throw fail(errno);
    errno = 0;
    bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    int error = written ? 0 : errno;
    // The close runs even after a failed write, and the first error is kept.
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        throw fail(error ? error : EIO);
    if (std::rename(partial.c_str(), path.c_str()) != 0)
        throw fail(errno);
}

} // namespace vorn
