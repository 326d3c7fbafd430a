/*
 * Serial stream over POSIX termios: raw mode, the eleven accepted bit rates,
 * 5 to 8 data bits, parity, 1 or 2 stop bits and RTS/CTS handshake ("rts").
 * Reads never wait; writes go into a ring that the write thread drains every
 * 10 ms. Bytes the device cannot take yet stay in the ring; only a device
 * error drops them. The thread is joined when the stream closes.
 */
#include "vazovo/strserial.h"

#include "vazovo/str_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#define SERIAL_CHUNK 128 /* bytes per device write of the thread */
#define SERIAL_CYCLE 10  /* write thread cycle (ms) */

// Each accepted bit rate paired with its termios speed constant; serialbitrateok and bitrate_speed
// both walk this table, so a rate added here is accepted and configured in one step.
static const struct {
    int rate;
    speed_t speed;
} kBitRates[] = { { 300, B300 },     { 600, B600 },       { 1200, B1200 },    { 2400, B2400 },
                  { 4800, B4800 },   { 9600, B9600 },     { 19200, B19200 },  { 38400, B38400 },
                  { 57600, B57600 }, { 115200, B115200 }, { 921600, B921600 } };

int serialbitrateok(int brate)
{
    for (const auto &r : kBitRates) {
        if (r.rate == brate) return 1;
    }
    return 0;
}

static speed_t bitrate_speed(int brate)
{
    for (const auto &r : kBitRates) {
        if (r.rate == brate) return r.speed;
    }
    // Reached only for a rate missing from the table; openserial rejects such rates with
    // serialbitrateok before line_settings runs.
    return B9600;
}

int decodeserialpath(const char *path, serialpath_t *sp)
{
    // Defaults are set before parsing, and sscanf stops at its first mismatch, so a path without
    // ':' or with a field that fails to read keeps 9600 baud, 8 data bits, no parity and 1 stop
    // bit from that field on.
    memset(sp, 0, sizeof(*sp));
    sp->brate = 9600;
    sp->bsize = 8;
    sp->parity = 'N';
    sp->stopb = 1;
    if (!path) return 0;

    // The port is the text before the first ':' or '#'. For example,
    // "/dev/ttyS0:115200:8:n:1:rts#2101" gives n = 10 and port "/dev/ttyS0"; an empty name or one
    // of 128 bytes or more returns 0.
    size_t n = strcspn(path, ":#");
    if (n == 0 || n >= sizeof(sp->port)) return 0;
    memcpy(sp->port, path, n);
    sp->port[n] = '\0';

    const char *p = strchr(path, ':');
    if (p) {
        // Parity is read into a local so that a failed scan keeps 'N'. A lower-case letter is
        // raised, so 'n' becomes 'N'; the example path gives 115200, 8, 'N', 1, "rts" and relay
        // 2101.
        char parity = sp->parity;
        /* the flow-control text ends at the relay's '#' */
        sscanf(p, ":%d:%d:%c:%d:%63[^#]", &sp->brate, &sp->bsize, &parity, &sp->stopb, sp->fctr);
        sp->parity = (char)(parity >= 'a' && parity <= 'z' ? parity - 'a' + 'A' : parity);
    }
    const char *q = strchr(path, '#');
    if (q) sscanf(q, "#%d", &sp->relay);
    return 1;
}

/* Line settings as termios flags: 0, or -1 for a setting it cannot take. */
static int line_settings(const serialpath_t *sp, struct termios *tio)
{
    // cfmakeraw turns off line editing and byte translation. The size, parity, stop and flow bits
    // are then cleared so that only the chosen ones remain. VMIN and VTIME of 0 make a read return
    // at once with whatever is there.
    cfmakeraw(tio);
    tio->c_cflag |= CLOCAL | CREAD;
    tio->c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
    tio->c_cflag &= ~CMSPAR;
#endif
    switch (sp->bsize) {
    case 5: tio->c_cflag |= CS5; break;
    case 6: tio->c_cflag |= CS6; break;
    case 7: tio->c_cflag |= CS7; break;
    case 8: tio->c_cflag |= CS8; break;
    default: return -1;
    }
    switch (sp->parity) {
    case 'N': break;
    case 'E': tio->c_cflag |= PARENB; break;
    case 'O': tio->c_cflag |= PARENB | PARODD; break;
#ifdef CMSPAR
    // Mark and space parity exist only where CMSPAR is defined; elsewhere 'M' and 'S' reach the
    // default and return -1.
    case 'M': tio->c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 'S': tio->c_cflag |= PARENB | CMSPAR; break;
#endif
    default: return -1;
    }
    if (sp->stopb == 2) {
        tio->c_cflag |= CSTOPB;
    } else if (sp->stopb != 1) {
        return -1;
    }
    if (!strcmp(sp->fctr, "rts")) tio->c_cflag |= CRTSCTS;
    tio->c_cc[VMIN] = 0;
    tio->c_cc[VTIME] = 0;
    speed_t speed = bitrate_speed(sp->brate);
    cfsetispeed(tio, speed);
    cfsetospeed(tio, speed);
    return 0;
}

/* Copies up to n bytes from the ring without taking them. */
static int peekseribuff(serialdev_t *dev, uint8 *buff, int n)
{
    // Copies without moving rp, so bytes the device refuses stay at the head of the ring;
    // consumeseribuff advances rp only by what was written.
    pthread_mutex_lock(&dev->lock);
    int nr = 0, rp = dev->rp;
    while (rp != dev->wp && nr < n) {
        buff[nr++] = dev->buff[rp];
        if (++rp >= dev->buffsize) rp = 0;
    }
    pthread_mutex_unlock(&dev->lock);
    return nr;
}

static void consumeseribuff(serialdev_t *dev, int n)
{
    pthread_mutex_lock(&dev->lock);
    // n is at most the count just peeked, so rp moves forward modulo buffsize without passing wp.
    dev->rp = (int32)((dev->rp + n) % dev->buffsize);
    pthread_mutex_unlock(&dev->lock);
}

int readseribuff(serialdev_t *dev, uint8 *buff, int n)
{
    int nr = 0;
    pthread_mutex_lock(&dev->lock);
    while (dev->rp != dev->wp && nr < n) {
        buff[nr++] = dev->buff[dev->rp];
        if (++dev->rp >= dev->buffsize) dev->rp = 0;
    }
    pthread_mutex_unlock(&dev->lock);
    return nr;
}

int writeseribuff(serialdev_t *dev, const uint8 *buff, int n)
{
    int ns = 0;
    pthread_mutex_lock(&dev->lock);
    // One slot always stays empty: wp + 1 == rp means full and wp == rp means empty. A ring of 4
    // bytes therefore holds 3.
    for (; ns < n; ns++) {
        int wp = dev->wp + 1;
        if (wp >= dev->buffsize) wp = 0;
        if (wp == dev->rp) {
            dbgprint(2, "serial buffer overflow: size=%d", dev->buffsize);
            break;
        }
        dev->buff[dev->wp] = buff[ns];
        dev->wp = wp;
    }
    pthread_mutex_unlock(&dev->lock);
    return ns;
}

/* Drains the ring into the device every cycle until told to stop; what is
 * left when the stream closes goes out in one last round. */
static void *serialthread(void *arg)
{
    serialdev_t *dev = (serialdev_t *)arg;
    uint8 chunk[SERIAL_CHUNK];

    for (;;) {
        uint32 tick = strtick();
        int n;
        // The loop drains while there are bytes and the device takes them. EAGAIN leaves the bytes
        // for the next cycle.
        while ((n = peekseribuff(dev, chunk, sizeof(chunk))) > 0) {
            ssize_t nw = write(dev->dev, chunk, (size_t)n);
            if (nw > 0) {
                consumeseribuff(dev, (int)nw);
                continue;
            }
            if (nw < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
            // Any other failure, or a write that returns 0, marks the error and drops the chunk,
            // so a failing device cannot keep the loop spinning.
            dev->error = 1; /* a device that fails drops the bytes */
            consumeseribuff(dev, n);
        }
        // state is checked after draining, so the round after closeserial clears it still sends
        // what is left.
        if (dev->state == 0) break;
        // Sleeps the rest of the 10 ms cycle: a drain that took 3 ms leaves 7.
        sleepmsec(SERIAL_CYCLE - strtickdiff(strtick(), tick));
    }
    return NULL;
}

serialdev_t *openserial(const char *path, int mode, char *msg)
{
    serialpath_t sp;
    struct termios tio;

    dbgprint(3, "openserial: path=%s mode=%d", path ? path : "", mode);
    if (!decodeserialpath(path, &sp)) {
        strmsg(msg, "port name error");
        return NULL;
    }
    if (!serialbitrateok(sp.brate)) {
        strmsg(msg, "bitrate error (%d)", sp.brate);
        return NULL;
    }
    serialdev_t *dev = new (std::nothrow) serialdev_t();
    if (!dev) return NULL;

    // Both mode flags give O_RDWR, write alone gives O_WRONLY, anything else gives read only.
    // O_NONBLOCK keeps reads and the thread's writes from waiting.
    int rw = (mode & STREAM_MODE_READ) && (mode & STREAM_MODE_WRITE) ? O_RDWR
             : (mode & STREAM_MODE_WRITE)                            ? O_WRONLY
                                                                     : O_RDONLY;
    dev->dev = open(sp.port, rw | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (dev->dev < 0) {
        strmsg(msg, "%s open error (%d)", sp.port, errno);
        delete dev;
        return NULL;
    }
    ioctl(dev->dev, TIOCEXCL); /* no second opener while we hold it */
    if (tcgetattr(dev->dev, &tio) < 0) {
        strmsg(msg, "%s getconfig error (%d)", sp.port, errno);
        close(dev->dev);
        delete dev;
        return NULL;
    }
    if (line_settings(&sp, &tio) < 0) {
        strmsg(msg, "%s buiddcb error (%d)", sp.port, EINVAL);
        close(dev->dev);
        delete dev;
        return NULL;
    }
    if (tcsetattr(dev->dev, TCSANOW, &tio) < 0) {
        strmsg(msg, "%s setconfig error (%d)", sp.port, errno);
        close(dev->dev);
        delete dev;
        return NULL;
    }
    // Discards bytes queued in either direction before the new settings took effect.
    tcflush(dev->dev, TCIOFLUSH);

    pthread_mutex_init(&dev->lock, NULL);
    dev->error = 0;
    dev->rp = dev->wp = 0;
    dev->buffsize = stropt(STROPT_BUFFSIZE);
    dev->buff = (uint8 *)malloc((size_t)dev->buffsize);
    if (!dev->buff) {
        close(dev->dev);
        pthread_mutex_destroy(&dev->lock);
        delete dev;
        return NULL;
    }
    // state is set before the thread starts; otherwise the thread would leave after its first
    // round.
    dev->state = 1;
    int err = pthread_create(&dev->thread, NULL, serialthread, dev);
    if (err) {
        strmsg(msg, "%s serial thread error (%d)", sp.port, err);
        close(dev->dev);
        dev->state = 0;
        free(dev->buff);
        pthread_mutex_destroy(&dev->lock);
        delete dev;
        return NULL;
    }
    strmsg(msg, "%s", sp.port);

    // The relay opens after the thread. Its message goes to scratch, so a relay that fails to open
    // leaves relay null and the open still succeeds with msg holding the port.
    if (sp.relay > 0) {
        char rpath[32], scratch[STRMSGLEN];
        snprintf(rpath, sizeof(rpath), ":%d", sp.relay);
        dev->relay = opentcpsvr(rpath, scratch);
    }
    return dev;
}

void closeserial(serialdev_t *dev)
{
    dbgprint(3, "closeserial:");
    if (!dev) return;
    // The order matters: stop, join, then close. The thread's last round writes to the descriptor,
    // which must still be open.
    dev->state = 0;
    pthread_join(dev->thread, NULL);
    close(dev->dev);
    if (dev->relay) closetcpsvr(dev->relay);
    free(dev->buff);
    pthread_mutex_destroy(&dev->lock);
    delete dev;
}

int readserial(serialdev_t *dev, uint8 *buff, int n, char *)
{
    if (!dev || n <= 0) return 0;
    // Zero, EAGAIN and errors all return 0, so a read never reports a device fault. The relay
    // receives exactly the bytes read, and its message is discarded.
    ssize_t nr = read(dev->dev, buff, (size_t)n);
    if (nr <= 0) return 0;
    if (dev->relay) {
        char scratch[STRMSGLEN];
        writetcpsvr(dev->relay, buff, (int)nr, scratch);
    }
    return (int)nr;
}

int writeserial(serialdev_t *dev, const uint8 *buff, int n, char *)
{
    if (!dev) return 0;
    int ns = writeseribuff(dev, buff, n);
    // A short count means the ring was full. Nothing in this file clears error after openserial,
    // so serialstate keeps reporting -1.
    if (ns < n) dev->error = 1;
    return ns;
}

int serialstate(serialdev_t *dev)
{
    if (!dev) return 0;
    // Returns 0 for no device, 2 while no error is marked, and -1 once one is.
    return dev->error ? -1 : 2;
}

int serialstatex(serialdev_t *dev, char *msg)
{
    int state = serialstate(dev);
    if (!msg) return state;
    size_t len = 0;
    msg[0] = '\0';
    strappendf(msg, STRSTATXLEN, &len, "serial:\n  state   = %d\n", state);
    if (!state) return state;
    // The lock makes wp and rp a consistent pair while the write thread moves rp.
    pthread_mutex_lock(&dev->lock);
    strappendf(msg, STRSTATXLEN, &len,
               "  dev     = %d\n  error   = %d\n  buffsize= %d\n  wp      = %d\n  rp      = %d\n",
               dev->dev, (int)dev->error, dev->buffsize, dev->wp, dev->rp);
    pthread_mutex_unlock(&dev->lock);
    return state;
}
