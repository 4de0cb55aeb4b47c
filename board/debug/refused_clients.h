// Connections to the GDB stub that come while another client is served. gdb drops whatever
// arrives before its first packet, so each one is answered that packet with an error reply
// naming the reason (gdb shows it as "Remote failure reply: E.<reason>"), its side of the
// connection is then closed, and the socket goes once the client hangs up too (closing it
// earlier, with the client's next packet unread, would reset the connection under gdb's
// message).
#pragma once

#include <poll.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vorn {

class RefusedClients {
  public:
    explicit RefusedClients(std::string reason);
    ~RefusedClients();
    RefusedClients(const RefusedClients &) = delete;
    RefusedClients &operator=(const RefusedClients &) = delete;

    // Takes every connection waiting on the listening socket, which must be non-blocking;
    // false if the socket no longer accepts (it was shut down).
    bool accept_from(int listen_fd);
    // The sockets to wait on, appended.
    void watch(std::vector<pollfd> &fds) const;
    // Reads what each socket has (`ready`: the entries watch() appended, after the poll) and
    // answers or closes it.
    void serve(const pollfd *ready, size_t count);
    size_t size() const { return clients_.size(); }

    // More than this at once are closed without a word.
    static constexpr size_t kMostClients = 16;

  private:
    struct Client {
        int fd;
        int after_hash = -1; // checksum digits seen after the first packet's '#', -1 before it
        bool answered = false;
    };
    bool read_from(Client &client);

    std::string reply_; // framed
    std::vector<Client> clients_;
};

} // namespace vorn
