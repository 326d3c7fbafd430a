/*
 * TCP streams (stream types 3 and 4) over BSD sockets: IPv4, non-blocking
 * connect, accept, send and receive, so that a read or write call never
 * waits. Sends use MSG_NOSIGNAL: a peer that went away is an error code,
 * never a signal. What a socket does not take at once is kept per endpoint
 * and sent first on the next call, so a slow peer loses nothing until its
 * store is full.
 */
#include "vazovo/strtcp.h"

#include "vazovo/str_internal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#define TCP_BACKLOG 5 /* pending connections of a listening socket */

int sockerrno(void)
{
    return errno;
}

void decodetcpepath(const char *path, char *addr, char *port, char *user, char *passwd,
                    char *mntpnt, char *str)
{
    char buff[STREAM_PATHLEN];

    dbgprint(4, "decodetcpepath: path=%s", path ? path : "");
    char *outs[] = { addr, port, user, passwd, mntpnt, str };
    for (char *out : outs) {
        if (out) out[0] = '\0';
    }
    strcopy(buff, sizeof(buff), path);

    char *at = strrchr(buff, '@');
    char *p = at ? at + 1 : buff;
    char *q = strchr(p, '/');
    if (q) {
        *q = '\0';
        char *r = strchr(q + 1, ':');
        if (r) {
            *r = '\0';
            if (str) strcopy(str, STRFIELDLEN, r + 1);
        }
        if (mntpnt) strcopy(mntpnt, STRFIELDLEN, q + 1);
    }
    if (at) {
        *at = '\0';
        char *r = strchr(buff, ':');
        if (r) {
            *r = '\0';
            if (passwd) strcopy(passwd, STRFIELDLEN, r + 1);
        }
        if (user) strcopy(user, STRFIELDLEN, buff);
    }
    char *r = strchr(p, ':');
    if (r) {
        *r = '\0';
        if (port) strcopy(port, STRFIELDLEN, r + 1);
    }
    if (addr) strcopy(addr, STRFIELDLEN, p);
}

/* ---- sockets ------------------------------------------------------------- */

/* Non-blocking, closed on exec, buffers of the buffer-size option, no Nagle
 * delay. 0 (socket closed) when the socket cannot be made non-blocking. */
static int setsock(int sock, char *msg)
{
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
        strmsg(msg, "sockopt error: notimeo");
        close(sock);
        return 0;
    }
    fcntl(sock, F_SETFD, FD_CLOEXEC);
    int bs = stropt(STROPT_BUFFSIZE), one = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &bs, sizeof(bs)) < 0 ||
        setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &bs, sizeof(bs)) < 0) {
        strmsg(msg, "sockopt error: bufsiz");
    }
    if (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) < 0) {
        strmsg(msg, "sockopt error: nodelay");
    }
    return 1;
}

static void closesock(tcpsocket_t *s)
{
    if (s->sock >= 0) close(s->sock);
    s->sock = -1;
    s->connecting = 0;
    free(s->pend);
    s->pend = NULL;
    s->npend = s->pendcap = 0;
}

/* ---- host-name lookup ---------------------------------------------------- */

/* IPv4 address of a host name or dotted text; 0 when it does not resolve. */
static int sysresolve(const char *host, struct in_addr *out)
{
    struct addrinfo hints, *res = NULL;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, NULL, &hints, &res) != 0 || !res) return 0;
    *out = ((struct sockaddr_in *)res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return 1;
}

static tcpresolver_t resolver = NULL; /* null: sysresolve */

tcpresolver_t tcpsetresolver(tcpresolver_t fn)
{
    tcpresolver_t old = __atomic_exchange_n(&resolver, fn, __ATOMIC_ACQ_REL);
    return old ? old : sysresolve;
}

/* Shared by the endpoint and the lookup thread; the last of the two to let
 * go frees it, so a client may close while the resolver still works. */
struct tcplookup_t {
    pthread_mutex_t lock;
    int refs;            /* 2 while the thread runs and the endpoint holds it */
    int done;            /* 0 under way, 1 resolved, -1 failed */
    struct in_addr addr; /* the address when resolved */
    char host[STRFIELDLEN];
};

static void lookup_release(tcplookup_t *lk)
{
    pthread_mutex_lock(&lk->lock);
    int left = --lk->refs;
    pthread_mutex_unlock(&lk->lock);
    if (left > 0) return;
    pthread_mutex_destroy(&lk->lock);
    free(lk);
}

static void *lookup_thread(void *arg)
{
    tcplookup_t *lk = (tcplookup_t *)arg;
    tcpresolver_t fn = __atomic_load_n(&resolver, __ATOMIC_ACQUIRE);
    struct in_addr addr;
    memset(&addr, 0, sizeof(addr));
    int ok = (fn ? fn : sysresolve)(lk->host, &addr);
    pthread_mutex_lock(&lk->lock);
    lk->addr = addr;
    lk->done = ok ? 1 : -1;
    pthread_mutex_unlock(&lk->lock);
    lookup_release(lk);
    return NULL;
}

/* Starts the lookup of the endpoint's host name unless one is under way or
 * the name is a dotted address. */
static void lookup_start(tcpsocket_t *s)
{
    struct in_addr addr;
    if (s->lookup || inet_pton(AF_INET, s->saddr, &addr) == 1) return;
    tcplookup_t *lk = (tcplookup_t *)calloc(1, sizeof(tcplookup_t));
    if (!lk) return;
    pthread_mutex_init(&lk->lock, NULL);
    lk->refs = 2;
    strcopy(lk->host, sizeof(lk->host), s->saddr);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t th;
    int err = pthread_create(&th, &attr, lookup_thread, lk);
    pthread_attr_destroy(&attr);
    if (err) {
        pthread_mutex_destroy(&lk->lock);
        free(lk);
        return;
    }
    s->lookup = lk;
}

/* Lets go of the endpoint's lookup, whether or not it has ended. */
static void lookup_drop(tcpsocket_t *s)
{
    if (s->lookup) lookup_release(s->lookup);
    s->lookup = NULL;
}

/* The address of the endpoint's host: 1 known, 0 still being looked up,
 * -1 not resolved (or no lookup could start). Never waits. */
static int lookup_result(tcpsocket_t *s, struct in_addr *out)
{
    if (inet_pton(AF_INET, s->saddr, out) == 1) return 1;
    lookup_start(s);
    tcplookup_t *lk = s->lookup;
    if (!lk) return -1;
    pthread_mutex_lock(&lk->lock);
    int done = lk->done;
    *out = lk->addr;
    pthread_mutex_unlock(&lk->lock);
    if (done == 0) return 0;
    /* the next connection looks the name up afresh */
    lookup_drop(s);
    return done > 0 ? 1 : -1;
}

int gentcp(tcpsocket_t *s, int client, char *msg)
{
    struct in_addr host;
    memset(&host, 0, sizeof(host));

    dbgprint(3, "gentcp: client=%d", client);
    if (client) {
        int r = lookup_result(s, &host);
        if (r == 0) {
            strmsg(msg, "connecting...");
            return 0;
        }
        if (r < 0) {
            strmsg(msg, "address error (%s)", s->saddr);
            s->state = 0;
            s->tcon = stropt(STROPT_TICON);
            s->tick_disconnect = strtick();
            return 0;
        }
    }
    s->sock = socket(AF_INET, SOCK_STREAM, 0);
    if (s->sock < 0) {
        strmsg(msg, "socket error (%d)", sockerrno());
        s->state = -1;
        return 0;
    }
    if (!setsock(s->sock, msg)) {
        s->sock = -1;
        s->state = -1;
        return 0;
    }
    memset(&s->addr, 0, sizeof(s->addr));
    s->addr.sin_family = AF_INET;
    s->addr.sin_port = htons((uint16)s->port);

    if (client) {
        s->addr.sin_addr = host;
    } else {
        int one = 1;
        setsockopt(s->sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        s->addr.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(s->sock, (struct sockaddr *)&s->addr, sizeof(s->addr)) < 0) {
            strmsg(msg, "bind error (%d) : %d", sockerrno(), s->port);
            closesock(s);
            s->state = -1;
            return 0;
        }
        listen(s->sock, TCP_BACKLOG);
    }
    s->state = 1;
    s->tick_active = strtick();
    return 1;
}

void discontcp(tcpsocket_t *s, int tcon)
{
    dbgprint(3, "discontcp: sock=%d tcon=%d", s->sock, tcon);
    closesock(s);
    s->state = 0;
    s->tcon = tcon;
    s->tick_disconnect = strtick();
}

int recvpoll(tcpsocket_t *s, uint8 *buff, int n)
{
    if (n <= 0) return 0;
    ssize_t nr = recv(s->sock, buff, (size_t)n, 0);
    if (nr > 0) return (int)nr;
    if (nr == 0) {
        errno = 0; /* the peer closed */
        return -1;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

/* Sends what the socket takes now: bytes sent, -1 on an error. */
static int sendnow(int sock, const uint8 *buff, int n)
{
    int ns = 0;
    while (ns < n) {
        ssize_t r = send(sock, buff + ns, (size_t)(n - ns), MSG_NOSIGNAL);
        if (r > 0) {
            ns += (int)r;
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return -1;
        }
    }
    return ns;
}

int flushpoll(tcpsocket_t *s)
{
    if (s->npend <= 0) return 0;
    int ns = sendnow(s->sock, s->pend, s->npend);
    if (ns < 0) return -1;
    memmove(s->pend, s->pend + ns, (size_t)(s->npend - ns));
    s->npend -= ns;
    return 0;
}

int sendpoll(tcpsocket_t *s, const uint8 *buff, int n, int dropfull)
{
    if (n <= 0) return 0;
    if (flushpoll(s) < 0) return -1;
    int ns = 0;
    if (s->npend == 0) {
        ns = sendnow(s->sock, buff, n);
        if (ns < 0) return -1;
    }
    int rest = n - ns;
    if (rest == 0) return n;
    if (!s->pend) {
        int cap = stropt(STROPT_BUFFSIZE);
        s->pend = (uint8 *)malloc((size_t)cap);
        if (!s->pend) return dropfull ? -1 : ns;
        s->pendcap = cap;
    }
    int space = s->pendcap - s->npend;
    if (rest > space) {
        if (dropfull) return -1;
        rest = space;
    }
    memcpy(s->pend + s->npend, buff + ns, (size_t)rest);
    s->npend += rest;
    return ns + rest;
}

int sendqueue(tcpsocket_t *s, const uint8 *buff, int n)
{
    if (flushpoll(s) < 0) return -1;
    int ns = 0;
    if (s->npend == 0) {
        ns = sendnow(s->sock, buff, n);
        if (ns < 0) return -1;
    }
    int rest = n - ns;
    if (rest <= 0) return n;
    if (s->npend + rest > s->pendcap) {
        uint8 *grown = (uint8 *)realloc(s->pend, (size_t)s->npend + (size_t)rest);
        if (!grown) return -1;
        s->pend = grown;
        s->pendcap = s->npend + rest;
    }
    memcpy(s->pend + s->npend, buff + ns, (size_t)rest);
    s->npend += rest;
    return n;
}

/* ---- server -------------------------------------------------------------- */

tcplisten_t *opentcpsvr(const char *path, char *msg)
{
    char port[STRFIELDLEN];

    dbgprint(3, "opentcpsvr: path=%s", path ? path : "");
    tcplisten_t *svr = (tcplisten_t *)calloc(1, sizeof(tcplisten_t));
    if (!svr) return NULL;
    svr->svr.sock = -1;
    for (int i = 0; i < MAXCLI; i++) svr->cli[i].sock = -1;

    decodetcpepath(path, NULL, port, NULL, NULL, NULL, NULL);
    if (sscanf(port, "%d", &svr->svr.port) < 1) {
        strmsg(msg, "port error: %s", port);
        free(svr);
        return NULL;
    }
    if (!gentcp(&svr->svr, 0, msg)) {
        free(svr);
        return NULL;
    }
    svr->svr.tcon = 0;
    return svr;
}

void closetcpsvr(tcplisten_t *svr)
{
    dbgprint(3, "closetcpsvr:");
    if (!svr) return;
    for (int i = 0; i < MAXCLI; i++) {
        if (svr->cli[i].state) closesock(&svr->cli[i]);
    }
    closesock(&svr->svr);
    free(svr);
}

void updatetcpsvr(tcplisten_t *svr, char *msg)
{
    int n = 0, last = 0;

    if (svr->svr.state == 0) return;
    for (int i = 0; i < MAXCLI; i++) {
        if (!svr->cli[i].state) continue;
        last = i;
        n++;
    }
    if (n == 0) {
        svr->svr.state = 1;
        strmsg(msg, "waiting...");
    } else if (n == 1) {
        svr->svr.state = 2;
        strmsg(msg, "%s", svr->cli[last].saddr);
    } else {
        svr->svr.state = 2;
        strmsg(msg, "%d clients", n);
    }
}

/* Errors of accept(2) that leave the listening socket usable: a connection
 * that went away before it was taken, a signal, descriptors or memory
 * running short for a moment, and the network errors Linux passes on. */
static int transient_accept_error(int err)
{
    switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EPERM: return 1;
    default: return 0;
    }
}

int acceptpoll(int sock, struct sockaddr_in *addr)
{
    struct pollfd p = { sock, POLLIN, 0 };
    int r = poll(&p, 1, 0);
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    socklen_t len = sizeof(*addr);
    int fd = accept(sock, (struct sockaddr *)addr, &len);
    if (fd >= 0) return fd;
    /* the connection went away between the test and the accept */
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

/* Takes one pending connection into a free slot: 1 taken, 0 none (or no
 * free slot, or a failure). */
static int accsock(tcplisten_t *svr, char *msg)
{
    struct sockaddr_in addr;
    int i;

    for (i = 0; i < MAXCLI; i++) {
        if (!svr->cli[i].state) break;
    }
    if (i >= MAXCLI) return 0; /* the connection waits in the listen queue */

    int sock = acceptpoll(svr->svr.sock, &addr);
    if (sock == 0) return 0;
    if (sock < 0) {
        int err = sockerrno();
        strmsg(msg, "accept error (%d)", err);
        if (transient_accept_error(err)) return 0;
        closesock(&svr->svr);
        svr->svr.state = 0;
        return 0;
    }
    if (!setsock(sock, msg)) return 0;

    tcpsocket_t *c = &svr->cli[i];
    memset(c, 0, sizeof(*c));
    c->sock = sock;
    c->addr = addr;
    c->port = ntohs(addr.sin_port);
    inet_ntop(AF_INET, &addr.sin_addr, c->saddr, sizeof(c->saddr));
    strmsg(msg, "%s", c->saddr);
    c->state = 2;
    c->tick_active = strtick();
    c->serial = ++svr->accepts;
    return 1;
}

int waittcpsvr(tcplisten_t *svr, char *msg)
{
    if (svr->svr.state <= 0) return 0;
    while (accsock(svr, msg)) {}
    /* bytes held for slow clients go out first */
    for (int i = 0; i < MAXCLI; i++) {
        tcpsocket_t *c = &svr->cli[i];
        if (c->state == 2 && c->npend > 0 && flushpoll(c) < 0) {
            discontcp(c, stropt(STROPT_TICON));
        }
    }
    updatetcpsvr(svr, msg);
    return svr->svr.state == 2;
}

int readtcpsvr(tcplisten_t *svr, uint8 *buff, int n, char *msg)
{
    if (!svr || !waittcpsvr(svr, msg)) return 0;

    for (int i = 0; i < MAXCLI; i++) {
        tcpsocket_t *c = &svr->cli[i];
        if (c->state != 2) continue;
        int nr = recvpoll(c, buff, n);
        if (nr > 0) {
            c->tick_active = strtick();
            return nr;
        }
        if (nr < 0) {
            if (sockerrno()) {
                strmsg(msg, "recv error (%d)", sockerrno());
            }
            discontcp(c, stropt(STROPT_TICON));
            updatetcpsvr(svr, msg);
            return 0;
        }
    }
    return 0;
}

int writetcpsvr(tcplisten_t *svr, const uint8 *buff, int n, char *msg)
{
    int sent = 0, dropped = 0;

    if (!svr || !waittcpsvr(svr, msg)) return 0;

    /* every client gets the bytes; a client that fails, or falls a whole
     * store behind, is dropped without holding the others back */
    for (int i = 0; i < MAXCLI; i++) {
        tcpsocket_t *c = &svr->cli[i];
        if (c->state != 2) continue;
        int ns = sendpoll(c, buff, n, 1);
        if (ns < 0) {
            strmsg(msg, "send error (%d)", sockerrno());
            discontcp(c, stropt(STROPT_TICON));
            dropped = 1;
            continue;
        }
        if (ns > 0) c->tick_active = strtick();
        if (ns > sent) sent = ns;
    }
    if (dropped) updatetcpsvr(svr, msg);
    return sent;
}

int tcpsvrstate(tcplisten_t *svr)
{
    return svr ? svr->svr.state : 0;
}

void tcpstatexblock(const tcpsocket_t *s, char *text, size_t size, size_t *len)
{
    strappendf(text, size, len, "    state = %d\n    saddr = %s\n    port  = %d\n    sock  = %d\n",
               s->state, s->saddr, s->port, s->sock);
}

int tcpsvrstatex(tcplisten_t *svr, char *msg)
{
    int state = tcpsvrstate(svr);
    if (!msg) return state;

    size_t len = 0;
    msg[0] = '\0';
    strappendf(msg, STRSTATXLEN, &len, "tcpsvr:\n  state   = %d\n", state);
    if (!state) return state;
    strappendf(msg, STRSTATXLEN, &len, "  svr:\n");
    tcpstatexblock(&svr->svr, msg, STRSTATXLEN, &len);
    for (int i = 0; i < MAXCLI; i++) {
        if (!svr->cli[i].state) continue;
        strappendf(msg, STRSTATXLEN, &len, "  cli#%d:\n", i);
        tcpstatexblock(&svr->cli[i], msg, STRSTATXLEN, &len);
    }
    return state;
}

/* ---- client -------------------------------------------------------------- */

tcpconnect_t *opentcpcli(const char *path, char *msg)
{
    char port[STRFIELDLEN];

    dbgprint(3, "opentcpcli: path=%s", path ? path : "");
    tcpconnect_t *cli = (tcpconnect_t *)calloc(1, sizeof(tcpconnect_t));
    if (!cli) return NULL;
    cli->svr.sock = -1;

    decodetcpepath(path, cli->svr.saddr, port, NULL, NULL, NULL, NULL);
    if (sscanf(port, "%d", &cli->svr.port) < 1) {
        strmsg(msg, "port error: %s", port);
        free(cli);
        return NULL;
    }
    cli->svr.tcon = 0;
    cli->toinact = stropt(STROPT_TOINACT);
    cli->tirecon = stropt(STROPT_TICON);
    /* the name is looked up while the stream is idle, not in its first read */
    lookup_start(&cli->svr);
    return cli;
}

void closetcpcli(tcpconnect_t *cli)
{
    dbgprint(3, "closetcpcli:");
    if (!cli) return;
    closesock(&cli->svr);
    lookup_drop(&cli->svr);
    free(cli);
}

void tcpclisettimeout(tcpconnect_t *cli, int toinact, int tirecon)
{
    if (!cli) return;
    cli->toinact = toinact;
    cli->tirecon = tirecon;
}

/* A reconnect interval still running: wait. */
static int reconnect_wait(const tcpsocket_t *s)
{
    if (s->tcon < 0) return 1;
    return s->tcon > 0 && strtickdiff(strtick(), s->tick_disconnect) < s->tcon;
}

/* 1 when connected: -1 from the poll is a refused or failed connection. */
static int connectpoll(tcpsocket_t *s)
{
    if (!s->connecting) {
        if (connect(s->sock, (struct sockaddr *)&s->addr, sizeof(s->addr)) == 0) return 1;
        int err = sockerrno();
        if (err == EISCONN) return 1;
        if (err == EINPROGRESS || err == EALREADY || err == EINTR || err == EAGAIN) {
            s->connecting = 1;
            return 0;
        }
        return -1;
    }
    struct pollfd p = { s->sock, POLLOUT, 0 };
    int r = poll(&p, 1, 0);
    if (r == 0) return 0;
    if (r < 0) return errno == EINTR ? 0 : -1;
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt(s->sock, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return -1;
    if (err) {
        errno = err;
        return -1;
    }
    s->connecting = 0;
    return 1;
}

static int consock(tcpconnect_t *cli, char *msg)
{
    tcpsocket_t *s = &cli->svr;
    if (reconnect_wait(s)) return 0;

    int r = connectpoll(s);
    if (r < 0) {
        strmsg(msg, "connect error (%d)", sockerrno());
        /* a refused attempt starts no wait of its own: the next call tries
         * again unless the wait of an earlier drop still runs */
        closesock(s);
        s->state = 0;
        return 0;
    }
    if (r == 0) {
        strmsg(msg, "connecting...");
        return 0;
    }
    strmsg(msg, "%s", s->saddr);
    s->state = 2;
    s->tick_active = strtick();
    return 1;
}

int waittcpcli(tcpconnect_t *cli, char *msg)
{
    tcpsocket_t *s = &cli->svr;

    if (s->state < 0) return 0;
    if (s->state == 0) {
        if (reconnect_wait(s)) return 0;
        if (!gentcp(s, 1, msg)) return 0;
    }
    if (s->state == 1 && !consock(cli, msg)) return 0;

    if (cli->toinact > 0 && strtickdiff(strtick(), s->tick_active) > cli->toinact) {
        strmsg(msg, "timeout");
        discontcp(s, cli->tirecon);
        return 0;
    }
    if (s->npend > 0 && flushpoll(s) < 0) {
        strmsg(msg, "send error (%d)", sockerrno());
        discontcp(s, cli->tirecon);
        return 0;
    }
    return 1;
}

int readtcpcli(tcpconnect_t *cli, uint8 *buff, int n, char *msg)
{
    if (!cli || !waittcpcli(cli, msg)) return 0;

    int nr = recvpoll(&cli->svr, buff, n);
    if (nr < 0) {
        if (sockerrno()) {
            strmsg(msg, "recv error (%d)", sockerrno());
        } else {
            strmsg(msg, "disconnected");
        }
        discontcp(&cli->svr, cli->tirecon);
        return 0;
    }
    if (nr > 0) cli->svr.tick_active = strtick();
    return nr;
}

int writetcpcli(tcpconnect_t *cli, const uint8 *buff, int n, char *msg)
{
    if (!cli || !waittcpcli(cli, msg)) return 0;

    int ns = sendpoll(&cli->svr, buff, n, 0);
    if (ns < 0) {
        strmsg(msg, "send error (%d)", sockerrno());
        discontcp(&cli->svr, cli->tirecon);
        return 0;
    }
    if (ns > 0) cli->svr.tick_active = strtick();
    return ns;
}

int tcpclistate(tcpconnect_t *cli)
{
    return cli ? cli->svr.state : 0;
}

int tcpclistatex(tcpconnect_t *cli, char *)
{
    return tcpclistate(cli);
}
