/*
 * A small NTRIP version 1 caster (stream types 10 and 11) on a TCP server:
 * the sources side admits NTRIP servers ("SOURCE" requests) and reads their
 * data, the clients side admits NTRIP clients ("GET" requests) and writes to
 * them; requests are checked against a source table and a password.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_STRCASTER_H
#define VAZOVO_STRCASTER_H

#include "vazovo/strtcp.h"

#define CASTER_MAXREQ 32768 /* request buffer of a connection */

/* One connection of the caster, at the index of its TCP server slot. */
typedef struct {
    int32 state;               /* 0 request pending, 1 admitted, 2 answered and closing */
    char mntpnt[STRFIELDLEN];  /* mount point */
    char str[STRFIELDLEN];     /* source text of an NTRIP server */
    int32 nb;                  /* bytes in buff */
    uint8 buff[CASTER_MAXREQ]; /* the request */
    uint32 serial;             /* accept serial of the TCP slot this record judged */
    uint32 tick;               /* tick of the accept (request time-out) */
} casterconn_t;

struct ntripcaster_t {
    int32 state;              /* the TCP server's state, copied on each read or write */
    int32 type;               /* 0 sources side (type 10), 1 clients side (type 11) */
    char mntpnt[STRFIELDLEN]; /* selected mount point: filters writes */
    char user[STRFIELDLEN];   /* user name required from clients */
    char passwd[STRFIELDLEN]; /* password required from sources and clients; empty = none */
    char *srctbl;             /* source table text, owned; null = none */
    pthread_mutex_t lock;     /* guards srctbl */
    tcplisten_t *listener;    /* the TCP server */
    int32 toreq;              /* time-out (ms) of a request that has not come whole */
    casterconn_t conn[MAXCLI];
};

ntripcaster_t *openntripc(const char *path, int type, char *msg);
void closentripc(ntripcaster_t *caster);
int readntripc(ntripcaster_t *caster, uint8 *buff, int n, char *msg);
int writentripc(ntripcaster_t *caster, const uint8 *buff, int n, char *msg);
int casterstate(ntripcaster_t *caster);
int casterstatex(ntripcaster_t *caster, char *msg);
/* Installs a source table (heap text, taken over) under the caster's lock. */
void castersetsrctbl(ntripcaster_t *caster, char *table);
/* Selected mount point: copy out (STRFIELDLEN bytes) / set. */
void castergetmount(ntripcaster_t *caster, char *mount);
void castersetmount(ntripcaster_t *caster, const char *mount);
/* Time-out of requests that do not come whole (ms, at least 1). */
void castersettimeout(ntripcaster_t *caster, int toreq);

/* Reading of a request held in req[0..nb) (terminated at nb), apart from the
 * caster's decisions: 0 not whole yet, -1 malformed (drop without answer),
 * 1 whole and well formed. Source (SOURCE): the password, mount point and
 * source text; client (GET, HTTP/1.0): the mount point and the text after
 * "Authorization:" up to its line end (empty when absent). Outputs hold
 * STRFIELDLEN bytes. */
int casterparsesource(const char *req, int nb, char *passwd, char *mntpnt, char *str);
int casterparseclient(const char *req, int nb, char *mntpnt, char *auth);

#endif /* VAZOVO_STRCASTER_H */
