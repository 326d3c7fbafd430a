// Raw loopback sockets that play peers in the stream tests.
#include "streamtest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace streamtest
{

static sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    return a;
}

// Closes any earlier descriptor first, so a reused RawSocket holds one connection at a time; false
// when the socket can't be made or nothing listens on the port.
bool RawSocket::connect(int port)
{
    close();
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    return m_fd >= 0 && ::connect(m_fd, (sockaddr *)&a, sizeof(a)) == 0;
}

// SO_REUSEADDR lets a test bind a port that a previous test's connection still holds in TIME_WAIT;
// the backlog of 8 queues that many peers before accept.
bool RawSocket::listen(int port)
{
    close();
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a = loopback(port);
    return m_fd >= 0 && bind(m_fd, (sockaddr *)&a, sizeof(a)) == 0 && ::listen(m_fd, 8) == 0;
}

// Waits for a pending connection before accepting, so accept never blocks; on timeout peer keeps
// whatever it held.
bool RawSocket::accept(RawSocket &peer, int ms)
{
    pollfd p = { m_fd, POLLIN, 0 };
    if (poll(&p, 1, ms) <= 0) return false;
    peer.close();
    peer.m_fd = ::accept(m_fd, nullptr, nullptr);
    return peer.m_fd >= 0;
}

// Loops because send may take only part of the data; MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of a SIGPIPE that would end the test run.
bool RawSocket::send(const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

std::string RawSocket::recv(size_t want, int ms)
{
    std::string out;
    char buf[65536];
    // The inner loop drains what is ready without waiting, and until retries every 2 ms; a read of
    // 0 (peer closed) or an error ends the wait early, and a 64 KiB chunk can overshoot want.
    until(
        [&] {
            pollfd p = { m_fd, POLLIN, 0 };
            while (out.size() < want && poll(&p, 1, 0) > 0) {
                ssize_t n = ::recv(m_fd, buf, sizeof(buf), 0);
                if (n <= 0) return true;
                out.append(buf, (size_t)n);
            }
            return out.size() >= want;
        },
        ms);
    return out;
}

bool RawSocket::closedByPeer(int ms)
{
    return until(
        [&] {
            char c;
            pollfd p = { m_fd, POLLIN, 0 };
            if (poll(&p, 1, 0) <= 0) return false;
            // Peeks so that pending data isn't taken for the end of stream; only a zero or failed
            // read counts as the close.
            ssize_t n = ::recv(m_fd, &c, 1, MSG_PEEK);
            if (n > 0) {
                ::recv(m_fd, &c, 1, 0); /* drop data that came before the close */
                return false;
            }
            return true;
        },
        ms);
}

void RawSocket::setRecvBuffer(int bytes)
{
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
}

void RawSocket::abort()
{
    if (m_fd < 0) return;
    // Linger on with zero timeout makes close send a reset and drop unsent data.
    linger l = { 1, 0 };
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    close();
}

void RawSocket::close()
{
    if (m_fd >= 0) ::close(m_fd);
    // Resetting to -1 keeps a second close, or the destructor, from closing a descriptor number
    // reused elsewhere.
    m_fd = -1;
}

} // namespace streamtest
