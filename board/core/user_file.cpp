/*
 * Checks a path the user gave, opens it and reads it into memory within the limit for its kind.
 * The same test runs twice, on the path through stat and then on the open descriptor through
 * fstat, whose size is the one kept. Problems travel as a line of text, empty when there is none,
 * and become UserFileError on the throwing paths. Part files opened for writing go a separate way,
 * with no limit applied.
 */
#include "board/core/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorn {

namespace {

std::string errno_problem(const std::string &path, const char *cannot, int error) {
    return path + ": " + cannot + ": " + std::strerror(error);
}

// Judges a stat result wherever it came from, so both checks word a problem alike. A directory
// borrows the system's text for EISDIR, because stat itself succeeds on one.
std::string problem_of(const std::string &path, const struct stat &st, const FileLimit &limit,
                       const char *cannot) {
    const auto fail = [&path](const char *why) { return path + ": " + why; };
    if (S_ISDIR(st.st_mode))
        return errno_problem(path, cannot, EISDIR);
    if (S_ISFIFO(st.st_mode))
        return fail("a FIFO, not a regular file");
    if (S_ISCHR(st.st_mode))
        return fail("a character device, not a regular file");
    if (S_ISBLK(st.st_mode))
        return fail("a block device, not a regular file");
    if (S_ISSOCK(st.st_mode))
        return fail("a socket, not a regular file");
    if (!S_ISREG(st.st_mode))
        return fail("not a regular file");
    // The type is settled first, since the size is compared only for a regular file; one of
    // exactly limit.bytes passes.
    if (uint64_t(st.st_size) > limit.bytes)
        return path + ": " + std::to_string(st.st_size) + " bytes, more than " + limit.kind +
               " can be (" + std::to_string(limit.bytes) + " at most)";
    return "";
}

} // namespace

std::string user_file_problem(const std::string &path, const FileLimit &limit, const char *cannot) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno_problem(path, cannot, errno);
    return problem_of(path, st, limit, cannot);
}

UserFile::UserFile(const std::string &path, const FileLimit &limit, const char *cannot)
    : path_(path), limit_(limit), cannot_(cannot) {
    if (const std::string why = user_file_problem(path, limit, cannot); !why.empty())
        throw UserFileError(why);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw UserFileError(errno_problem(path, cannot, errno));
    struct stat st {};
    const std::string why = ::fstat(fd_, &st) != 0 ? errno_problem(path, cannot, errno)
                                                   : problem_of(path, st, limit, cannot);
    // The destructor does not run when the constructor throws, so the descriptor is closed by
    // hand. The reason was built before that, while errno still held fstat's error.
    if (!why.empty()) {
        ::close(fd_);
        throw UserFileError(why);
    }
    // Reads block again, as the libraries handed the descriptor expect.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = uint64_t(st.st_size);
}

UserFile::~UserFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

int UserFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Reads from the descriptor's current offset up to end of file; size_ is only the first guess at
// the buffer. With a size of 100 and a limit of 1000, the full buffer grows to 1000, the next read
// returns 0 and the result is cut back to 100.
std::vector<uint8_t> UserFile::read_all() {
    std::vector<uint8_t> bytes(size_);
    uint64_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // Past the size it had: the file grows, but never past the limit here.
            if (bytes.size() >= limit_.bytes) {
                // The buffer may not grow further, so one spare byte tells a file that ends
                // exactly at the limit from one that goes on.
                uint8_t probe;
                const ssize_t more = ::read(fd_, &probe, 1);
                if (more == 0)
                    break;
                if (more > 0)
                    throw UserFileError(path_ + ": grew past " + std::to_string(limit_.bytes) +
                                        " bytes, more than " + limit_.kind + " can be");
                if (errno == EINTR)
                    continue;
                throw UserFileError(errno_problem(path_, cannot_, errno));
            }
            bytes.resize(std::min<uint64_t>(limit_.bytes, bytes.size() + 65536));
        }
        const ssize_t n = ::read(fd_, bytes.data() + got, size_t(bytes.size() - got));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw UserFileError(errno_problem(path_, cannot_, errno));
        }
        got += uint64_t(n);
    }
    bytes.resize(got);
    return bytes;
}

std::vector<uint8_t> read_user_file(const std::string &path, const FileLimit &limit,
                                    const char *cannot) {
    UserFile file(path, limit, cannot);
    return file.read_all();
}

int open_part_file_for_writing(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        return -1;
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != EACCES && errno != EPERM && errno != EROFS)
        throw UserFileError(path + ": " + kCannotRead + ": " + std::strerror(errno));
    return fd;
}

} // namespace vorn
