// A part's non-volatile content kept in a host file (the serial EEPROM's, from `--eeprom`):
// the file's bytes are the content, erased (0xFF) past the end of a shorter file, and what the
// part programs is written back as each operation completes, so that the file holds it as the
// part would over a power cycle. A missing file is made, empty; one the user may not write (or
// has marked read-only) is used read-only, the run's programming kept in memory only. Without
// a file the content is erased and kept in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

class PartFile {
  public:
    // Erased content of `size` bytes, in memory only.
    explicit PartFile(uint32_t size);
    // The content of `path` for a part of `size` bytes; `part` names it in messages ("the
    // EEPROM"). Throws UserFileError, one line naming the file, for a file longer than the
    // part, one that is not a regular file, or one that cannot be read, or made where it is.
    PartFile(const std::string &path, uint32_t size, const std::string &part);
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    uint8_t *content() { return content_.data(); }
    uint32_t size() const { return uint32_t(content_.size()); }
    const std::string &path() const { return path_; }
    // A file the user may not write: the content changes in memory only.
    bool read_only() const { return !path_.empty() && !writable_; }

    // After the part has changed [offset, offset + bytes): into the file. "" or the one-line
    // reason it could not be written (a full disk).
    std::string store(uint32_t offset, uint32_t bytes);
    // The file brought to the content wherever they differ (the content set as a whole, by a
    // snapshot's load): "" or the reason it could not be.
    std::string sync();

  private:
    std::string path_;
    std::vector<uint8_t> content_;
    std::vector<uint8_t> stored_; // what the file holds, erased past its end
    bool writable_ = false;       // the file takes the part's changes
    int fd_ = -1;                 // open for writing; -1 until a missing file is made
    uint32_t file_bytes_ = 0;     // the file's length: past it, the content is still erased there
};

} // namespace vorn
