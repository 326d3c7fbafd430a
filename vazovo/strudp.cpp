/*
 * UDP streams over BSD sockets (IPv4). A read takes at most one datagram
 * without waiting; a write sends one datagram. A socket error is -1 with its
 * code in the message, so that a broken socket does not look idle.
 */
#include "vazovo/strudp.h"

#include "vazovo/str_internal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

// Type 0 binds a receiving socket to the port on any local address; type 1 resolves saddr once
// into addr for later sendto calls. The state is 2 from the start, as UDP has no connection to
// wait for. Every failure after the socket exists closes it and frees the endpoint before
// returning null; a failed calloc returns null with no message.
static udpsocket_t *genudp(int type, int port, const char *saddr, char *msg)
{
    dbgprint(3, "genudp: type=%d", type);

    udpsocket_t *udp = (udpsocket_t *)calloc(1, sizeof(udpsocket_t));
    if (!udp) return NULL;
    udp->state = 2;
    udp->type = type;
    udp->port = port;
    strcopy(udp->saddr, sizeof(udp->saddr), saddr);

    udp->sock = socket(AF_INET, SOCK_DGRAM, 0);
    if (udp->sock < 0) {
        strmsg(msg, "socket error (%d)", errno);
        free(udp);
        return NULL;
    }
    // Non-blocking, so that a read with no datagram waiting returns EAGAIN at once, which
    // readudpsvr turns into 0.
    fcntl(udp->sock, F_SETFD, FD_CLOEXEC);
    fcntl(udp->sock, F_SETFL, fcntl(udp->sock, F_GETFL, 0) | O_NONBLOCK);
    // A failed buffer-size option is only reported in msg; the socket still opens and is used.
    int bs = stropt(STROPT_BUFFSIZE);
    if (setsockopt(udp->sock, SOL_SOCKET, SO_RCVBUF, &bs, sizeof(bs)) < 0 ||
        setsockopt(udp->sock, SOL_SOCKET, SO_SNDBUF, &bs, sizeof(bs)) < 0) {
        strmsg(msg, "sockopt error: bufsiz");
    }
    memset(&udp->addr, 0, sizeof(udp->addr));
    udp->addr.sin_family = AF_INET;
    udp->addr.sin_port = htons((uint16)port);

    // The system refuses datagrams to the broadcast address unless SO_BROADCAST is set, so only
    // that exact address text turns it on.
    if (type) {
        if (!strcmp(saddr, "255.255.255.255")) {
            int one = 1;
            if (setsockopt(udp->sock, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) < 0) {
                strmsg(msg, "sockopt error: broadcast");
            }
        }
        struct addrinfo hints, *res = NULL;
        memset(&hints, 0, sizeof(hints));
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        // getaddrinfo takes both host names and dotted addresses; with AF_INET only IPv4 results
        // come back. This lookup blocks the open call.
        if (getaddrinfo(saddr, NULL, &hints, &res) != 0 || !res) {
            strmsg(msg, "address error (%s)", saddr);
            close(udp->sock);
            free(udp);
            return NULL;
        }
        // Only the first result is kept; the port set above stays in addr.
        udp->addr.sin_addr = ((struct sockaddr_in *)res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    } else {
        // The port in addr was already put into network order above, so the bind takes the given
        // local port on every interface.
        udp->addr.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(udp->sock, (struct sockaddr *)&udp->addr, sizeof(udp->addr)) < 0) {
            strmsg(msg, "bind error (%d): %d", errno, port);
            close(udp->sock);
            free(udp);
            return NULL;
        }
    }
    return udp;
}

/* Port (and address) of a UDP path; 0 when the port does not read. */
static int udppath(const char *path, char *addr, int *port, char *msg)
{
    char sport[STRFIELDLEN];
    decodetcpepath(path, addr, sport, NULL, NULL, NULL, NULL);
    // For example, a path of "host:2101" gives the port text "2101" and so port 2101; an empty or
    // non-numeric port text fails here with its text in msg.
    if (sscanf(sport, "%d", port) < 1) {
        strmsg(msg, "port error: %s", sport);
        return 0;
    }
    return 1;
}

udpsocket_t *openudpsvr(const char *path, char *msg)
{
    char addr[STRFIELDLEN];
    int port;
    dbgprint(3, "openudpsvr: path=%s", path ? path : "");
    if (!udppath(path, addr, &port, msg)) return NULL;
    // A server ignores any address in its path and always listens on all interfaces.
    return genudp(0, port, "", msg);
}

udpsocket_t *openudpcli(const char *path, char *msg)
{
    char addr[STRFIELDLEN];
    int port;
    dbgprint(3, "openudpcli: path=%s", path ? path : "");
    if (!udppath(path, addr, &port, msg)) return NULL;
    return genudp(1, port, addr, msg);
}

static void closeudp(udpsocket_t *udp)
{
    if (!udp) return;
    close(udp->sock);
    free(udp);
}

void closeudpsvr(udpsocket_t *udp)
{
    dbgprint(3, "closeudpsvr:");
    closeudp(udp);
}

void closeudpcli(udpsocket_t *udp)
{
    dbgprint(3, "closeudpcli:");
    closeudp(udp);
}

int readudpsvr(udpsocket_t *udp, uint8 *buff, int n, char *msg)
{
    if (!udp || n <= 0) return 0;
    // A datagram longer than n is cut to n bytes, and the rest of it is lost; the sender's address
    // is not asked for.
    ssize_t nr = recvfrom(udp->sock, buff, (size_t)n, 0, NULL, NULL);
    if (nr > 0) return (int)nr;
    // An interrupted call counts as nothing waiting, so the caller tries again on its next read.
    if (nr < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    /* an error, or a datagram without bytes */
    if (nr < 0) strmsg(msg, "recv error (%d)", errno);
    return -1;
}

int writeudpcli(udpsocket_t *udp, const uint8 *buff, int n, char *msg)
{
    if (!udp) return 0;
    // Each call sends the whole buffer as one datagram, with no pending store as the TCP streams
    // keep.
    ssize_t ns = sendto(udp->sock, buff, (size_t)n, MSG_NOSIGNAL, (struct sockaddr *)&udp->addr,
                        sizeof(udp->addr));
    if (ns >= 0) return (int)ns;
    strmsg(msg, "send error (%d)", errno);
    return -1;
}

int udpsvrstate(udpsocket_t *udp)
{
    return udp ? udp->state : 0;
}

int udpclistate(udpsocket_t *udp)
{
    return udp ? udp->state : 0;
}

int udpsvrstatex(udpsocket_t *udp, char *msg)
{
    int state = udpsvrstate(udp);
    if (!msg) return state;
    size_t len = 0;
    msg[0] = '\0';
    strappendf(msg, STRSTATXLEN, &len, "udpsvr:\n  state   = %d\n", state);
    // A null endpoint reads as state 0, and then only the header is written.
    if (state) {
        strappendf(msg, STRSTATXLEN, &len, "  type    = %d\n  sock    = %d\n  port    = %d\n",
                   udp->type, udp->sock, udp->port);
    }
    return state;
}

int udpclistatex(udpsocket_t *udp, char *msg)
{
    int state = udpclistate(udp);
    if (!msg) return state;
    size_t len = 0;
    msg[0] = '\0';
    /* the client's text begins with the server's header, as its readers expect */
    strappendf(msg, STRSTATXLEN, &len, "udpsvr:\n  state   = %d\n", state);
    if (state) {
        strappendf(msg, STRSTATXLEN, &len,
                   "  type    = %d\n  sock    = %d\n  addr    = %s\n  port    = %d\n", udp->type,
                   udp->sock, udp->saddr, udp->port);
    }
    return state;
}
