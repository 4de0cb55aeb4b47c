// Small file helpers the tests share.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn::testing {

// The whole file, bytes as they are ("" when it cannot be read).
inline std::string file_text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a command run by a test left: its exit status and its two streams.
struct CommandResult {
    int status;
    std::string out, err;
};

// Runs a shell command in `dir` as on a machine without a display, no input, its streams
// kept (in out.txt and err.txt there).
inline CommandResult run_in(const std::filesystem::path &dir, const std::string &command) {
    const std::string line = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                             command + " >out.txt 2>err.txt </dev/null";
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, file_text(dir / "out.txt"),
            file_text(dir / "err.txt")};
}

// A fresh directory for the running test (or, outside a test, the running suite), named by a
// prefix, the process and the test, and removed with everything in it when this object goes,
// a failed ASSERT included. It is made in gtest's TempDir(): TEST_TMPDIR, else TMPDIR, else
// /tmp. A parameterized test's name holds '/', which would nest the directory and leave its
// parent behind, so it is flattened.
class TestDirectory {
  public:
    explicit TestDirectory(const std::string &prefix)
        : path_(std::filesystem::path(::testing::TempDir()) /
                (prefix + "-" + std::to_string(::getpid()) + "-" + running())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TestDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestDirectory(const TestDirectory &) = delete;
    TestDirectory &operator=(const TestDirectory &) = delete;

    const std::filesystem::path &path() const { return path_; }

  private:
    // SUITE.TEST, or SUITE in a suite's own set-up; '/' made '-'.
    static std::string running() {
        const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
        std::string name;
        if (const ::testing::TestInfo *test = unit.current_test_info())
            name = std::string(test->test_suite_name()) + "." + test->name();
        else if (const ::testing::TestSuite *suite = unit.current_test_suite())
            name = suite->name();
        for (char &c : name)
            if (c == '/')
                c = '-';
        return name;
    }

    std::filesystem::path path_;
};

// `path` made a file whoever runs the test may not write, while this lives: its mode, and for
// root (whom modes do not stop) its immutable flag, where the file system has one. made() is
// false when nothing here could make it so; the test then skips.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(std::filesystem::path path) : path_(std::move(path)) {
        ::chmod(path_.c_str(), 0444);
        if (::geteuid() == 0)
            set_immutable(true);
        const int fd = ::open(path_.c_str(), O_RDWR);
        made_ = fd < 0;
        if (fd >= 0)
            ::close(fd);
    }
    ~ReadOnlyFile() {
        set_immutable(false);
        ::chmod(path_.c_str(), 0644);
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;
    bool made() const { return made_; }

  private:
    void set_immutable(bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && bool(flags & FS_IMMUTABLE_FL) != on) {
            flags ^= FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    std::filesystem::path path_;
    bool made_ = false;
};

} // namespace vorn::testing
