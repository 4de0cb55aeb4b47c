/*
 * Gives the flash a buffer of kSize bytes filled from the user's file. The constructor checks the
 * path, then takes one of two routes: a shared mapping when the file opens for writing, or a heap
 * copy when it does not. mapped_ records which one holds, and the destructor releases the buffer
 * to match.
 */
#include "board/devices/flash_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn {

namespace {

constexpr uint8_t kErased = 0xFF;

} // namespace

FlashFile::FlashFile(const std::string &path) : path_(path) {
    if (const std::string problem = user_file_problem(path, kLimit); !problem.empty())
        throw UserFileError(problem);
    const int fd = open_part_file_for_writing(path);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kSize) {
            ::close(fd);
            throw UserFileError(user_file_problem(path, kLimit));
        }
        // The size from before ftruncate is kept because the added tail reads as zeros and must be
        // refilled: a 512-byte file gets kErased from data_ + 512 on.
        const off_t stored = st.st_size;
        if (stored < off_t(kSize) && ::ftruncate(fd, kSize) != 0) {
            const int error = errno;
            ::close(fd);
            throw UserFileError(path +
                                ": cannot extend to the flash's 2 MB: " + std::strerror(error));
        }
        void *map = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // close may overwrite errno, so mmap's value is saved first; the mapping itself outlives
        // the descriptor.
        const int error = errno;
        ::close(fd);
        if (map == MAP_FAILED)
            throw UserFileError(path + ": cannot map: " + std::strerror(error));
        data_ = static_cast<uint8_t *>(map);
        mapped_ = true;
        // Past the file's old end the part reads erased.
        std::memset(data_ + stored, kErased, kSize - size_t(stored));
        return;
    }
    read_only_ = true;
    const std::vector<uint8_t> bytes = read_user_file(path, kLimit);
    data_ = static_cast<uint8_t *>(std::aligned_alloc(4096, kSize));
    if (!data_)
        throw UserFileError(path + ": no memory for the flash's content");
    std::memcpy(data_, bytes.data(), bytes.size());
    std::memset(data_ + bytes.size(), kErased, kSize - bytes.size());
}

FlashFile::~FlashFile() {
    if (mapped_)
        ::munmap(data_, kSize);
    else
        std::free(data_);
}

} // namespace vorn
