/*
 * UDP streams: a server that receives datagrams on a local port (stream type
 * 12, read only) and a client that sends datagrams to an address and port,
 * the IPv4 broadcast address included (stream type 13, write only).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_STRUDP_H
#define VAZOVO_STRUDP_H

#include "vazovo/strtcp.h"

#include <netinet/in.h>

/* One UDP endpoint. */
struct udpsocket_t {
    int32 state;             /* 2 once open */
    int32 type;              /* 0 server, 1 client */
    int32 port;              /* port number */
    char saddr[STRFIELDLEN]; /* destination host (client) */
    struct sockaddr_in addr; /* the destination, or any address for a server */
    int sock;                /* the socket */
};

udpsocket_t *openudpsvr(const char *path, char *msg);
udpsocket_t *openudpcli(const char *path, char *msg);
void closeudpsvr(udpsocket_t *udp);
void closeudpcli(udpsocket_t *udp);
/* Bytes of one datagram (cut to n), 0 when none waits, -1 on a socket error
 * (or a datagram without bytes). */
int readudpsvr(udpsocket_t *udp, uint8 *buff, int n, char *msg);
/* Bytes sent as one datagram, -1 on a socket error. */
int writeudpcli(udpsocket_t *udp, const uint8 *buff, int n, char *msg);
int udpsvrstate(udpsocket_t *udp);
int udpsvrstatex(udpsocket_t *udp, char *msg);
int udpclistate(udpsocket_t *udp);
int udpclistatex(udpsocket_t *udp, char *msg);

#endif /* VAZOVO_STRUDP_H */
