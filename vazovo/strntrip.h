/*
 * NTRIP version 1 server and client streams (stream types 6 and 7) over a TCP
 * client: the first read or write sends the request, the answer is judged,
 * then bytes pass straight through; a refusal drops the connection and the
 * TCP client's reconnect interval paces the next attempt.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_STRNTRIP_H
#define VAZOVO_STRNTRIP_H

#include "vazovo/strtcp.h"

#define NTRIP_AGENT   "VAZOVO/2022.04.20.05" /* agent text of requests */
#define NTRIP_MAXRSP  32768                  /* answer buffer */
#define NTRIP_RSPOK   "ICY 200 OK\r\n"
#define NTRIP_RSPSRCT "SOURCETABLE 200 OK\r\n"

/* One NTRIP session. */
struct ntripsession_t {
    int32 state;              /* 0 request not sent, 1 sent, 2 streaming */
    int32 type;               /* 0 server side (type 6), 1 client side (type 7) */
    int32 nb;                 /* bytes held in buff */
    char url[STRFIELDLEN];    /* "http://address:port" when a proxy is used, else empty */
    char mntpnt[STRFIELDLEN]; /* mount point */
    char user[STRFIELDLEN];   /* user name (client) */
    char passwd[STRFIELDLEN]; /* password */
    char str[STRFIELDLEN];    /* source text of a server's request */
    uint8 buff[NTRIP_MAXRSP]; /* answer, and the bytes behind it */
    tcpconnect_t *tcp;        /* connection to the caster (or the proxy) */
};

ntripsession_t *openntrip(const char *path, int type, char *msg);
void closentrip(ntripsession_t *ntrip);
int readntrip(ntripsession_t *ntrip, uint8 *buff, int n, char *msg);
int writentrip(ntripsession_t *ntrip, const uint8 *buff, int n, char *msg);
int ntripstate(ntripsession_t *ntrip);
int ntripstatex(ntripsession_t *ntrip, char *msg);
/* Sets the time-outs of the session's TCP client. */
void ntripsettimeout(ntripsession_t *ntrip, int toinact, int tirecon);

/* Base64 of n bytes (RFC 4648 alphabet, '=' padding) into out, terminated;
 * out holds 4 * ((n + 2) / 3) + 1 bytes. The length of the text. */
int encbase64(char *out, const uint8 *bytes, int n);

/* Request text of a session into buff (size bytes): its length, 0 when it
 * does not fit. */
int ntriprequest(const ntripsession_t *ntrip, char *buff, int size);
/* Send the server's (reqntrip_s) or the client's (reqntrip_c) request
 * through the session's TCP client, which also connects: 1 when the whole
 * request was taken, 0 to send it whole again on a later call. */
int reqntrip_s(ntripsession_t *ntrip, char *msg);
int reqntrip_c(ntripsession_t *ntrip, char *msg);

/* Judge the answer held in buff[0..nb) (terminated at nb) on the server
 * side (rspntrip_s) or the client side with mount point mntpnt
 * (rspntrip_c):
 *   1 accepted: *skip = header bytes to drop (0 for a source table, which
 *     is delivered whole), msg unchanged;
 *   0 incomplete: wait for more bytes;
 *  -1 refused or overflowing: the reason in msg (STRMSGLEN bytes). */
int rspntrip_s(const char *buff, int nb, int *skip, char *msg);
int rspntrip_c(const char *buff, int nb, const char *mntpnt, int *skip, char *msg);

#endif /* VAZOVO_STRNTRIP_H */
