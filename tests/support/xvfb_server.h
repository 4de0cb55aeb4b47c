// An X server of its own (Xvfb) for the window's tests and benchmark: started on a display
// number it picks itself (-displayfd), stopped when this object goes or this process ends.
// It listens on the abstract socket alone and takes no lock file, so that it leaves nothing in
// /tmp/.X11-unix or /tmp/.X*-lock, which it would otherwise use whatever TMPDIR says.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vorn::testing {

class XvfbServer {
  public:
    // Whether an Xvfb binary is on the PATH.
    static bool installed() {
        const char *path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= dirs.size()) {
            const size_t end = std::min(dirs.find(':', start), dirs.size());
            const std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
            if (access(candidate.c_str(), X_OK) == 0)
                return true;
            start = end + 1;
        }
        return false;
    }

    XvfbServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            error_ = "no pipe";
            return;
        }
        // Unwritten output would otherwise be written twice, by the child too.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Not left running by a test that crashed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24",
                   "-nolisten", "tcp", "-nolisten", "unix", "-nolock",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            error_ = "fork failed";
            return;
        }
        // The server writes its display number once it listens, and so is ready.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        close(fds[0]);
        if (number.empty()) {
            error_ = "Xvfb did not report a display";
            stop();
            return;
        }
        display_ = ":" + number;
    }
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string &error() const { return error_; }
    const std::string &display() const { return display_; }

    // This process's SDL on this server, with the dummy audio driver (which plays at the
    // real rate into nothing).
    void use() const {
        setenv("DISPLAY", display_.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

  private:
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    std::string display_, error_;
};

} // namespace vorn::testing
