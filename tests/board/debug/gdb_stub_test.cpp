// The GDB stub over a real socket: a small RSP client here talks to the stub serving in a thread,
// in front of a fake CPU whose program moves pc by 4 an instruction. Registers, memory with a
// hole, breakpoints, stepping, Ctrl-C, framing errors and the ends of a session; and, when
// gdb-multiarch is on the host, gdb itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/debug/gdb_stub.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using Stop = DebugTarget::Stop;

// Two windows of memory with a hole between them; each byte holds the low byte of its
// address, so expected contents can be written down by hand.
constexpr uint32_t kLowBase = 0x1000, kHoleBase = 0x1100, kHighBase = 0x1200, kHighEnd = 0x11200;

class FakeTarget : public DebugTarget {
  public:
    FakeTarget() : memory(kHighEnd - kLowBase) {
        for (uint32_t a = kLowBase; a < kHighEnd; ++a)
            memory[a - kLowBase] = uint8_t(a);
        regs[kPc] = kLowBase;
        regs[kCpsr] = 0xd3; // SVC mode, IRQ and FIQ masked, as after reset
    }

    static bool mapped(uint32_t a) { return a >= kLowBase && a < kHighEnd && !in_hole(a); }
    static bool in_hole(uint32_t a) { return a >= kHoleBase && a < kHighBase; }
    static bool range_mapped(uint32_t addr, uint32_t size) {
        for (uint64_t a = addr; a < uint64_t(addr) + size; ++a)
            if (a > 0xFFFFFFFFu || !mapped(uint32_t(a)))
                return false;
        return true;
    }
    uint8_t &byte(uint32_t a) { return memory.at(a - kLowBase); }

    uint32_t reg(unsigned n) override { return regs.at(n); }
    void set_reg(unsigned n, uint32_t v) override { regs.at(n) = v; }
    bool read_memory(uint32_t addr, uint8_t *out, uint32_t size) override {
        if (!range_mapped(addr, size))
            return false;
        for (uint32_t i = 0; i < size; ++i)
            out[i] = byte(addr + i);
        return true;
    }
    bool write_memory(uint32_t addr, const uint8_t *in, uint32_t size) override {
        if (!range_mapped(addr, size))
            return false;
        for (uint32_t i = 0; i < size; ++i)
            byte(addr + i) = in[i];
        return true;
    }
    void set_breakpoint(uint32_t addr, bool on) override {
        const std::lock_guard lock(breakpoints_mutex);
        if (on)
            breakpoints.insert(addr);
        else
            breakpoints.erase(addr);
    }
    Stop step() override {
        regs[kPc] += 4;
        return Stop::Step;
    }
    // The program ends after 1000 instructions; an endless one runs until interrupted (or,
    // should the stub never interrupt it, gives up after a while so that the test fails).
    Stop resume(const std::function<bool()> &poll_interrupt) override {
        running = true;
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        Stop why = Stop::Exited;
        for (unsigned i = 0; endless || i < 1000; ++i) {
            if (poll_interrupt()) {
                why = Stop::Interrupted;
                break;
            }
            regs[kPc] += 4;
            if (breakpoints.count(regs[kPc])) {
                why = Stop::Breakpoint;
                break;
            }
            if (endless && std::chrono::steady_clock::now() > give_up)
                break;
        }
        running = false;
        return last_resume = why;
    }
    // Echoes the command, then `monitor_tail` bytes of 'x'; none while monitor_tail is < 0.
    std::optional<std::string> monitor(std::string_view command) override {
        if (monitor_tail < 0)
            return std::nullopt;
        return "you said " + std::string(command) + "\n" + std::string(size_t(monitor_tail), 'x');
    }

    std::array<uint32_t, kRegisterCount> regs{};
    std::vector<uint8_t> memory;
    // The stub removes breakpoints as a session ends, while the test may be looking.
    std::set<uint32_t> placed() {
        const std::lock_guard lock(breakpoints_mutex);
        return breakpoints;
    }

    std::set<uint32_t> breakpoints;
    std::mutex breakpoints_mutex;
    bool endless = false;
    int monitor_tail = -1;
    std::atomic<bool> running{false};
    Stop last_resume = Stop::Step;
};

std::string framed(const std::string &body) {
    unsigned sum = 0;
    for (unsigned char c : body)
        sum += c;
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xff);
    return "$" + body + tail;
}

// gdb's side of the wire, just enough of it.
class RspClient {
  public:
    explicit RspClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // An ack right after a packet must not wait for the stub's delayed TCP ack.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0)
            ADD_FAILURE() << "cannot connect to port " << port;
    }
    ~RspClient() { close(); }

    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    void send_raw(const std::string &bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // -1 when nothing comes within the timeout or the stub closed the connection.
    int read_byte(std::chrono::milliseconds timeout = 5s) {
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, int(timeout.count())) <= 0)
            return -1;
        unsigned char c;
        return ::recv(fd_, &c, 1, 0) == 1 ? c : -1;
    }

    // Sends a packet; in ack mode the stub must take it with '+'.
    void send(const std::string &body) {
        send_raw(framed(body));
        if (ack_mode) {
            EXPECT_EQ(read_byte(), '+') << "for " << body;
        }
    }
    // The next packet's body, checksum verified and acked; anything before '$' must be nothing.
    std::string packet() {
        int c = read_byte();
        if (c != '$') {
            ADD_FAILURE() << "expected a packet, got " << c;
            return "<none>";
        }
        std::string body;
        while ((c = read_byte()) != '#' && c >= 0)
            body.push_back(char(c));
        const int hi = read_byte(), lo = read_byte();
        const std::string sum{char(hi), char(lo)};
        EXPECT_EQ(framed(body).substr(body.size() + 2), sum) << "checksum of " << body;
        if (ack_mode) // the stub may be gone already: a lost ack is no failure
            ::send(fd_, "+", 1, MSG_NOSIGNAL);
        return body;
    }
    std::string ask(const std::string &body) {
        send(body);
        return packet();
    }
    // Whether the stub closes the connection (not merely stays silent) within the time.
    bool closed_by_stub(std::chrono::milliseconds timeout = 5s) {
        pollfd pfd{fd_, POLLIN, 0};
        char c;
        while (::poll(&pfd, 1, int(timeout.count())) > 0) {
            const ssize_t n = ::recv(fd_, &c, 1, 0);
            if (n <= 0)
                return n == 0;
        }
        return false;
    }

    bool ack_mode = true;

  private:
    int fd_ = -1;
};

class GdbStubTest : public ::testing::Test {
  protected:
    void SetUp() override { serve(); }
    void serve() {
        end.reset();
        server = std::thread([this] { end = stub.serve(); });
        client.emplace(stub.port());
    }
    void TearDown() override { finish(); }

    // The client hangs up (if it has not already) and serve() returns.
    std::optional<GdbStub::End> finish() {
        client.reset();
        if (server.joinable())
            server.join();
        return end;
    }
    RspClient &gdb() { return *client; }

    FakeTarget target;
    GdbStub stub{target, 0};
    std::thread server;
    std::optional<GdbStub::End> end;
    std::optional<RspClient> client;
};

// The pc as it appears in a stop reply: register 0x0f, little-endian.
std::string expedited_pc(uint32_t pc) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0f:%02x%02x%02x%02x;", pc & 0xff, (pc >> 8) & 0xff,
                  (pc >> 16) & 0xff, pc >> 24);
    return buf;
}

TEST_F(GdbStubTest, ListensOnAFreePortOfTheLoopbackOnly) {
    ASSERT_NE(stub.port(), 0);
    // /proc/net/tcp: "sl local_address:port rem_address:port st ...", hex, LISTEN is 0A;
    // 127.0.0.1 reads 0100007F in the host's (little-endian) byte order.
    std::ifstream tcp("/proc/net/tcp");
    if (!tcp)
        GTEST_SKIP() << "no /proc/net/tcp";
    char port[8];
    std::snprintf(port, sizeof port, ":%04X", stub.port());
    std::vector<std::string> listeners;
    for (std::string line; std::getline(tcp, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local.ends_with(port) && state == "0A")
            listeners.push_back(local.substr(0, local.size() - 5));
    }
    EXPECT_EQ(listeners, std::vector<std::string>{"0100007F"});
}

TEST(GdbStubWaitTest, WaitingForAClientTimesOutUntilOneConnects) {
    FakeTarget target;
    GdbStub stub(target, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(stub.wait_for_client(0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    RspClient client(stub.port());
    EXPECT_TRUE(stub.wait_for_client(5));
    EXPECT_TRUE(stub.wait_for_client(0)); // still that client
}

TEST_F(GdbStubTest, SupportedFeaturesNameAPacketSizeItReallyAccepts) {
    const std::string reply = gdb().ask("qSupported:multiprocess+;swbreak+;hwbreak+");
    std::set<std::string> features;
    std::optional<size_t> packet_size;
    for (size_t at = 0; at <= reply.size();) {
        const size_t semi = std::min(reply.find(';', at), reply.size());
        const std::string f = reply.substr(at, semi - at);
        if (f.starts_with("PacketSize="))
            packet_size = std::stoul(f.substr(11), nullptr, 16);
        else
            features.insert(f);
        at = semi + 1;
    }
    EXPECT_TRUE(features.count("swbreak+"));
    EXPECT_TRUE(features.count("qXfer:features:read+"));
    EXPECT_TRUE(features.count("QStartNoAckMode+"));
    ASSERT_TRUE(packet_size);

    // A binary write whose body is exactly that long lands; one byte more is refused.
    const std::string head = "X1200,";
    auto write_of_length = [&](size_t body_size) {
        // "X1200,LLLL:" then data; the length field has 4 digits for sizes 0x1000..0xffff.
        const size_t data = body_size - head.size() - 5;
        char len[8];
        std::snprintf(len, sizeof len, "%04zx:", data);
        return head + len + std::string(data, 'A');
    };
    ASSERT_EQ(gdb().ask(write_of_length(*packet_size)), "OK");
    EXPECT_EQ(target.byte(kHighBase + *packet_size - head.size() - 6), 'A');

    gdb().send_raw(framed(write_of_length(*packet_size + 1)));
    EXPECT_EQ(gdb().read_byte(), '-');
}

TEST_F(GdbStubTest, ReportsTheHaltOnConnectionAsATrapWithThePc) {
    target.regs[15] = 0x0c100000;
    const std::string reply = gdb().ask("?");
    EXPECT_TRUE(reply.starts_with("T05")) << reply;
    EXPECT_NE(reply.find("0f:0000100c;"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("swbreak"), std::string::npos) << reply;
}

TEST_F(GdbStubTest, RegistersReadInGdbsArmOrderLittleEndian) {
    struct Case {
        unsigned reg;
        uint32_t value;
        const char *hex; // by hand: bytes from least significant
    };
    const Case cases[] = {
        {0, 0x12345678, "78563412"},  {7, 0x000000ff, "ff000000"},  {13, 0x0c7ff000, "00f07f0c"},
        {14, 0x0c100234, "3402100c"}, {15, 0x0c100000, "0000100c"}, {16, 0x600000d3, "d3000060"},
    };
    for (const Case &c : cases)
        target.set_reg(c.reg, c.value);

    const std::string all = gdb().ask("g");
    ASSERT_EQ(all.size(), 17u * 8);
    for (const Case &c : cases) {
        EXPECT_EQ(all.substr(c.reg * 8, 8), c.hex) << "r" << c.reg << " in g";
        char p[8];
        std::snprintf(p, sizeof p, "p%x", c.reg);
        EXPECT_EQ(gdb().ask(p), c.hex) << p;
    }
    EXPECT_EQ(gdb().ask("p11"), "E01"); // there is no register 17
    EXPECT_EQ(gdb().ask("pzz"), "E01");
}

TEST_F(GdbStubTest, RegisterWritesReachTheTarget) {
    struct Case {
        const char *packet, *reply;
        unsigned reg;
        uint32_t value; // what the register holds afterwards
    };
    const Case cases[] = {
        {"P1=efbeadde", "OK", 1, 0xdeadbeef},
        {"Pf=3402100c", "OK", 15, 0x0c100234},
        {"P10=13000000", "OK", 16, 0x13},
        {"P2=1234", "E01", 2, 0},          // short value
        {"P11=00000000", "E01", 16, 0x13}, // no register 17; cpsr untouched
        {"P3", "E01", 3, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(gdb().ask(c.packet), c.reply) << c.packet;
        EXPECT_EQ(target.regs[c.reg], c.value) << c.packet;
    }

    // G: register n set to 0xa00000nn, written out byte by byte.
    std::string g = "G";
    for (unsigned n = 0; n < 17; ++n) {
        char word[9];
        std::snprintf(word, sizeof word, "%02x0000a0", n);
        g += word;
    }
    EXPECT_EQ(gdb().ask(g), "OK");
    for (unsigned n = 0; n < 17; ++n)
        EXPECT_EQ(target.regs[n], 0xa0000000u | n) << "r" << n;

    EXPECT_EQ(gdb().ask(g.substr(0, g.size() - 8)), "E01"); // one register short
    EXPECT_EQ(target.regs[16], 0xa0000010u);
}

TEST_F(GdbStubTest, MemoryReadsStopAtTheHole) {
    const std::pair<const char *, const char *> cases[] = {
        {"m1000,4", "00010203"}, {"m10fe,4", "feff"},   // runs into the hole: what lies before it
        {"m1100,4", "E01"},                             // in the hole
        {"m11ff,2", "E01"},      {"m1200,3", "000102"}, // the window after the hole
        {"mfffffffe,4", "E01"},  {"m1000", "E01"},      // no length
        {"mxyz,4", "E01"},
    };
    for (const auto &[packet, reply] : cases)
        EXPECT_EQ(gdb().ask(packet), reply) << packet;
}

TEST_F(GdbStubTest, MemoryWritesReachTheTargetInHexAndBinary) {
    EXPECT_EQ(gdb().ask("M1010,3:a1b2c3"), "OK");
    EXPECT_EQ(target.byte(0x1010), 0xa1);
    EXPECT_EQ(target.byte(0x1011), 0xb2);
    EXPECT_EQ(target.byte(0x1012), 0xc3);
    EXPECT_EQ(target.byte(0x1013), 0x13); // the byte after is its own address

    // 7d 23 24 2a must go escaped as 7d then the byte xor 0x20; 00 and 03 go as they are.
    const std::string escaped{'}', 0x5d, '}', 0x03, '}', 0x04, '}', 0x0a, 0x00, 0x03};
    EXPECT_EQ(gdb().ask("X1020,6:" + escaped), "OK");
    const uint8_t expected[] = {0x7d, 0x23, 0x24, 0x2a, 0x00, 0x03};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(target.byte(0x1020 + i), expected[i]) << i;
    EXPECT_EQ(target.byte(0x1026), 0x26);

    const std::pair<const char *, const char *> refused[] = {
        {"M1100,2:aabb", "E01"}, // the hole
        {"M10ff,2:aabb", "E01"}, // straddles it
        {"M1030,4:aabb", "E01"}, // data shorter than the length
        {"M1030,1:zz", "E01"},   {"X1030,2:a", "E01"}, {"M1030,1", "E01"},
    };
    for (const auto &[packet, reply] : refused)
        EXPECT_EQ(gdb().ask(packet), reply) << packet;
    EXPECT_EQ(target.byte(0x10ff), 0xff);
    EXPECT_EQ(target.byte(0x1030), 0x30);

    EXPECT_EQ(gdb().ask("X1000,0:"), "OK"); // gdb's probe for X
}

TEST_F(GdbStubTest, ContinueStopsAtASoftwareBreakpoint) {
    struct Case {
        const char *packet;
        uint32_t start;
    };
    // Each starts away from 0x1010 (directly or through the resume address) and runs into it.
    const Case cases[] = {
        {"c", 0x1000},          {"vCont;c", 0x1000}, {"vCont;c:1", 0x1004},
        {"vCont;c:-1", 0x1008}, {"c1004", 0x5000},   {"C05;1000", 0x5000},
    };
    EXPECT_EQ(gdb().ask("Z0,1010,4"), "OK");
    EXPECT_EQ(target.placed(), std::set<uint32_t>{0x1010});
    for (const Case &c : cases) {
        target.regs[15] = c.start;
        const std::string reply = gdb().ask(c.packet);
        EXPECT_TRUE(reply.starts_with("T05")) << c.packet << ": " << reply;
        EXPECT_NE(reply.find("swbreak:;"), std::string::npos) << c.packet << ": " << reply;
        EXPECT_NE(reply.find(expedited_pc(0x1010)), std::string::npos) << c.packet << ": " << reply;
        EXPECT_EQ(target.regs[15], 0x1010u) << c.packet;
    }

    // Without it the program runs its 1000 instructions to the end.
    EXPECT_EQ(gdb().ask("z0,1010,4"), "OK");
    EXPECT_TRUE(target.placed().empty());
    EXPECT_EQ(gdb().ask("c"), "W00");
    EXPECT_EQ(target.regs[15], 0x1010u + 4 * 1000);
    EXPECT_EQ(gdb().ask("?"), "W00");
    EXPECT_EQ(gdb().ask("s"), "W00");
    EXPECT_EQ(target.regs[15], 0x1010u + 4 * 1000);
}

TEST_F(GdbStubTest, StepRunsOneInstruction) {
    struct Case {
        const char *packet;
        uint32_t start, end;
    };
    const Case cases[] = {
        {"s", 0x1000, 0x1004},           {"vCont;s", 0x1004, 0x1008},
        {"vCont;s:1;c", 0x1008, 0x100c}, // the step names the thread: it wins
        {"vCont;c:2;s", 0x100c, 0x1010}, // thread 2 does not exist: the default applies
        {"s2000", 0x1000, 0x2004},       {"S05;3000", 0x1000, 0x3004},
    };
    target.set_breakpoint(0x1008, true); // a step onto a breakpoint is still a step
    for (const Case &c : cases) {
        target.regs[15] = c.start;
        const std::string reply = gdb().ask(c.packet);
        EXPECT_TRUE(reply.starts_with("T05")) << c.packet << ": " << reply;
        EXPECT_EQ(reply.find("swbreak"), std::string::npos) << c.packet << ": " << reply;
        EXPECT_NE(reply.find(expedited_pc(c.end)), std::string::npos) << c.packet << ": " << reply;
        EXPECT_EQ(target.regs[15], c.end) << c.packet;
    }
    const std::string actions = gdb().ask("vCont?");
    EXPECT_TRUE(actions.starts_with("vCont;")) << actions;
    EXPECT_NE(actions.find(";c"), std::string::npos) << actions;
    EXPECT_NE(actions.find(";s"), std::string::npos) << actions;
    EXPECT_EQ(gdb().ask("vCont;x"), "E01");
}

TEST_F(GdbStubTest, CtrlCInterruptsARunThatWouldNotEnd) {
    target.endless = true;
    // Once while the CPU is running, once arriving together with the continue itself.
    for (bool wait_for_run : {true, false}) {
        SCOPED_TRACE(wait_for_run ? "sent while running" : "sent with the packet");
        const uint32_t start = target.regs[15];
        if (wait_for_run) {
            gdb().send("c");
            while (!target.running)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(20ms);
            gdb().send_raw("\x03");
        } else {
            gdb().send_raw(framed("c") + "\x03");
            EXPECT_EQ(gdb().read_byte(), '+');
        }
        const std::string reply = gdb().packet();
        EXPECT_TRUE(reply.starts_with("T02")) << reply;
        EXPECT_FALSE(target.running);
        if (wait_for_run) {
            EXPECT_GT(target.regs[15], start);
        }
        // The session goes on.
        EXPECT_EQ(gdb().ask("m1000,1"), "00");
    }
}

TEST_F(GdbStubTest, BadFramingIsRefusedAndTheSessionGoesOn) {
    const std::string cases[] = {
        "$m1000,4#00",  // the checksum is 8e
        "$m1000,4#8E0", // good: upper-case digits, then a stray '0' of noise
        "$m1000,4#zz",
        "$m1000,4#8", // one digit, then the line end
    };
    for (const std::string &bad : cases) {
        // Noise between packets is passed over.
        gdb().send_raw(bad + "\r\n" + framed("m1000,1"));
        const bool good = bad == cases[1];
        EXPECT_EQ(gdb().read_byte(), good ? '+' : '-') << bad;
        if (good) {
            EXPECT_EQ(gdb().packet(), "00010203") << bad;
        }
        EXPECT_EQ(gdb().read_byte(), '+') << bad;
        EXPECT_EQ(gdb().packet(), "00") << bad;
    }

    // A packet abandoned half way for a new one: the new one counts.
    gdb().send_raw("$m10" + framed("m1001,1"));
    EXPECT_EQ(gdb().read_byte(), '+');
    EXPECT_EQ(gdb().packet(), "01");

    // A NAK from the client brings the same reply again.
    gdb().send("m1002,2");
    EXPECT_EQ(gdb().packet(), "0203");
    gdb().send_raw("-");
    EXPECT_EQ(gdb().packet(), "0203");
}

TEST_F(GdbStubTest, NoAckModeDropsTheAcknowledgements) {
    EXPECT_EQ(gdb().ask("QStartNoAckMode"), "OK");
    gdb().ack_mode = false;
    // packet() insists that the reply comes first, with no '+' before it.
    gdb().send("m1000,2");
    EXPECT_EQ(gdb().packet(), "0001");

    // A bad packet is dropped silently; the next good one is answered.
    gdb().send_raw("$m1000,4#00" + framed("m1003,1"));
    EXPECT_EQ(gdb().packet(), "03");
}

TEST_F(GdbStubTest, ThreadAndMiscellaneousQueries) {
    const std::pair<const char *, const char *> cases[] = {
        {"qC", "QC1"},
        {"qfThreadInfo", "m1"},
        {"qsThreadInfo", "l"},
        {"qAttached", "1"},
        {"qAttached:1", "1"},
        {"Hg0", "OK"},
        {"Hc-1", "OK"},
        {"T1", "OK"},
        {"qTStatus", ""}, // unknown: the empty reply
        {"vMustReplyEmpty", ""},
        {"Z1,1000,4", ""}, // hardware breakpoints are not offered
        {"Z2,1000,4", ""},
        {"!", ""},
        {"", ""},
    };
    for (const auto &[packet, reply] : cases)
        EXPECT_EQ(gdb().ask(packet), reply) << packet;
    EXPECT_TRUE(target.placed().empty());
}

std::string gdb_stub_hex(std::string_view text) {
    std::string hex;
    char byte[3];
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex;
}

// gdb's `monitor` sends the command in hex; the console text comes back in O packets, each
// within the packet size, then OK.
TEST_F(GdbStubTest, MonitorCommandsAnswerInConsolePackets) {
    EXPECT_EQ(gdb().ask("qRcmd," + gdb_stub_hex("regs")), "") << "a target without commands";
    target.monitor_tail = int(GdbStub::kPacketSize); // more than one packet holds
    const std::string expected = "you said regs UART0\n" + std::string(GdbStub::kPacketSize, 'x');
    gdb().send("qRcmd," + gdb_stub_hex("regs UART0"));
    std::string console, packet;
    unsigned packets = 0;
    while ((packet = gdb().packet()) != "OK" && packet.starts_with("O") && packets < 10) {
        EXPECT_LE(packet.size(), GdbStub::kPacketSize);
        console += packet.substr(1);
        ++packets;
    }
    EXPECT_EQ(packet, "OK");
    EXPECT_EQ(packets, 3u); // 2 hex digits a byte: 16 KB of text and a line take 3
    EXPECT_EQ(console, gdb_stub_hex(expected));
    EXPECT_EQ(gdb().ask("qRcmd,zz"), "E01");
}

TEST_F(GdbStubTest, TargetDescriptionListsTheCoreRegistersInGPacketOrder) {
    // Read in small pieces, as gdb may, until the last one.
    std::string xml;
    for (;;) {
        char packet[64];
        std::snprintf(packet, sizeof packet, "qXfer:features:read:target.xml:%zx,40", xml.size());
        const std::string reply = gdb().ask(packet);
        ASSERT_FALSE(reply.empty());
        ASSERT_TRUE(reply[0] == 'm' || reply[0] == 'l') << reply;
        xml += reply.substr(1);
        if (reply[0] == 'l')
            break;
        ASSERT_EQ(reply.size(), 1u + 0x40);
    }
    EXPECT_EQ(gdb().ask("qXfer:features:read:target.xml:0,ffff"), "l" + xml);
    EXPECT_NE(xml.find("<feature name=\"org.gnu.gdb.arm.core\">"), std::string::npos) << xml;

    std::vector<std::string> names;
    const std::regex reg_element("<reg name=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), reg_element);
         it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    const std::vector<std::string> expected{"r0",  "r1", "r2", "r3", "r4",  "r5",
                                            "r6",  "r7", "r8", "r9", "r10", "r11",
                                            "r12", "sp", "lr", "pc", "cpsr"};
    EXPECT_EQ(names, expected);
    // cpsr right after pc, as the g packet has it, not gdb's default 25.
    EXPECT_NE(xml.find("<reg name=\"cpsr\" bitsize=\"32\" regnum=\"16\"/>"), std::string::npos);

    EXPECT_EQ(gdb().ask("qXfer:features:read:other.xml:0,40"), "E00");
    char past_end[64];
    std::snprintf(past_end, sizeof past_end, "qXfer:features:read:target.xml:%zx,40", xml.size());
    EXPECT_EQ(gdb().ask(past_end), "l");
}

TEST_F(GdbStubTest, SessionEndsAndLeavesNoBreakpointBehind) {
    struct Case {
        const char *packet; // nullptr: the client just hangs up
        const char *reply;  // nullptr: none expected
        GdbStub::End end;
    };
    const Case cases[] = {
        {"D", "OK", GdbStub::End::Detached},
        {"k", nullptr, GdbStub::End::Killed},
        {"vKill;1", "OK", GdbStub::End::Killed},
        {nullptr, nullptr, GdbStub::End::Disconnected},
    };
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.packet ? c.packet : "hang-up");
        if (!first)
            serve(); // the next client, on the same port
        first = false;
        EXPECT_EQ(gdb().ask("Z0,1040,4"), "OK");
        EXPECT_EQ(target.placed(), std::set<uint32_t>{0x1040});
        if (c.packet) {
            gdb().send(c.packet);
            if (c.reply) {
                EXPECT_EQ(gdb().packet(), c.reply);
            }
            // serve() returns by itself: the stub closes its end.
            EXPECT_EQ(gdb().read_byte(), -1);
            server.join();
        }
        EXPECT_EQ(finish(), c.end);
        EXPECT_TRUE(target.placed().empty());
    }
}

// One client at a time: another that connects meanwhile, with the CPU halted or running, is
// answered its first packet with an error saying why and closed, while the first one goes on
// being served; after a detach the next client is served and finds the CPU stopped by the stub.
TEST_F(GdbStubTest, OneClientAtATimeTheNextAfterADetach) {
    target.endless = true;
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "while running" : "while halted");
        if (running) {
            gdb().send("c");
            while (!target.running)
                std::this_thread::sleep_for(1ms);
        }
        RspClient second(stub.port());
        second.send("qSupported:multiprocess+;swbreak+");
        const std::string refusal = second.packet();
        EXPECT_TRUE(refusal.starts_with("E.")) << refusal;
        EXPECT_NE(refusal.find("another gdb is connected"), std::string::npos) << refusal;
        EXPECT_TRUE(second.closed_by_stub());
        if (running) {
            EXPECT_TRUE(target.running);
            gdb().send_raw("\x03");
            EXPECT_TRUE(gdb().packet().starts_with("T02"));
        }
        EXPECT_EQ(gdb().ask("m1000,1"), "00");
    }
    EXPECT_EQ(gdb().ask("D"), "OK");
    EXPECT_EQ(finish(), GdbStub::End::Detached);

    serve();
    target.regs[15] = 0x1234;
    const std::string stop = gdb().ask("?");
    EXPECT_TRUE(stop.starts_with("T02")) << stop;
    EXPECT_NE(stop.find(expedited_pc(0x1234)), std::string::npos) << stop;
    EXPECT_EQ(gdb().ask("m1001,2"), "0102");
}

TEST_F(GdbStubTest, AClientGoneWhileRunningEndsTheSession) {
    target.endless = true;
    gdb().send("c");
    while (!target.running)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(finish(), GdbStub::End::Disconnected);
    EXPECT_FALSE(target.running);
    EXPECT_EQ(target.last_resume, Stop::Interrupted); // not the fake giving up
}

std::optional<std::filesystem::path> find_in_path(const std::string &name) {
    const char *path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    std::string dirs = path;
    for (size_t at = 0; at <= dirs.size();) {
        const size_t colon = std::min(dirs.find(':', at), dirs.size());
        const std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(at, colon - at)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = colon + 1;
    }
    return std::nullopt;
}

TEST_F(GdbStubTest, GdbItselfBreaksStepsAndReads) {
    const auto gdb_path = find_in_path("gdb-multiarch");
    if (!gdb_path)
        GTEST_SKIP() << "gdb-multiarch is not installed";
    // gdb is the client: the fixture's own one leaves without a word, and the stub waits again.
    finish();
    end.reset();
    server = std::thread([this] { end = stub.serve(); });
    target.regs[3] = 0x55;
    const std::string command =
        "timeout 60 " + gdb_path->string() +
        " -nx -batch -ex 'set architecture arm' -ex 'target remote 127.0.0.1:" +
        std::to_string(stub.port()) +
        "' -ex 'printf \"pc0=%x\\n\", $pc' -ex 'printf \"word=%x\\n\", *(unsigned *)0x1004'"
        " -ex 'printf \"r3=%x\\n\", $r3' -ex 'break *0x1010' -ex continue"
        " -ex 'printf \"pc1=%x\\n\", $pc' -ex stepi -ex 'printf \"pc2=%x\\n\", $pc'"
        " -ex 'set var $r4 = 0x1234' -ex 'set var *(unsigned char *)0x1200 = 0x99' -ex detach "
        "2>&1";
    FILE *out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out))
        text += buf;
    ::pclose(out);
    EXPECT_EQ(finish(), GdbStub::End::Detached) << text;

    EXPECT_NE(text.find("pc0=1000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("word=7060504\n"), std::string::npos) << text; // bytes 04 05 06 07
    EXPECT_NE(text.find("r3=55\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pc1=1010\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pc2=1014\n"), std::string::npos) << text;
    EXPECT_EQ(target.regs[4], 0x1234u);
    EXPECT_EQ(target.byte(0x1200), 0x99);
    EXPECT_TRUE(target.placed().empty());
}

} // namespace
} // namespace vorn
