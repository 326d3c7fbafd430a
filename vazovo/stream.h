/*
 * Byte streams: the stream handle (stream.cpp) and the port of each medium.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_STREAM_H
#define VAZOVO_STREAM_H

/* Stream type codes. */
#define STREAM_NONE           0
#define STREAM_SERIAL         1
#define STREAM_FILE           2
#define STREAM_TCPSVR         3
#define STREAM_TCPCLI         4
#define STREAM_NTRIPSVR       6
#define STREAM_NTRIPCLI       7
#define STREAM_FTP            8
#define STREAM_HTTP           9
#define STREAM_CASTER_SOURCES 10
#define STREAM_CASTER_CLIENTS 11
#define STREAM_UDPSVR         12
#define STREAM_UDPCLI         13
#define STREAM_MEMBUF         14

/* Open mode bits. */
#define STREAM_MODE_READ  1
#define STREAM_MODE_WRITE 2

#define STREAM_PATHLEN    1024  /* path and message texts of a handle */
#define STRSTATXLEN       16384 /* status texts of strstatx: the caller's buffer holds this */

/* A byte stream over any medium. */
typedef struct {
    int32 type;           /* stream type code, 0 when closed */
    int32 mode;           /* STREAM_MODE_* bits */
    int32 state;          /* 1 opened, -1 open failed, 0 otherwise */
    uint32 in_bytes;      /* bytes read since the last open */
    uint32 in_rate;       /* input rate (bit/s) */
    uint32 out_bytes;     /* bytes written since the last open */
    uint32 out_rate;      /* output rate (bit/s) */
    uint32 in_tick;       /* tick of the last input-rate update */
    uint32 out_tick;      /* tick of the last output-rate update */
    uint32 active_tick;   /* tick of the last read or write that moved bytes */
    uint32 in_mark;       /* in_bytes at the last input-rate update */
    uint32 out_mark;      /* out_bytes at the last output-rate update */
    pthread_mutex_t lock; /* the handle's lock */
    void *port;           /* port object of the type, owned; null when unopened */
    char path[STREAM_PATHLEN];
    char message[STREAM_PATHLEN];
} datastream_t;

/* Starts the socket layer once; 0 on success. */
int strinitcom(void);
void strinit(datastream_t *stream);
/* 1 opened, 0 failed (state -1, reason in message). */
int stropen(datastream_t *stream, int type, int mode, const char *path);
void strclose(datastream_t *stream);
/* Bytes read or written; 0 when nothing moved or the stream does not read
 * or write; -1 on a socket error of a UDP stream. Only bytes that moved are
 * counted. */
int strread(datastream_t *stream, uint8 *buff, int n);
int strwrite(datastream_t *stream, const uint8 *buff, int n);
/* State -1..3; msg (1024 bytes, may be null) gets the message text. */
int strstat(datastream_t *stream, char *msg);
/* State as strstat; msg (STRSTATXLEN bytes) gets the port's multi-line status. */
int strstatx(datastream_t *stream, char *msg);
void strsum(datastream_t *stream, int *inb, int *inr, int *outb, int *outr);
/* Inactivity time-out, reconnect interval, rate interval, buffer size, swap margin. */
void strsetopt(const int *opt);
/* Reads the five stream options back. */
void strgetopt(int *opt);
/* TCP client and NTRIP streams: inactivity time-out and reconnect interval
 * (ms); caster streams: toinact bounds the wait for a whole request. */
void strsettimeout(datastream_t *stream, int toinact, int tirecon);
void strsetdir(const char *dir);
void strsetproxy(const char *addr);
int strsetsrctbl(datastream_t *stream, const char *file);
int strgetmount(datastream_t *stream, char *mount);
int strsetmount(datastream_t *stream, const char *mount);
epochtime_t strfiletime(datastream_t *stream);
void strlinkfiles(datastream_t *lead, datastream_t *follow);
/* Download directory and proxy address of the FTP/HTTP and NTRIP streams. */
const char *strgetdir(void);
const char *strgetproxy(void);

/* In-process byte ring of a memory stream. */
typedef struct {
    int32 state;          /* 1 ready, -1 after an overflow */
    int32 wp;             /* write position */
    int32 rp;             /* read position */
    int32 buffsize;       /* ring size (bytes) */
    pthread_mutex_t lock; /* guards positions and bytes */
    uint8 *buf;           /* the ring */
} memring_t;

memring_t *openmembuf(const char *path, char *msg);
void closemembufp(memring_t *membuf);
int readmembuf(memring_t *membuf, uint8 *buff, int n, char *msg);
int writemembuf(memring_t *membuf, const uint8 *buff, int n, char *msg);
int membufstate(memring_t *membuf);
int membufstatex(memring_t *membuf, char *msg);

#endif /* VAZOVO_STREAM_H */
