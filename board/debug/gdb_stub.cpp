#include "board/debug/gdb_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "board/debug/rsp_packet.h"

namespace vorn {

namespace {

using Stop = DebugTarget::Stop;

// Register numbers here are gdb's remote numbers, so cpsr sits right after pc and the g
// packet is r0..r15, cpsr with no gap.
constexpr char kTargetXml[] = R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
<architecture>arm</architecture>
<feature name="org.gnu.gdb.arm.core">
<reg name="r0" bitsize="32" regnum="0"/>
<reg name="r1" bitsize="32"/>
<reg name="r2" bitsize="32"/>
<reg name="r3" bitsize="32"/>
<reg name="r4" bitsize="32"/>
<reg name="r5" bitsize="32"/>
<reg name="r6" bitsize="32"/>
<reg name="r7" bitsize="32"/>
<reg name="r8" bitsize="32"/>
<reg name="r9" bitsize="32"/>
<reg name="r10" bitsize="32"/>
<reg name="r11" bitsize="32"/>
<reg name="r12" bitsize="32"/>
<reg name="sp" bitsize="32" type="data_ptr"/>
<reg name="lr" bitsize="32"/>
<reg name="pc" bitsize="32" type="code_ptr"/>
<reg name="cpsr" bitsize="32" regnum="16"/>
</feature>
</target>
)";

// The CPU is the only thread; gdb wants an id anyway.
constexpr char kThread[] = "1";

// A running CPU reaches the socket this rarely: a Ctrl-C needs no faster answer, and the
// poll stays off the emulation's hot path.
constexpr uint64_t kSocketPollIntervalNs = 2'000'000;

// What a second gdb hears while one is connected.
constexpr char kBusy[] = "another gdb is connected to this board; vorn serves one at a time";

const char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A whole field of hex digits that fits 32 bits.
bool parse_hex(std::string_view s, uint32_t &out) {
    if (s.empty())
        return false;
    uint64_t v = 0;
    for (char c : s) {
        const int d = hex_value(c);
        if (d < 0)
            return false;
        v = v << 4 | unsigned(d);
        if (v > 0xFFFFFFFFu)
            return false;
    }
    out = uint32_t(v);
    return true;
}

bool decode_hex(std::string_view s, std::vector<uint8_t> &out) {
    if (s.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        const int hi = hex_value(s[i]), lo = hex_value(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

void append_hex(std::string &out, const uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kHexDigits[bytes[i] >> 4]);
        out.push_back(kHexDigits[bytes[i] & 15]);
    }
}

// Registers travel in target byte order, which is little-endian here.
void append_word(std::string &out, uint32_t v) {
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    append_hex(out, bytes, 4);
}

// "addr,len" with both fields hex.
bool parse_range(std::string_view s, uint32_t &addr, uint32_t &len) {
    const size_t comma = s.find(',');
    return comma != std::string_view::npos && parse_hex(s.substr(0, comma), addr) &&
           parse_hex(s.substr(comma + 1), len);
}

// Binary data in packets: '}' escapes the next byte, xored with 0x20.
std::string escape_binary(std::string_view data) {
    std::string out;
    for (char c : data) {
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            out.push_back('}');
            out.push_back(char(c ^ 0x20));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool unescape_binary(std::string_view data, std::vector<uint8_t> &out) {
    out.clear();
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '}') {
            if (++i == data.size())
                return false;
            out.push_back(uint8_t(data[i] ^ 0x20));
        } else {
            out.push_back(uint8_t(data[i]));
        }
    }
    return true;
}

uint64_t now_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

std::runtime_error socket_error(const char *what) {
    return std::runtime_error(std::string("gdb stub: ") + what + ": " + std::strerror(errno));
}

} // namespace

GdbStub::GdbStub(DebugTarget &target, uint16_t port) : target_(target), refused_(kBusy) {
    // Non-blocking: accepting is done only after a poll, and a connection gone meanwhile must
    // not leave the stub blocked in accept().
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0)
        throw socket_error("socket");
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 ||
        ::listen(listen_fd_, 1) < 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len) < 0) {
        const auto error = socket_error(("port " + std::to_string(port)).c_str());
        ::close(listen_fd_);
        throw error;
    }
    port_ = ntohs(addr.sin_port);
}

GdbStub::~GdbStub() {
    close_client();
    ::close(listen_fd_);
}

bool GdbStub::wait_for_client(double timeout_s) {
    if (client_fd_ >= 0)
        return true;
    const int timeout_ms = timeout_s < 0 ? -1 : int(std::ceil(timeout_s * 1000));
    for (;;) {
        pollfd pfd{listen_fd_, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&pfd, 1, timeout_ms)) < 0 && errno == EINTR) {
        }
        if (ready <= 0)
            return false;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            client_fd_ = fd;
            break;
        }
        // A connection reset before it was taken: wait on. Anything else (the socket shut
        // down) ends the wait.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR)
            return false;
    }
    // Packets are small and answered one by one: do not let Nagle hold them back.
    const int one = 1;
    ::setsockopt(client_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

GdbStub::End GdbStub::serve() {
    if (!wait_for_client(-1))
        return End::Disconnected;
    end_ = End::Disconnected;
    std::string packet;
    while (read_packet(packet) == Input::Packet && !handle(packet)) {
    }
    // gdb removes its breakpoints before detaching, but not when it dies.
    for (uint32_t addr : breakpoints_)
        target_.set_breakpoint(addr, false);
    breakpoints_.clear();
    close_client();
    if (end_ != End::Killed)
        last_stop_ = Stop::Interrupted;
    return end_;
}

void GdbStub::shutdown() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    const int fd = client_fd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void GdbStub::close_client() {
    const int fd = client_fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    input_.clear();
    input_pos_ = 0;
    last_sent_.clear();
    ack_mode_ = true;
}

bool GdbStub::wait_for_input(int timeout_ms) {
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign(
            {pollfd{client_fd_, POLLIN, 0}, pollfd{listening_ ? listen_fd_ : -1, POLLIN, 0}});
        refused_.watch(fds);
        const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return true; // let the read find out what is wrong
        if (ready == 0)
            return false;
        if (fds[1].revents && !refused_.accept_from(listen_fd_))
            listening_ = false;
        refused_.serve(fds.data() + 2, fds.size() - 2);
        if (fds[0].revents)
            return true;
    }
}

int GdbStub::next_byte() {
    if (input_pos_ == input_.size()) {
        input_.clear();
        input_pos_ = 0;
        wait_for_input(-1);
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(client_fd_, buf, sizeof buf, 0)) < 0 && errno == EINTR) {
        }
        if (n <= 0)
            return -1;
        input_.assign(buf, size_t(n));
    }
    return uint8_t(input_[input_pos_++]);
}

GdbStub::Input GdbStub::read_packet(std::string &body) {
    for (;;) {
        int c = next_byte();
        if (c < 0)
            return Input::Disconnected;
        if (c == '-' && !last_sent_.empty()) {
            send_raw(last_sent_);
            continue;
        }
        // Acks, a late Ctrl-C, line noise: nothing to answer.
        if (c != '$')
            continue;
        body.clear();
        bool too_long = false;
        uint8_t sum = 0;
        while ((c = next_byte()) != '#') {
            if (c < 0)
                return Input::Disconnected;
            if (c == '$') { // the previous packet was cut short: start again
                body.clear();
                too_long = false;
                sum = 0;
                continue;
            }
            sum = uint8_t(sum + c);
            if (body.size() < kPacketSize)
                body.push_back(char(c));
            else
                too_long = true;
        }
        const int hi = next_byte(), lo = next_byte();
        if (hi < 0 || lo < 0)
            return Input::Disconnected;
        const bool good = !too_long && hex_value(char(hi)) >= 0 && hex_value(char(lo)) >= 0 &&
                          (hex_value(char(hi)) << 4 | hex_value(char(lo))) == sum;
        if (ack_mode_)
            send_raw(good ? "+" : "-");
        if (good)
            return Input::Packet;
    }
}

void GdbStub::send_packet(std::string_view body) {
    last_sent_ = rsp_packet(body);
    send_raw(last_sent_);
}

void GdbStub::send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(client_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the client is gone; the next read ends the session
        bytes.remove_prefix(size_t(n));
    }
}

bool GdbStub::poll_interrupt() {
    auto take_break = [this] {
        const size_t at = input_.find('\x03', input_pos_);
        if (at == std::string::npos)
            return false;
        input_.erase(at, 1);
        return true;
    };
    if (take_break())
        return true;
    const uint64_t now = now_ns();
    if (now - last_socket_poll_ns_ < kSocketPollIntervalNs)
        return false;
    last_socket_poll_ns_ = now;
    if (!wait_for_input(0))
        return false;
    char buf[256];
    const ssize_t n = ::recv(client_fd_, buf, sizeof buf, 0);
    if (n < 0)
        return errno != EINTR && errno != EAGAIN;
    if (n == 0)
        return true; // the client went away: stop so that serve() can end
    input_.append(buf, size_t(n));
    return take_break();
}

namespace {

// What a packet gets: the reply (none for `k`: gdb does not wait for one), and whether the
// session ends with it.
struct Answer {
    std::string reply;
    bool send = true;
    bool ends = false;
};

Answer reply(std::string text) {
    return {std::move(text)};
}

// The address of a resume with a signal, "sig[;addr]" ("" when it has none).
std::string_view after_signal(std::string_view args) {
    const size_t semi = args.find(';');
    return semi == std::string_view::npos ? std::string_view() : args.substr(semi + 1);
}

} // namespace

// A packet is served by the first entry whose name it starts with (`whole`: is), with what
// follows the name as its arguments. Packets no entry serves get the empty reply, which tells
// gdb they are not supported.
struct GdbStub::Command {
    std::string_view name;
    bool whole;
    Answer (*serve)(GdbStub &, std::string_view args);
};

const GdbStub::Command GdbStub::kCommands[] = {
        {"?", false,
         [](GdbStub &s, std::string_view) {
             return reply(s.exited_ ? "W00" : s.stop_reply(s.last_stop_));
         }},
        {"g", false, [](GdbStub &s, std::string_view) { return reply(s.read_registers()); }},
        {"G", false, [](GdbStub &s, std::string_view a) { return reply(s.write_registers(a)); }},
        {"p", false, [](GdbStub &s, std::string_view a) { return reply(s.read_register(a)); }},
        {"P", false, [](GdbStub &s, std::string_view a) { return reply(s.write_register(a)); }},
        {"m", false, [](GdbStub &s, std::string_view a) { return reply(s.read_memory(a)); }},
        {"M", false,
         [](GdbStub &s, std::string_view a) { return reply(s.write_memory(a, false)); }},
        {"X", false, [](GdbStub &s, std::string_view a) { return reply(s.write_memory(a, true)); }},
        // Only software breakpoints.
        {"Z0,", false, [](GdbStub &s, std::string_view a) { return reply(s.breakpoint(a, true)); }},
        {"z0,", false,
         [](GdbStub &s, std::string_view a) { return reply(s.breakpoint(a, false)); }},
        // "c[addr]" resumes at addr; "Csig[;addr]" too, and the signal is dropped.
        {"s", false, [](GdbStub &s, std::string_view a) { return reply(s.resume(a, true)); }},
        {"c", false, [](GdbStub &s, std::string_view a) { return reply(s.resume(a, false)); }},
        {"S", false,
         [](GdbStub &s, std::string_view a) { return reply(s.resume(after_signal(a), true)); }},
        {"C", false,
         [](GdbStub &s, std::string_view a) { return reply(s.resume(after_signal(a), false)); }},
        {"vCont?", true, [](GdbStub &, std::string_view) { return reply("vCont;c;C;s;S"); }},
        {"vCont;", false, [](GdbStub &s, std::string_view a) { return reply(s.vcont(a)); }},
        {"vKill", false,
         [](GdbStub &s, std::string_view) {
             s.end_ = End::Killed;
             return Answer{"OK", true, true};
         }},
        {"D", false,
         [](GdbStub &s, std::string_view) {
             s.end_ = End::Detached;
             return Answer{"OK", true, true};
         }},
        {"k", false,
         [](GdbStub &s, std::string_view) {
             s.end_ = End::Killed;
             return Answer{"", false, true};
         }},
        // One thread: any selection is it.
        {"H", false, [](GdbStub &, std::string_view) { return reply("OK"); }},
        {"T", false, [](GdbStub &, std::string_view) { return reply("OK"); }},
        {"qSupported", false,
         [](GdbStub &, std::string_view) {
             char buf[128];
             std::snprintf(buf, sizeof buf,
                           "PacketSize=%zx;qXfer:features:read+;swbreak+;QStartNoAckMode+;"
                           "vContSupported+",
                           kPacketSize);
             return reply(buf);
         }},
        // The board ran before gdb came: quitting gdb detaches and leaves it running.
        {"qAttached", false, [](GdbStub &, std::string_view) { return reply("1"); }},
        {"qC", true,
         [](GdbStub &, std::string_view) { return reply(std::string("QC") + kThread); }},
        {"qfThreadInfo", true,
         [](GdbStub &, std::string_view) { return reply(std::string("m") + kThread); }},
        {"qsThreadInfo", true, [](GdbStub &, std::string_view) { return reply("l"); }},
        {"qXfer:features:read:", false,
         [](GdbStub &s, std::string_view a) { return reply(s.read_feature(a)); }},
        {"qRcmd,", false, [](GdbStub &s, std::string_view a) { return reply(s.monitor(a)); }},
        {"qSymbol:", false, [](GdbStub &, std::string_view) { return reply("OK"); }}, // none wanted
        {"QStartNoAckMode", true,
         [](GdbStub &s, std::string_view) {
             s.send_packet("OK");
             s.ack_mode_ = false; // from the packet after this one's ack
             return Answer{"", false, false};
         }},
};

bool GdbStub::handle(const std::string &packet) {
    const std::string_view p = packet;
    Answer answer;
    for (const Command &c : kCommands)
        if (c.whole ? p == c.name : p.starts_with(c.name)) {
            answer = c.serve(*this, p.substr(c.name.size()));
            break;
        }
    if (answer.send)
        send_packet(answer.reply);
    return answer.ends;
}

std::string GdbStub::read_register(std::string_view args) {
    uint32_t n;
    if (!parse_hex(args, n) || n >= DebugTarget::kRegisterCount)
        return "E01";
    std::string reply;
    append_word(reply, target_.reg(n));
    return reply;
}

std::string GdbStub::write_register(std::string_view args) {
    const size_t eq = args.find('=');
    uint32_t n;
    std::vector<uint8_t> v;
    if (eq == std::string_view::npos || !parse_hex(args.substr(0, eq), n) ||
        n >= DebugTarget::kRegisterCount || !decode_hex(args.substr(eq + 1), v) || v.size() != 4)
        return "E01";
    target_.set_reg(n, uint32_t(v[0]) | v[1] << 8 | v[2] << 16 | uint32_t(v[3]) << 24);
    return "OK";
}

// `address`: where to resume ("" for where the CPU stands).
std::string GdbStub::resume(std::string_view address, bool single_step) {
    uint32_t addr;
    if (!address.empty()) {
        if (!parse_hex(address, addr))
            return "E01";
        target_.set_reg(DebugTarget::kPc, addr);
    }
    return run(single_step);
}

std::string GdbStub::stop_reply(Stop why) {
    last_stop_ = why;
    std::string reply;
    switch (why) {
    case Stop::Step:
        reply = "T05";
        break;
    case Stop::Breakpoint:
        reply = "T05swbreak:;";
        break;
    case Stop::Interrupted:
        reply = "T02";
        break;
    case Stop::Fault: // an abort or an undefined instruction: the firmware cannot go on
        reply = "T0b";
        break;
    case Stop::Exited:
        exited_ = true;
        return "W00";
    }
    // pc and cpsr come with the stop, saving gdb a round trip before it shows the frame.
    reply += "0f:";
    append_word(reply, target_.reg(DebugTarget::kPc));
    reply += ";10:";
    append_word(reply, target_.reg(DebugTarget::kCpsr));
    reply += ";thread:";
    reply += kThread;
    reply += ';';
    return reply;
}

std::string GdbStub::run(bool single_step) {
    if (exited_)
        return "W00";
    const Stop why =
        single_step ? target_.step() : target_.resume([this] { return poll_interrupt(); });
    return stop_reply(why);
}

std::string GdbStub::read_registers() {
    std::string reply;
    for (unsigned n = 0; n < DebugTarget::kRegisterCount; ++n)
        append_word(reply, target_.reg(n));
    return reply;
}

std::string GdbStub::write_registers(std::string_view hex) {
    std::vector<uint8_t> bytes;
    if (!decode_hex(hex, bytes) || bytes.size() != DebugTarget::kRegisterCount * 4)
        return "E01";
    for (unsigned n = 0; n < DebugTarget::kRegisterCount; ++n) {
        const uint8_t *b = &bytes[n * 4];
        target_.set_reg(n, uint32_t(b[0]) | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    }
    return "OK";
}

std::string GdbStub::read_memory(std::string_view args) {
    uint32_t addr, len;
    if (!parse_range(args, addr, len))
        return "E01";
    // Two hex digits a byte in the reply; and no wrapping past the top of the address space.
    len = uint32_t(std::min<uint64_t>({len, kPacketSize / 2, (uint64_t(1) << 32) - addr}));
    std::vector<uint8_t> bytes(len);
    if (!target_.read_memory(addr, bytes.data(), len)) {
        // A range running into a hole gives what lies before it, as gdb allows.
        uint32_t n = 0;
        while (n < len && target_.read_memory(addr + n, &bytes[n], 1))
            ++n;
        if (n == 0)
            return "E01";
        len = n;
    }
    std::string reply;
    append_hex(reply, bytes.data(), len);
    return reply;
}

std::string GdbStub::write_memory(std::string_view args, bool binary) {
    const size_t colon = args.find(':');
    uint32_t addr, len;
    if (colon == std::string_view::npos || !parse_range(args.substr(0, colon), addr, len))
        return "E01";
    std::vector<uint8_t> bytes;
    const std::string_view data = args.substr(colon + 1);
    if (!(binary ? unescape_binary(data, bytes) : decode_hex(data, bytes)) || bytes.size() != len)
        return "E01";
    // "X addr,0:" is gdb probing whether X is understood.
    if (len == 0)
        return "OK";
    return target_.write_memory(addr, bytes.data(), len) ? "OK" : "E01";
}

std::string GdbStub::breakpoint(std::string_view args, bool on) {
    // "addr,kind[;conditions]": kind is 4 for an ARM instruction; conditions are not offered.
    const size_t comma = args.find(',');
    uint32_t addr;
    if (comma == std::string_view::npos || !parse_hex(args.substr(0, comma), addr))
        return "E01";
    target_.set_breakpoint(addr, on);
    if (on)
        breakpoints_.insert(addr);
    else
        breakpoints_.erase(addr);
    return "OK";
}

std::string GdbStub::vcont(std::string_view actions) {
    // The first action that names our thread (or every thread) is the one that applies.
    while (!actions.empty()) {
        const size_t semi = actions.find(';');
        const std::string_view action = actions.substr(0, semi);
        actions = semi == std::string_view::npos ? "" : actions.substr(semi + 1);
        const size_t colon = action.find(':');
        const std::string_view thread =
            colon == std::string_view::npos ? "" : action.substr(colon + 1);
        if (!thread.empty() && thread != "-1" && thread != kThread)
            continue;
        switch (action.empty() ? '\0' : action[0]) {
        case 'c':
        case 'C':
            return run(false);
        case 's':
        case 'S':
            return run(true);
        default:
            return "E01";
        }
    }
    return "E01";
}

// The text goes to gdb's console in O packets, as long as a packet allows, then OK.
std::string GdbStub::monitor(std::string_view hex_command) {
    std::vector<uint8_t> bytes;
    if (!decode_hex(hex_command, bytes))
        return "E01";
    const std::optional<std::string> text = target_.monitor(
        std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    if (!text)
        return ""; // no monitor commands
    constexpr size_t kChunk = (kPacketSize - 1) / 2;
    for (size_t at = 0; at < text->size(); at += kChunk) {
        std::string packet = "O";
        const size_t n = std::min(kChunk, text->size() - at);
        append_hex(packet, reinterpret_cast<const uint8_t *>(text->data() + at), n);
        send_packet(packet);
    }
    return "OK";
}

std::string GdbStub::read_feature(std::string_view args) {
    const size_t colon = args.find(':');
    uint32_t offset, len;
    if (colon == std::string_view::npos || args.substr(0, colon) != "target.xml")
        return "E00";
    if (!parse_range(args.substr(colon + 1), offset, len))
        return "E00";
    const std::string_view xml(kTargetXml, sizeof kTargetXml - 1);
    if (offset >= xml.size())
        return "l";
    // Half the packet leaves room for escapes, were the document ever to need them.
    const std::string_view chunk = xml.substr(offset, std::min<size_t>(len, kPacketSize / 2));
    const bool last = offset + chunk.size() >= xml.size();
    return (last ? "l" : "m") + escape_binary(chunk);
}

} // namespace vorn
