/*
 * Serial stream (stream type 1): a serial device opened with its line
 * settings, read directly and written through a ring that a write thread of
 * its own drains; optionally every byte read is also sent to the clients of a
 * small TCP relay server.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_STRSERIAL_H
#define VAZOVO_STRSERIAL_H

#include "vazovo/strtcp.h"

#include <atomic>

#define SERIAL_MAXPORT 128 /* port name, terminator included */

/* Line settings of a serial path. */
typedef struct {
    char port[SERIAL_MAXPORT]; /* device path: the text before the first ':' or '#' */
    int brate;                 /* bit rate, default 9600 */
    int bsize;                 /* byte size, default 8 */
    char parity;               /* 'N', 'E', 'O' (also 'M', 'S'), upper case; default 'N' */
    int stopb;                 /* stop bits, default 1 */
    char fctr[64];             /* flow control text: "rts" asks for RTS/CTS handshake */
    int relay;                 /* relay TCP port, 0 none */
} serialpath_t;

struct serialdev_t {
    int dev;                  /* the open device */
    std::atomic<int32> error; /* 1 after a failed device write or a ring overflow */
    std::atomic<int32> state; /* 1 while the write thread must run */
    int32 wp, rp;             /* ring write and read positions */
    int32 buffsize;           /* ring size (bytes) */
    pthread_t thread;         /* the write thread */
    pthread_mutex_t lock;     /* guards wp, rp and the ring */
    uint8 *buff;              /* the ring */
    tcplisten_t *relay;       /* the relay server, or null */
};

/* Splits port[:bitrate:bytesize:parity:stopbits:flowcontrol][#relay port];
 * fields that do not read keep their defaults. 0 when the port name is
 * empty or does not fit. */
int decodeserialpath(const char *path, serialpath_t *sp);
/* 1 for one of the eleven accepted bit rates (300 .. 115200, 921600). */
int serialbitrateok(int brate);

serialdev_t *openserial(const char *path, int mode, char *msg);
void closeserial(serialdev_t *dev);
/* Bytes read from the device at once (0 when none), also sent to the relay. */
int readserial(serialdev_t *dev, uint8 *buff, int n, char *msg);
/* Bytes put into the ring; a full ring takes what fits and marks an error. */
int writeserial(serialdev_t *dev, const uint8 *buff, int n, char *msg);
int readseribuff(serialdev_t *dev, uint8 *buff, int n);
int writeseribuff(serialdev_t *dev, const uint8 *buff, int n);
int serialstate(serialdev_t *dev);
int serialstatex(serialdev_t *dev, char *msg);

#endif /* VAZOVO_STRSERIAL_H */
