// What every fuzz target needs: the input as a file the loaders can open (they take paths),
// and the check that a rejection is one line.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "board/assets/asset_loader.h"

namespace vorn::fuzz {

// A file in a directory of this process's own, rewritten for every input. In TMPDIR when it
// is set (the test suite checks that nothing is left there); else tmpfs when there is one, so
// an input costs no disk I/O.
class InputFile {
  public:
    explicit InputFile(const std::string &name) {
        std::string base = "/tmp";
        if (const char *tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir)
            base = tmpdir;
        else if (access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        std::string dir = base + "/vorn-fuzz-XXXXXX";
        if (!mkdtemp(dir.data()))
            die("cannot make a directory for the input");
        dir_ = dir;
        path_ = dir + "/" + name;
    }
    ~InputFile() {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Writes the input; returns its path.
    const std::string &write(const uint8_t *data, size_t size) {
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            die("cannot write the input");
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0)
                die("cannot write the input");
            done += size_t(n);
        }
        close(fd);
        return path_;
    }

  private:
    static void die(const char *why) {
        std::perror(why);
        std::abort();
    }
    std::string dir_, path_;
};

// A rejection's message: not empty, and a single line.
inline void expect_one_line(const char *what, const char *target) {
    const size_t n = what ? std::strlen(what) : 0;
    if (n == 0 || std::strchr(what, '\n') || std::strchr(what, '\r')) {
        std::fprintf(stderr, "%s: a rejection that is not one line: \"%s\"\n", target,
                     what ? what : "(null)");
        std::abort();
    }
}

// Stops the run with a finding that is not a crash of its own.
[[noreturn]] inline void finding(const char *target, const std::string &what) {
    std::fprintf(stderr, "%s: %s\n", target, what.c_str());
    std::abort();
}

// An asset set loaded as the board would, with every write it made kept; nullopt (after
// checking that the rejection is one line and that nothing was written) if it was refused.
struct AssetWrite {
    uint32_t address;
    std::vector<uint8_t> bytes;
};
inline std::optional<std::vector<AssetWrite>> load_kept(const AssetSet &set, const char *target,
                                                        const char *rejected_but_written) {
    std::vector<AssetWrite> writes;
    try {
        load_assets(set, [&](uint32_t address, const void *bytes, uint32_t n) {
            const auto *p = static_cast<const uint8_t *>(bytes);
            writes.push_back({address, std::vector<uint8_t>(p, p + n)});
        });
    } catch (const AssetError &e) {
        expect_one_line(e.what(), target);
        if (!writes.empty())
            finding(target, rejected_but_written);
        return std::nullopt;
    }
    return writes;
}

} // namespace vorn::fuzz
