#include "board/core/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "board/core/user_file.h"

namespace vorn {

namespace {

constexpr uint8_t kErased = 0xFF;

UserFileError errno_error(const std::string &path, const char *what, int error) {
    return UserFileError(path + ": " + what + ": " + std::strerror(error));
}

// Up to `bytes.size()` bytes from the start of the file; the count read.
uint32_t read_start(int fd, const std::string &path, std::vector<uint8_t> &bytes) {
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw errno_error(path, kCannotRead, errno);
        }
        got += size_t(n);
    }
    return uint32_t(got);
}

} // namespace

PartFile::PartFile(uint32_t size) : content_(size, kErased), stored_(content_) {}

PartFile::PartFile(const std::string &path, uint32_t size, const std::string &part)
    : path_(path), content_(size, kErased) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        // Made at the first change: a run that programs nothing leaves no file behind.
        const std::filesystem::path dir = std::filesystem::path(path).parent_path();
        if (::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) != 0)
            throw errno_error(path, "cannot make", errno);
        writable_ = true;
        stored_ = content_;
        return;
    }
    const std::string kind = part;
    const FileLimit limit{kind.c_str(), size};
    if (const std::string why = user_file_problem(path, limit); !why.empty())
        throw UserFileError(why);
    fd_ = open_part_file_for_writing(path);
    if (fd_ < 0) {
        // Used read-only: the part's programming stays in memory.
        const std::vector<uint8_t> bytes = read_user_file(path, limit);
        std::copy(bytes.begin(), bytes.end(), content_.begin());
        file_bytes_ = uint32_t(bytes.size());
        stored_ = content_;
        return;
    }
    writable_ = true;
    // Looked at again through the descriptor, in case the name now is something else.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > size) {
        ::close(fd_);
        fd_ = -1;
        throw UserFileError(path + ": changed while it was opened");
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    try {
        file_bytes_ = read_start(fd_, path, content_);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    // What the read stopped short of is still erased.
    std::fill(content_.begin() + file_bytes_, content_.end(), kErased);
    stored_ = content_;
}

PartFile::~PartFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string PartFile::store(uint32_t offset, uint32_t bytes) {
    if (!writable_ || offset >= size())
        return "";
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0)
            return path_ + ": cannot make: " + std::strerror(errno);
    }
    // Past the file's end the content is erased up to the change: written too, so the file
    // stays the content from its first byte.
    const uint32_t from = std::min(offset, file_bytes_);
    const uint32_t end = std::min(size(), offset + bytes);
    uint32_t done = from;
    while (done < end) {
        const ssize_t n = ::pwrite(fd_, content_.data() + done, end - done, off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return path_ + ": cannot write: " + std::strerror(errno);
        }
        done += uint32_t(n);
    }
    file_bytes_ = std::max(file_bytes_, end);
    std::copy(content_.begin() + from, content_.begin() + end, stored_.begin() + from);
    return "";
}

std::string PartFile::sync() {
    const auto first = std::mismatch(content_.begin(), content_.end(), stored_.begin());
    if (first.first == content_.end())
        return "";
    const auto last = std::mismatch(content_.rbegin(), content_.rend(), stored_.rbegin());
    const uint32_t from = uint32_t(first.first - content_.begin());
    const uint32_t end = uint32_t(content_.rend() - last.first);
    return store(from, end - from);
}

} // namespace vorn
