/*
 * Turns surplus connections away with one reply, framed once in the constructor and sent alike to
 * each client whose first packet is complete. A poll loop drives it: accept_from() takes the
 * sockets, watch() lists them in the order of clients_, and serve() matches the results to clients
 * by index. Between watch() and serve() the list may therefore only grow at its end, as
 * accept_from() makes it do.
 */
#include "board/debug/refused_clients.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "board/debug/rsp_packet.h"

namespace vorn {

// The '+' acknowledges the packet it answers.
RefusedClients::RefusedClients(std::string reason) : reply_("+" + rsp_packet("E." + reason)) {}

RefusedClients::~RefusedClients() {
    for (const Client &c : clients_)
        ::close(c.fd);
}

bool RefusedClients::accept_from(int listen_fd) {
    for (;;) {
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                   errno == ECONNABORTED;
        if (clients_.size() >= kMostClients)
            ::close(fd);
        else
            clients_.push_back(Client{fd});
    }
}

void RefusedClients::watch(std::vector<pollfd> &fds) const {
    for (const Client &c : clients_)
        fds.push_back(pollfd{c.fd, POLLIN, 0});
}

void RefusedClients::serve(const pollfd *ready, size_t count) {
    std::vector<Client> kept;
    for (size_t i = 0; i < clients_.size(); ++i) {
        Client &c = clients_[i];
        // A client accepted since watch() has no result yet and is kept unread: with two entries
        // polled and a third client added, i = 2 meets i >= count.
        if (i >= count || ready[i].fd != c.fd || !ready[i].revents || read_from(c))
            kept.push_back(c);
        else
            ::close(c.fd);
    }
    clients_ = std::move(kept);
}

// False once the client has hung up (or the connection failed).
bool RefusedClients::read_from(Client &client) {
    char buf[512];
    const ssize_t n = ::recv(client.fd, buf, sizeof buf, 0);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0)
        return false;
    if (client.answered)
        return true; // the rest is dropped until it hangs up
    // The count stays with the client, so a packet may be split over several reads: one ending in
    // "#" leaves after_hash at 0, and two more bytes bring it to 2.
    for (ssize_t i = 0; i < n && client.after_hash < 2; ++i) {
        if (client.after_hash >= 0)
            ++client.after_hash;
        else if (buf[i] == '#')
            client.after_hash = 0;
    }
    if (client.after_hash < 2)
        return true;
    client.answered = true;
    // The reply is short: it fits a fresh socket's send buffer at once.
    if (::send(client.fd, reply_.data(), reply_.size(), MSG_NOSIGNAL) < 0)
        return false;
    ::shutdown(client.fd, SHUT_WR);
    return true;
}

} // namespace vorn
