/*
 * TCP streams: a listening server for up to 32 clients and a client that
 * connects, times out and reconnects by itself; every socket call is
 * non-blocking, so all progress happens inside the stream's read and write
 * calls. The NTRIP streams, the caster and the serial relay build on them.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_STRTCP_H
#define VAZOVO_STRTCP_H

#include <netinet/in.h>

#define MAXCLI      32  /* clients of a TCP server */
#define STRFIELDLEN 256 /* address, user, password, mount point texts */

/* A host-name lookup of a client, run in a thread of its own (strtcp.cpp). */
struct tcplookup_t;

/* One TCP endpoint. */
typedef struct {
    int32 state;             /* -1 failed for good, 0 closed, 1 waiting, 2 connected */
    char saddr[STRFIELDLEN]; /* address to connect to / the peer's dotted address */
    int32 port;              /* port number */
    struct sockaddr_in addr; /* AF_INET, port in network order (any address for a server) */
    int sock;                /* the socket, -1 when none */
    int32 tcon;              /* reconnect interval (ms): < 0 never, 0 at once */
    uint32 tick_active;      /* tick of the last byte moved or of the connection */
    uint32 tick_disconnect;  /* tick of the last disconnect */
    int32 connecting;        /* a non-blocking connect is under way */
    uint8 *pend;             /* bytes accepted by a write but not yet sent */
    int32 npend;             /* bytes held in pend */
    int32 pendcap;           /* size of pend */
    uint32 serial;           /* accept serial of a server's client slot */
    tcplookup_t *lookup;     /* a client's host-name lookup under way, or null */
} tcpsocket_t;

/* Server (stream type 3): the listening socket and the client slots (a slot
 * is free when its state is 0). */
struct tcplisten_t {
    tcpsocket_t svr;
    tcpsocket_t cli[MAXCLI];
    uint32 accepts; /* connections accepted so far (the slots' serials) */
};

/* Client (stream type 4). */
struct tcpconnect_t {
    tcpsocket_t svr;
    int32 toinact; /* inactivity time-out (ms), 0 or less: none */
    int32 tirecon; /* reconnect interval (ms) */
};

/* Port operations of stream types 3 and 4. */
tcplisten_t *opentcpsvr(const char *path, char *msg);
void closetcpsvr(tcplisten_t *svr);
int readtcpsvr(tcplisten_t *svr, uint8 *buff, int n, char *msg);
int writetcpsvr(tcplisten_t *svr, const uint8 *buff, int n, char *msg);
int tcpsvrstate(tcplisten_t *svr);
int tcpsvrstatex(tcplisten_t *svr, char *msg);
tcpconnect_t *opentcpcli(const char *path, char *msg);
void closetcpcli(tcpconnect_t *cli);
int readtcpcli(tcpconnect_t *cli, uint8 *buff, int n, char *msg);
int writetcpcli(tcpconnect_t *cli, const uint8 *buff, int n, char *msg);
int tcpclistate(tcpconnect_t *cli);
int tcpclistatex(tcpconnect_t *cli, char *msg);
/* Sets the inactivity time-out and reconnect interval of a TCP client. */
void tcpclisettimeout(tcpconnect_t *cli, int toinact, int tirecon);

/* Host names are looked up in a thread of their own, started when a client
 * opens and again before each new connection, so that no read or write
 * waits for the resolver; dotted addresses need no lookup. The lookup
 * function: 1 with the IPv4 address, 0 when the name does not resolve. It
 * can be replaced (null: the system resolver); returns the previous one. */
typedef int (*tcpresolver_t)(const char *host, struct in_addr *addr);
tcpresolver_t tcpsetresolver(tcpresolver_t resolver);

/* Splits [user[:password]@]address[:port][/mount point[:text]]; every output
 * may be null and holds STRFIELDLEN bytes; missing parts are empty. */
void decodetcpepath(const char *path, char *addr, char *port, char *user, char *passwd,
                    char *mntpnt, char *str);

/* Endpoint helpers the NTRIP streams and the caster share. */
/* Makes the endpoint's socket (a client's once its host name is known): 1,
 * or 0 (state -1 for good, 0 to retry: lookup under way or failed). */
int gentcp(tcpsocket_t *sock, int client, char *msg);
/* Takes a pending connection of a listening socket when one waits: the new
 * socket, 0 when none waits, -1 on an error (errno tells which). */
int acceptpoll(int sock, struct sockaddr_in *addr);
void discontcp(tcpsocket_t *sock, int tcon);
int waittcpsvr(tcplisten_t *svr, char *msg);
void updatetcpsvr(tcplisten_t *svr, char *msg);
int waittcpcli(tcpconnect_t *cli, char *msg);
/* Receives from a connected endpoint: bytes, 0 when nothing waits, -1 when
 * the peer closed or failed (errno 0 for a close). */
int recvpoll(tcpsocket_t *sock, uint8 *buff, int n);
/* Sends, keeping what the socket does not take at once to send it first on
 * later calls: the bytes accepted (a full pending store accepts what fits
 * unless dropfull asks for -1), -1 on a socket error. */
int sendpoll(tcpsocket_t *sock, const uint8 *buff, int n, int dropfull);
/* Sends all n bytes, keeping whatever the socket does not take, however
 * much (for whole answers such as a source table): n, or -1 on an error. */
int sendqueue(tcpsocket_t *sock, const uint8 *buff, int n);
/* Sends what an endpoint still holds: 0, or -1 on a socket error. */
int flushpoll(tcpsocket_t *sock);
/* Last socket error code. */
int sockerrno(void);
/* Endpoint block of the status texts, appended at text + *len. */
void tcpstatexblock(const tcpsocket_t *sock, char *text, size_t size, size_t *len);

#endif /* VAZOVO_STRTCP_H */
