// The GDB remote serial protocol over TCP, so that `target remote :PORT` can halt, step and
// examine the emulated ARM7TDMI through a DebugTarget.
//
// Served: packets with checksums, +/- acknowledgements and QStartNoAckMode; qSupported; a
// target description (org.gnu.gdb.arm.core: r0..r15, cpsr) through qXfer:features:read; ?,
// g/G, p/P, m/M/X, Z0/z0 software breakpoints, s, c, vCont (c, s), Ctrl-C while running,
// D, k/vKill, qAttached, qC and the thread list (one thread, id 1), qRcmd (gdb's `monitor`,
// answered by the target in O packets). Stop replies are T
// packets with the pc expedited and swbreak: for breakpoints. One client at a time: serve()
// again takes the next, and one that connects meanwhile is refused with an error reply.
// Left out: hardware breakpoints and watchpoints (Z1..Z4 get the empty reply), Thumb state,
// non-stop and extended mode, signals passed on continue (ignored).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "board/debug/debug_target.h"
#include "board/debug/refused_clients.h"

namespace vorn {

class GdbStub {
  public:
    // How a session ended: the client detached (the firmware runs on), killed the program,
    // or went away without a word.
    enum class End { Detached, Killed, Disconnected };

    // Largest packet body either side sends; advertised in qSupported.
    static constexpr size_t kPacketSize = 0x4000;

    // Listens on 127.0.0.1 only; port 0 takes a free one. Throws std::runtime_error if the
    // socket cannot be set up.
    GdbStub(DebugTarget &target, uint16_t port);
    ~GdbStub();
    GdbStub(const GdbStub &) = delete;
    GdbStub &operator=(const GdbStub &) = delete;

    uint16_t port() const { return port_; }
    // Accepts one client; a negative timeout waits for ever. True once a client is connected.
    bool wait_for_client(double timeout_s);
    // Runs the session (waiting for a client first if none is connected) until the client
    // detaches, kills or disconnects. Breakpoints the session placed are removed at its end;
    // after a detach or a disconnection the target is taken to run on, so the next session
    // finds it stopped by the stub (a SIGINT stop).
    End serve();
    // From another thread: cuts the client off and stops waiting for one, so that serve()
    // returns (Disconnected).
    void shutdown();

  private:
    enum class Input { Packet, Disconnected };

    // Waits for the client's next bytes (or its hang-up) for up to `timeout_ms` (-1: for
    // ever), refusing meanwhile any other connection; true once there is something to read.
    bool wait_for_input(int timeout_ms);
    int next_byte();
    Input read_packet(std::string &body);
    void send_packet(std::string_view body);
    void send_raw(std::string_view bytes);
    bool poll_interrupt();
    void close_client();

    // Handles one packet; returns true if the session ends with it.
    bool handle(const std::string &packet);
    struct Command;
    static const Command kCommands[]; // the packets served, and how
    std::string stop_reply(DebugTarget::Stop why);
    std::string run(bool single_step);
    std::string read_registers();
    std::string write_registers(std::string_view hex);
    std::string read_register(std::string_view args);
    std::string write_register(std::string_view args);
    std::string resume(std::string_view address, bool single_step);
    std::string read_memory(std::string_view args);
    std::string write_memory(std::string_view args, bool binary);
    std::string breakpoint(std::string_view args, bool on);
    std::string vcont(std::string_view actions);
    std::string read_feature(std::string_view args);
    std::string monitor(std::string_view hex_command);

    DebugTarget &target_;
    int listen_fd_ = -1;
    bool listening_ = true;          // false once shutdown() closed the listening socket
    std::atomic<int> client_fd_{-1}; // shutdown() reads it from another thread
    uint16_t port_ = 0;
    std::string input_; // received bytes not yet parsed
    size_t input_pos_ = 0;
    std::string last_sent_; // framed, for a retransmission on '-'
    bool ack_mode_ = true;
    bool exited_ = false;
    DebugTarget::Stop last_stop_ = DebugTarget::Stop::Step; // halted on entry
    End end_ = End::Disconnected;
    std::set<uint32_t> breakpoints_;
    uint64_t last_socket_poll_ns_ = 0;
    RefusedClients refused_;
};

} // namespace vorn
