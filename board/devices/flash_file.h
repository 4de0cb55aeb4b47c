// The boot flash's content as a file: FILE mapped shared, so that what the part programs is in
// the file as soon as the operation completes, as the part keeps it over power cycles. A file
// shorter than the part is extended with erased bytes (0xFF) to the part's size; one the user
// cannot write (or without any write permission) is read into memory instead, and the run's
// programming stays there.
#pragma once

#include <cstdint>
#include <string>

#include "board/core/user_file.h"

namespace vorn {

class FlashFile {
  public:
    static constexpr uint32_t kSize = 2u << 20; // the SST39VF160's 2 MB
    static constexpr FileLimit kLimit{"a flash image", kSize};

    // Throws UserFileError in one line: missing, not a regular file, larger than the part, or
    // unreadable.
    explicit FlashFile(const std::string &path);
    ~FlashFile();
    FlashFile(const FlashFile &) = delete;
    FlashFile &operator=(const FlashFile &) = delete;

    // kSize bytes, page-aligned.
    uint8_t *data() { return data_; }
    const std::string &path() const { return path_; }
    // Whether the file could not be opened for writing (the content lives in memory).
    bool read_only() const { return read_only_; }

  private:
    std::string path_;
    uint8_t *data_ = nullptr;
    bool mapped_ = false, read_only_ = false;
};

} // namespace vorn
