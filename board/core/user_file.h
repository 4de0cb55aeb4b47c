// The user's files a run reads: the image, snapshots, scenarios, pictures and sounds. Each
// must be a regular file no larger than its format can hold. The type is looked at with
// stat before the file is opened, so that a FIFO never blocks the run and a device never
// fills the memory; the open itself does not block either, and looks again, in case the
// name has been given to something else in between.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn {

// One line: "PATH: what is wrong".
class UserFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a kind of file may weigh: its name in messages ("a snapshot") and its largest size.
struct FileLimit {
    const char *kind;
    uint64_t bytes;
};

// What a message says of a file that cannot be opened, before the system's reason (a missing
// one, a directory): "PATH: cannot read: No such file or directory".
inline constexpr const char *kCannotRead = "cannot read";

// "PATH: why" when `path` is no file of that kind to read (missing, a directory, a FIFO, a
// device, larger than the limit); "" when it is one. Opens nothing.
std::string user_file_problem(const std::string &path, const FileLimit &limit,
                              const char *cannot = kCannotRead);

// An open, checked file; closed when it goes, unless released.
class UserFile {
  public:
    // Throws UserFileError with user_file_problem's line.
    UserFile(const std::string &path, const FileLimit &limit, const char *cannot = kCannotRead);
    ~UserFile();
    UserFile(const UserFile &) = delete;
    UserFile &operator=(const UserFile &) = delete;

    uint64_t size() const { return size_; }
    int fd() const { return fd_; }
    // The descriptor, for a library that closes it itself.
    int release();
    // All of it; one grown past the limit since it was opened is refused (UserFileError).
    std::vector<uint8_t> read_all();

  private:
    std::string path_;
    FileLimit limit_;
    const char *cannot_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// The whole file. Throws UserFileError.
std::vector<uint8_t> read_user_file(const std::string &path, const FileLimit &limit,
                                    const char *cannot = kCannotRead);

// A part's content file (the flash's, the EEPROM's) opened for reading and writing, or -1 when
// the user may not write it or has marked it read-only (no write permission for anyone: root
// too keeps off it), in which case it is used read-only. Throws UserFileError for any other
// failure to open it.
int open_part_file_for_writing(const std::string &path);

} // namespace vorn
