// `vorn run --gdb PORT` driven by gdb itself (gdb-multiarch in batch mode) and by a bare
// remote-protocol client for what batch mode cannot do (a Ctrl-C); `--profile` at the end of
// a run. The vorn command runs as a child process; its stdout names the port it listens on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board/core/elf_image.h"
#include "board/firmware_contract.h"
#include "support/files.h"
#include "support/vorn_child.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::optional<fs::path> find_in_path(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        const size_t colon = std::min(dirs.find(':', at), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(at, colon - at)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = colon + 1;
    }
    return std::nullopt;
}

// A `vorn run` in a child process, its stdout read through a pipe and its stderr into a file.
class VornProcess {
  public:
    explicit VornProcess(std::vector<std::string> args)
        : dir_("vorn-gdb-test-" + std::to_string(counter_++)), out_dir_(dir_.path()) {
        args.insert(args.begin(), {VORN_CLI, "run", "--headless", "--out", out_dir_.string()});
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (out_dir_ / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        EXPECT_EQ(testing::spawn_vorn(pid_, args, actions), 0);
        ::close(fds[1]);
        out_fd_ = fds[0];
    }
    ~VornProcess() {
        if (pid_ > 0 && !exit_status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_fd_);
    }

    const fs::path &out_dir() const { return out_dir_; }
    void signal(int number) const { ::kill(pid_, number); }
    pid_t pid() const { return pid_; }
    const std::string &output() const { return output_; }
    std::string errors() const {
        std::string text;
        if (FILE *f = std::fopen((out_dir_ / "stderr").c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, f))
                text += buf;
            std::fclose(f);
        }
        return text;
    }

    // The port named on the "waiting for gdb" line, once it has been printed.
    std::optional<uint16_t> port(std::chrono::seconds timeout = 30s) {
        static const std::regex line("vorn: waiting for gdb on 127\\.0\\.0\\.1:([0-9]+)\n");
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::smatch m;
        while (!std::regex_search(output_, m, line)) {
            if (std::chrono::steady_clock::now() > end || !read_some(100))
                return std::nullopt;
        }
        return uint16_t(std::stoi(m[1]));
    }

    // The exit status, reading the rest of stdout meanwhile; none if it ran past the timeout.
    std::optional<int> wait(std::chrono::seconds timeout = 60s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!exit_status_ && std::chrono::steady_clock::now() < end) {
            read_some(50);
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        while (exit_status_ && read_some(0)) {
        }
        return exit_status_;
    }

  private:
    // False at the end of the output or when nothing came within the time.
    bool read_some(int timeout_ms) {
        pollfd pfd{out_fd_, POLLIN, 0};
        if (::poll(&pfd, 1, timeout_ms) <= 0)
            return exit_status_ ? false : timeout_ms > 0;
        char buf[4096];
        const ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n <= 0)
            return false;
        output_.append(buf, size_t(n));
        return true;
    }

    static inline int counter_ = 0;
    testing::TestDirectory dir_;
    fs::path out_dir_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string output_;
    std::optional<int> exit_status_;
};

std::string run_gdb(const fs::path &gdb, uint16_t port, const std::vector<std::string> &commands) {
    std::string command =
        "timeout 60 " + gdb.string() + " -nx -batch -ex 'set pagination off'" +
        " -ex 'file " VORN_ELF "' -ex 'target remote 127.0.0.1:" + std::to_string(port) + "'";
    for (const std::string &c : commands)
        command += " -ex '" + c + "'";
    command += " 2>&1";
    std::string text;
    if (FILE *out = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, out))
            text += buf;
        ::pclose(out);
    }
    return text;
}

// The number after "NAME=" in gdb's output, in the given base.
std::optional<unsigned long> field(const std::string &text, const std::string &name, int base) {
    const size_t at = text.find(name + "=");
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtoul(text.c_str() + at + name.size() + 1, nullptr, base);
}

class VornGdbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gdb = find_in_path("gdb-multiarch");
        if (!gdb)
            GTEST_SKIP() << "gdb-multiarch is not installed";
        const ElfImage image = ElfImage::load(VORN_ELF);
        isr = contract::Check(image).require("the gdb test").isr_timer0;
        main_entry = image.find("main")->value;
    }
    std::optional<fs::path> gdb;
    uint32_t isr = 0, main_entry = 0;
};

// gdb finds the CPU at power-up, stops in the tick's handler on two ticks in a row, steps,
// reads registers and the tick's counter, and detaches; the run then goes on to its end.
TEST_F(VornGdbTest, BreaksInTheTickStepsReadsAndDetaches) {
    VornProcess vorn({"--no-demo", "--seconds", "2", "--gdb", "0", "--screenshot", "1.9=late.png"});
    const std::optional<uint16_t> port = vorn.port();
    ASSERT_TRUE(port) << vorn.output() << vorn.errors();
    const std::string text =
        run_gdb(*gdb, *port,
                {"printf \"pc0=%x\\n\", $pc", "break isr_timer0", "continue",
                 "printf \"pc1=%x cpsr1=%x\\n\", $pc, $cpsr", "info registers",
                 "printf \"ticks1=%u\\n\", ticks", "stepi", "printf \"pc2=%x\\n\", $pc", "continue",
                 "printf \"pc3=%x ticks3=%u\\n\", $pc, ticks", "delete", "detach"});
    const std::optional<int> status = vorn.wait();
    ASSERT_TRUE(status) << "vorn did not end after gdb detached\n" << text << vorn.output();
    EXPECT_EQ(*status, 0) << vorn.errors();

    // At power-up, before the first instruction: main, as the monitor enters it.
    EXPECT_EQ(field(text, "pc0", 16), main_entry) << text;
    EXPECT_EQ(field(text, "pc1", 16), isr) << text;
    EXPECT_EQ(field(text, "cpsr1", 16).value_or(0) & 0x1F, 0x12u) << text; // IRQ mode
    EXPECT_NE(text.find("Breakpoint 1, "), std::string::npos) << text;
    EXPECT_NE(text.find("isr_timer0"), std::string::npos) << text;
    EXPECT_NE(text.find("cpsr           0x"), std::string::npos) << text;
    EXPECT_EQ(field(text, "pc2", 16), isr + 4) << text; // `sub lr, lr, #4` is not a branch
    // The tick counts down from 1999 (2000 ticks to a step): the first tick finds 1999,
    // the next one 1998.
    EXPECT_EQ(field(text, "ticks1", 10), 1999u) << text;
    EXPECT_EQ(field(text, "pc3", 16), isr) << text;
    EXPECT_EQ(field(text, "ticks3", 10), 1998u) << text;
    // The front end's work went on: the screenshot after the detach, the full run.
    EXPECT_TRUE(fs::exists(vorn.out_dir() / "late.png"));
    EXPECT_NE(vorn.output().find("gdb detached at"), std::string::npos) << vorn.output();
    EXPECT_NE(vorn.output().find("vorn: the board ran 2.0 s"), std::string::npos) << vorn.output();
}

// gdb reads and writes the special registers through the run's own thread and lists them with
// `monitor regs`: ULCON0 as the firmware's start-up set it (8 data bits, no parity, one stop
// bit: WORDLENGTH 3), UMCON0's RTS bit written and read back, the open bus refused.
TEST_F(VornGdbTest, RegistersReadWrittenAndListedFromGdb) {
    VornProcess vorn({"--no-demo", "--seconds", "5", "--gdb", "0"});
    const std::optional<uint16_t> port = vorn.port();
    ASSERT_TRUE(port) << vorn.output() << vorn.errors();
    const std::string text =
        run_gdb(*gdb, *port,
                {"break isr_timer0", "continue", "printf \"ulcon=%x\\n\", *(int *)0x01d00000",
                 "set {int}0x01d0000c = 1", "printf \"umcon=%x\\n\", *(int *)0x01d0000c",
                 "x/x 0x02000000", "monitor regs", "monitor regs uart0", "kill"});
    ASSERT_TRUE(vorn.wait()) << text << vorn.output();
    EXPECT_EQ(field(text, "ulcon", 16), 0x3u) << text;
    EXPECT_EQ(field(text, "umcon", 16), 0x1u) << text;
    EXPECT_NE(text.find("Cannot access memory at address 0x2000000"), std::string::npos) << text;
    EXPECT_NE(text.find("interrupt controller   0x01e00000"), std::string::npos) << text;
    EXPECT_NE(text.find("UART0 at 0x01d00000:\n  ULCON      0x01d00000 = 0x00000003  WORDLENGTH=3"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  UMCON      0x01d0000c = 0x00000001  RTS=1"), std::string::npos) << text;
}

// A kill from gdb ends the run where it stands, with a note and a clean exit.
TEST_F(VornGdbTest, KillEndsTheRun) {
    VornProcess vorn({"--no-demo", "--seconds", "5", "--gdb", "0"});
    const std::optional<uint16_t> port = vorn.port();
    ASSERT_TRUE(port) << vorn.output() << vorn.errors();
    const std::string text = run_gdb(*gdb, *port, {"break isr_timer0", "continue", "kill"});
    const std::optional<int> status = vorn.wait();
    ASSERT_TRUE(status) << "vorn did not end after gdb's kill\n" << text << vorn.output();
    EXPECT_EQ(*status, 0) << vorn.errors();
    EXPECT_NE(vorn.output().find("gdb killed the program at 1."), std::string::npos)
        << vorn.output();
    EXPECT_EQ(vorn.output().find("vorn: the board ran 5.0 s"), std::string::npos) << vorn.output();
}

// A stop signal while the CPU waits for gdb at power-up ends the run all the same, as a stop
// signal does (no gdb needed: nothing connects).
TEST(VornGdbHold, AStopSignalEndsARunHeldForGdb) {
    VornProcess vorn({"--no-demo", "--seconds", "5", "--gdb", "0"});
    ASSERT_TRUE(vorn.port()) << vorn.output() << vorn.errors();
    vorn.signal(SIGTERM);
    const std::optional<int> status = vorn.wait();
    ASSERT_TRUE(status) << "vorn did not end on SIGTERM while held\n" << vorn.output();
    EXPECT_EQ(*status, 128 + SIGTERM) << vorn.errors();
    EXPECT_NE(vorn.errors().find("vorn: stopped by SIGTERM at 0.000 s"), std::string::npos)
        << vorn.errors();
}

// Halted at a breakpoint with gdb still attached, a stop signal ends the run too: gdb sends
// it from its own shell and waits there for vorn to be gone (run_gdb's timeout ends a wait
// that never sees it).
TEST_F(VornGdbTest, AStopSignalEndsARunHaltedAtABreakpoint) {
    VornProcess vorn({"--no-demo", "--seconds", "5", "--gdb", "0"});
    const std::optional<uint16_t> port = vorn.port();
    ASSERT_TRUE(port) << vorn.output() << vorn.errors();
    const std::string pid = std::to_string(vorn.pid());
    const std::string text = run_gdb(*gdb, *port,
                                     {"break isr_timer0", "continue",
                                      "shell kill -TERM " + pid + "; while [ -d /proc/" + pid +
                                          " ] && ! grep -q zombie /proc/" + pid +
                                          "/status; do sleep 0.05; done; echo vorn-gone"});
    EXPECT_NE(text.find("Breakpoint 1, "), std::string::npos) << text;
    EXPECT_NE(text.find("vorn-gone"), std::string::npos) << text;
    const std::optional<int> status = vorn.wait();
    ASSERT_TRUE(status) << text << vorn.output();
    EXPECT_EQ(*status, 128 + SIGTERM) << vorn.errors();
    EXPECT_NE(vorn.errors().find("vorn: stopped by SIGTERM at 1."), std::string::npos)
        << vorn.errors();
}

// Paced to the wall clock, a run held at a breakpoint goes on at the pace of the wall clock
// afterwards; it does not race to make up for the time it was held.
TEST_F(VornGdbTest, TimeHeldIsNotMadeUpAfterwards) {
    VornProcess vorn({"--no-demo", "--real-time", "--seconds", "1.7", "--gdb", "0"});
    const std::optional<uint16_t> port = vorn.port();
    ASSERT_TRUE(port) << vorn.output() << vorn.errors();
    // The first tick comes at about 1.19 s; 0.5 s of the run are left after it.
    const std::string text =
        run_gdb(*gdb, *port, {"break isr_timer0", "continue", "shell sleep 2", "delete", "detach"});
    const auto detached = std::chrono::steady_clock::now();
    const std::optional<int> status = vorn.wait();
    const double rest =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - detached).count();
    ASSERT_TRUE(status) << text << vorn.output();
    EXPECT_EQ(*status, 0) << vorn.errors();
    EXPECT_NE(text.find("Breakpoint 1, "), std::string::npos) << text;
    EXPECT_GE(rest, 0.4) << text;
}

TEST_F(VornGdbTest, PortInUseIsAOneLineError) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const std::string port = std::to_string(ntohs(addr.sin_port));

    VornProcess vorn({"--no-demo", "--seconds", "1", "--gdb", port});
    const std::optional<int> status = vorn.wait();
    ::close(holder);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    const std::string errors = vorn.errors();
    EXPECT_NE(errors.find("port " + port), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// A bare client of the remote protocol: packets out, replies in (acknowledgements skipped).
class RspClient {
  public:
    explicit RspClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~RspClient() { ::close(fd_); }
    bool connected() const { return connected_; }

    void send(const std::string &body) {
        unsigned sum = 0;
        for (char c : body)
            sum += uint8_t(c);
        char tail[4];
        std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
        raw("$" + body + tail);
    }
    void raw(const std::string &bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // The next packet's body, or none within the time.
    std::optional<std::string> reply(std::chrono::milliseconds timeout = 10000ms) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t start = input_.find('$');
            const size_t hash = start == std::string::npos ? start : input_.find('#', start);
            if (hash != std::string::npos && input_.size() >= hash + 3) {
                std::string body = input_.substr(start + 1, hash - start - 1);
                input_.erase(0, hash + 3);
                return body;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd pfd{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&pfd, 1, int(left.count())) <= 0)
                return std::nullopt;
            char buf[1024];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                return std::nullopt;
            input_.append(buf, size_t(n));
        }
    }

    // Whether vorn closes the connection (not merely stays silent) within the time.
    bool hung_up(std::chrono::milliseconds timeout = 10000ms) {
        pollfd pfd{fd_, POLLIN, 0};
        char buf[256];
        while (::poll(&pfd, 1, int(timeout.count())) > 0) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                return n == 0;
        }
        return false;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::string input_;
};

// A continue runs the firmware (and the front end's work with it) until a Ctrl-C stops it;
// emulated time stands still while the CPU is held, and a detach lets the run finish.
TEST_F(VornGdbTest, CtrlCStopsARunningFirmware) {
    // Paced to the wall clock, the run cannot reach its end before the interrupt is sent,
    // however fast or loaded the host.
    VornProcess vorn({"--no-demo", "--seconds", "3", "--real-time", "--gdb", "0", "--screenshot",
                      "0.2=early.png"});
    const std::optional<uint16_t> port = vorn.port();
    ASSERT_TRUE(port) << vorn.output() << vorn.errors();
    RspClient client(*port);
    ASSERT_TRUE(client.connected());
    client.send("?");
    ASSERT_EQ(client.reply().value_or("").substr(0, 3), "T05");
    client.send("c");
    std::this_thread::sleep_for(300ms);
    client.raw("\x03");
    const std::optional<std::string> stop = client.reply();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->substr(0, 3), "T02") << *stop;
    // Held: every register reads the same a while later.
    client.send("g");
    const std::optional<std::string> regs = client.reply();
    ASSERT_TRUE(regs);
    EXPECT_EQ(regs->size(), 17u * 8);
    std::this_thread::sleep_for(200ms);
    client.send("g");
    EXPECT_EQ(client.reply(), regs);
    client.send("D");
    EXPECT_EQ(client.reply(), "OK");
    const std::optional<int> status = vorn.wait();
    ASSERT_TRUE(status) << vorn.output();
    EXPECT_EQ(*status, 0) << vorn.errors();
    EXPECT_TRUE(fs::exists(vorn.out_dir() / "early.png"));
    EXPECT_NE(vorn.output().find("vorn: the board ran 3.0 s"), std::string::npos) << vorn.output();
}

// gdb after gdb over one run: a second client while the first is connected is refused at
// once, saying why, and the first goes on; after the first detaches, the next `target remote`
// stops the running firmware and is served, up to its kill.
TEST_F(VornGdbTest, ClientsOneAfterAnotherAConcurrentOneRefused) {
    // Paced to the wall clock, the run cannot reach its end between the detach and the next
    // client, however fast or loaded the host; the kill ends it.
    VornProcess vorn({"--no-demo", "--real-time", "--seconds", "60", "--gdb", "0"});
    const std::optional<uint16_t> port = vorn.port();
    ASSERT_TRUE(port) << vorn.output() << vorn.errors();
    {
        RspClient first(*port);
        ASSERT_TRUE(first.connected());
        first.send("?");
        ASSERT_EQ(first.reply().value_or("").substr(0, 3), "T05");
        RspClient second(*port);
        ASSERT_TRUE(second.connected());
        second.send("qSupported:multiprocess+;swbreak+");
        const std::optional<std::string> refusal = second.reply();
        ASSERT_TRUE(refusal) << "no refusal while the first client is connected";
        EXPECT_TRUE(refusal->starts_with("E.")) << *refusal;
        EXPECT_NE(refusal->find("another gdb is connected"), std::string::npos) << *refusal;
        EXPECT_TRUE(second.hung_up());
        first.send("g");
        EXPECT_EQ(first.reply().value_or("").size(), 17u * 8);
        first.send("D");
        EXPECT_EQ(first.reply(), "OK");
    }
    const std::string text =
        run_gdb(*gdb, *port, {"break isr_timer0", "continue", "printf \"pc1=%x\\n\", $pc", "kill"});
    const std::optional<int> status = vorn.wait();
    ASSERT_TRUE(status) << "vorn did not end after the second gdb's kill\n" << text;
    EXPECT_EQ(*status, 0) << vorn.errors();
    EXPECT_EQ(field(text, "pc1", 16), isr) << text;
    EXPECT_NE(vorn.output().find("gdb detached at 0.000 s"), std::string::npos) << vorn.output();
    EXPECT_NE(vorn.output().find("gdb killed the program at 1."), std::string::npos)
        << vorn.output();
}

} // namespace
} // namespace vorn
