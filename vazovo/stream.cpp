/*
 * Byte streams: one handle over every medium (serial port, file, TCP, NTRIP,
 * caster, UDP, download, memory ring). The handle keeps the counters and bit
 * rates and hands each operation to the port object of its type; this file
 * also holds the memory ring port.
 */
#include "vazovo/stream_internal.h"
#include "vazovo/vazovo.h"

#include <cstdlib>
#include <cstring>

/* Process-wide stream options: inactivity time-out (ms), reconnect interval
 * (ms), rate interval (ms), buffer size (bytes), file swap margin (s). */
static int g_toinact = 10000;
// In this file only g_tirate is used beyond strsetopt and strgetopt; it is the rate interval of
// strread and strwrite.
static int g_ticon = 10000;
static int g_tirate = 1000;
static int g_buffsize = 32768;
static int g_fswapmargin = 30;

// Hold truncated copies made by strsetdir and strsetproxy; both are empty until set.
static char g_localdir[1024] = "";
static char g_proxyaddr[256] = "";

static streamclock_t g_clock = nullptr; /* null: tickms */

void strsetclock(streamclock_t clock)
{
    g_clock = clock;
}

// Every rate and activity tick of the handles comes from here, so a clock set with strsetclock
// drives them. Callers cut the 64-bit value to 32 bits.
uint64 strtick(void)
{
    return g_clock ? g_clock() : tickms();
}

/* Copies text into a fixed field, always terminated. */
static void copy_text(char *dst, size_t size, const char *src)
{
    // A zero size writes nothing, not even the terminator; a null src gives an empty text.
    if (!size) return;
    if (!src) src = "";
    size_t n = strlen(src);
    if (n > size - 1) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

/* Tick differences are taken in signed 32-bit arithmetic so that they stay
 * right across the wrap of the millisecond counter. */
static int32 tick_diff(uint32 now, uint32 then)
{
    // Example: with now 5 and then 0xFFFFFFFB, the unsigned difference is 10, so 10 ms are seen
    // across the wrap.
    return (int32)(now - then);
}

/* Bit rate of a byte count over dt milliseconds, in 64-bit arithmetic so
 * that a busy stream does not wrap, clamped to the 32-bit field. */
static uint32 bit_rate(uint32 bytes, int32 dt)
{
    // A zero or negative interval gives rate 0. Example: 1500 bytes over 1000 ms gives 1500 * 8000
    // / 1000 = 12000 bit/s.
    if (dt <= 0) return 0;
    uint64 rate = (uint64)bytes * 8000u / (uint64)dt;
    return rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32)rate;
}

/* ---- port table ------------------------------------------------------------ */

/* Adapters from each medium's typed port functions to the untyped port of a
 * handle. */
template <typename P, void (*F)(P *)> void closeport(void *port)
{
    // The port pointer is cast back to P, and F is fixed at compile time, so a P that does not
    // match F's parameter fails to build rather than at run time.
    F((P *)port);
}
template <typename P, int (*F)(P *, uint8 *, int, char *)>
int readport(void *port, uint8 *buff, int n, char *msg)
{
    return F((P *)port, buff, n, msg);
}
template <typename P, int (*F)(P *, const uint8 *, int, char *)>
int writeport(void *port, const uint8 *buff, int n, char *msg)
{
    return F((P *)port, buff, n, msg);
}
template <typename P, int (*F)(P *)> int stateport(void *port)
{
    return F((P *)port);
}
template <typename P, int (*F)(P *, char *)> int statexport(void *port, char *msg)
{
    return F((P *)port, msg);
}

/* One row per stream type: open (null port on failure, reason in msg),
 * close, read, write (null: the type does not move bytes that way), state
 * and state text. A new stream type adds a row here. */
typedef struct {
    int type;
    void *(*open)(const char *path, int mode, char *msg);
    void (*close)(void *port);
    int (*read)(void *port, uint8 *buff, int n, char *msg);
    int (*write)(void *port, const uint8 *buff, int n, char *msg);
    int (*state)(void *port);
    int (*statex)(void *port, char *msg);
} streamtype_t;

// Only close, state and statex are wrapped. Read and write are passed as given, so a row can hold
// nullptr for a direction its medium lacks.
#define PORT_OPS(P, close, read, write, state, statex) \
    closeport<P, close>, read, write, stateport<P, state>, statexport<P, statex>

// The NTRIP server and client rows share every port function and differ only in the flag given to
// openntrip (0 or 1); FTP/HTTP and the two caster rows pair the same way. Only the serial and file
// opens pass mode on. UDP servers have no write, UDP clients have no read, and FTP/HTTP have no
// write.
static const streamtype_t kStreamTypes[] = {
    { STREAM_SERIAL,
      [](const char *p, int mode, char *msg) -> void * { return openserial(p, mode, msg); },
      PORT_OPS(serialdev_t, closeserial, (readport<serialdev_t, readserial>),
               (writeport<serialdev_t, writeserial>), serialstate, serialstatex) },
    { STREAM_FILE,
      [](const char *p, int mode, char *msg) -> void * { return openfile(p, mode, msg); },
      PORT_OPS(streamfile_t, closefile, (readport<streamfile_t, readfile>),
               (writeport<streamfile_t, writefile>), filestate, filestatex) },
    { STREAM_TCPSVR, [](const char *p, int, char *msg) -> void * { return opentcpsvr(p, msg); },
      PORT_OPS(tcplisten_t, closetcpsvr, (readport<tcplisten_t, readtcpsvr>),
               (writeport<tcplisten_t, writetcpsvr>), tcpsvrstate, tcpsvrstatex) },
    { STREAM_TCPCLI, [](const char *p, int, char *msg) -> void * { return opentcpcli(p, msg); },
      PORT_OPS(tcpconnect_t, closetcpcli, (readport<tcpconnect_t, readtcpcli>),
               (writeport<tcpconnect_t, writetcpcli>), tcpclistate, tcpclistatex) },
    { STREAM_NTRIPSVR, [](const char *p, int, char *msg) -> void * { return openntrip(p, 0, msg); },
      PORT_OPS(ntripsession_t, closentrip, (readport<ntripsession_t, readntrip>),
               (writeport<ntripsession_t, writentrip>), ntripstate, ntripstatex) },
    { STREAM_NTRIPCLI, [](const char *p, int, char *msg) -> void * { return openntrip(p, 1, msg); },
      PORT_OPS(ntripsession_t, closentrip, (readport<ntripsession_t, readntrip>),
               (writeport<ntripsession_t, writentrip>), ntripstate, ntripstatex) },
    { STREAM_FTP, [](const char *p, int, char *msg) -> void * { return openftp(p, 0, msg); },
      PORT_OPS(filedownload_t, closeftp, (readport<filedownload_t, readftp>), nullptr, ftpstate,
               ftpstatex) },
    { STREAM_HTTP, [](const char *p, int, char *msg) -> void * { return openftp(p, 1, msg); },
      PORT_OPS(filedownload_t, closeftp, (readport<filedownload_t, readftp>), nullptr, ftpstate,
               ftpstatex) },
    { STREAM_CASTER_SOURCES,
      [](const char *p, int, char *msg) -> void * { return openntripc(p, 0, msg); },
      PORT_OPS(ntripcaster_t, closentripc, (readport<ntripcaster_t, readntripc>),
               (writeport<ntripcaster_t, writentripc>), casterstate, casterstatex) },
    { STREAM_CASTER_CLIENTS,
      [](const char *p, int, char *msg) -> void * { return openntripc(p, 1, msg); },
      PORT_OPS(ntripcaster_t, closentripc, (readport<ntripcaster_t, readntripc>),
               (writeport<ntripcaster_t, writentripc>), casterstate, casterstatex) },
    { STREAM_UDPSVR, [](const char *p, int, char *msg) -> void * { return openudpsvr(p, msg); },
      PORT_OPS(udpsocket_t, closeudpsvr, (readport<udpsocket_t, readudpsvr>), nullptr, udpsvrstate,
               udpsvrstatex) },
    { STREAM_UDPCLI, [](const char *p, int, char *msg) -> void * { return openudpcli(p, msg); },
      PORT_OPS(udpsocket_t, closeudpcli, nullptr, (writeport<udpsocket_t, writeudpcli>),
               udpclistate, udpclistatex) },
    { STREAM_MEMBUF, [](const char *p, int, char *msg) -> void * { return openmembuf(p, msg); },
      PORT_OPS(memring_t, closemembufp, (readport<memring_t, readmembuf>),
               (writeport<memring_t, writemembuf>), membufstate, membufstatex) },
};

#undef PORT_OPS

/* The row of a stream type; null for none and unknown codes. */
static const streamtype_t *typerow(int type)
{
    // This is a linear search over the thirteen rows; STREAM_NONE and code 5 have none.
    for (const streamtype_t &row : kStreamTypes) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

int strinitcom(void)
{
    dbgprint(3, "strinitcom:");
    /* POSIX sockets need no start-up. */
    return 0;
}

void strinit(datastream_t *stream)
{
    dbgprint(3, "strinit:");
    stream->type = stream->mode = stream->state = 0;
    stream->in_bytes = stream->in_rate = stream->out_bytes = stream->out_rate = 0;
    stream->in_tick = stream->out_tick = stream->active_tick = 0;
    stream->in_mark = stream->out_mark = 0;
    // The lock is made only here; stropen and strclose leave it alone. strinit must therefore run
    // once before any other call on the handle, and a handle can be closed and reopened, as
    // strreopenbaud does.
    pthread_mutex_init(&stream->lock, NULL);
    stream->port = NULL;
    stream->path[0] = '\0';
    stream->message[0] = '\0';
}

int stropen(datastream_t *stream, int type, int mode, const char *path)
{
    dbgprint(3, "stropen: type=%d mode=%d path=%s", type, mode, path ? path : "");

    stream->type = type;
    stream->mode = mode;
    copy_text(stream->path, sizeof(stream->path), path);
    stream->in_bytes = stream->in_rate = stream->out_bytes = stream->out_rate = 0;
    // Counters restart at zero and both rate ticks at now, so the first rate is measured from the
    // open.
    stream->in_tick = stream->out_tick = (uint32)strtick();
    stream->in_mark = stream->out_mark = 0;
    stream->message[0] = '\0';
    stream->port = NULL;

    const streamtype_t *row = typerow(type);
    // An unknown type, STREAM_NONE included, leaves a handle with no port that still returns 1
    // with state 0; its reads and writes return 0.
    if (!row) {
        stream->state = 0;
        return 1;
    }
    // The port's open gets the handle's truncated copy of path and writes any failure reason into
    // message.
    stream->port = row->open(stream->path, mode, stream->message);
    stream->state = stream->port ? 1 : -1;
    return stream->port ? 1 : 0;
}

void strclose(datastream_t *stream)
{
    dbgprint(3, "strclose: type=%d mode=%d", stream->type, stream->mode);

    // Closing under the lock keeps strread, strwrite and strstat from reaching the port while it
    // is freed.
    pthread_mutex_lock(&stream->lock);
    if (stream->port) {
        const streamtype_t *row = typerow(stream->type);
        if (row) row->close(stream->port);
    } else {
        dbgprint(3, "no port to close stream: type=%d", stream->type);
    }
    // Byte totals are kept until the next stropen, so strsum still reports them after a close;
    // only rates, type, mode and texts are cleared.
    stream->type = stream->mode = stream->state = 0;
    stream->in_rate = stream->out_rate = 0;
    stream->path[0] = '\0';
    stream->message[0] = '\0';
    stream->port = NULL;
    pthread_mutex_unlock(&stream->lock);
}

int strread(datastream_t *stream, uint8 *buff, int n)
{
    // These are checked before the lock: a stream without read mode or without a port returns 0 at
    // once.
    if (!(stream->mode & STREAM_MODE_READ) || !stream->port) return 0;

    pthread_mutex_lock(&stream->lock);
    const streamtype_t *row = typerow(stream->type);
    if (!row || !row->read) {
        pthread_mutex_unlock(&stream->lock);
        return 0;
    }
    int nr = row->read(stream->port, buff, n, stream->message);
    /* an error (-1 from a UDP port) moved no byte */
    if (nr > 0) stream->in_bytes += (uint32)nr;
    uint32 tick = (uint32)strtick();
    // active_tick moves only when bytes moved, but the rate check below runs on every call, even
    // one that read nothing.
    if (nr > 0) stream->active_tick = tick;

    int32 dt = tick_diff(tick, stream->in_tick);
    // Once g_tirate ms have passed, the rate is the bytes since in_mark over that time. Example:
    // 2400 bytes in 1200 ms gives 16000 bit/s. The uint32 subtraction stays right when in_bytes
    // wraps.
    if (dt >= g_tirate) {
        stream->in_rate = bit_rate(stream->in_bytes - stream->in_mark, dt);
        stream->in_tick = tick;
        stream->in_mark = stream->in_bytes;
    }
    pthread_mutex_unlock(&stream->lock);
    return nr;
}

int strwrite(datastream_t *stream, const uint8 *buff, int n)
{
    if (!(stream->mode & STREAM_MODE_WRITE) || !stream->port) return 0;

    pthread_mutex_lock(&stream->lock);
    const streamtype_t *row = typerow(stream->type);
    if (!row || !row->write) {
        pthread_mutex_unlock(&stream->lock);
        return 0;
    }
    int ns = row->write(stream->port, buff, n, stream->message);
    if (ns > 0) stream->out_bytes += (uint32)ns;
    uint32 tick = (uint32)strtick();
    if (ns > 0) stream->active_tick = tick;

    int32 dt = tick_diff(tick, stream->out_tick);
    // This is the same update as in strread, except that it waits until dt exceeds g_tirate
    // instead of reaching it.
    if (dt > g_tirate) {
        stream->out_rate = bit_rate(stream->out_bytes - stream->out_mark, dt);
        stream->out_tick = tick;
        stream->out_mark = stream->out_bytes;
    }
    pthread_mutex_unlock(&stream->lock);
    return ns;
}

static int port_state(const datastream_t *stream)
{
    const streamtype_t *row = typerow(stream->type);
    // This is called only with a port present; a type without a row gives 0.
    return row ? row->state(stream->port) : 0;
}

static int port_statex(const datastream_t *stream, char *msg)
{
    const streamtype_t *row = typerow(stream->type);
    if (row) return row->statex(stream->port, msg);
    // Without a row, msg is emptied so the caller does not read stale text.
    if (msg) msg[0] = '\0';
    return 0;
}

/* A connected stream that moved a byte within the last 200 ms is active. */
static int active_state(const datastream_t *stream, int state)
{
    // Example: with active_tick 10000, now 10150 gives 150 ≤ 200, so the state is 3; now 10250
    // gives state 2. Other states pass through unchanged.
    if (state == 2 && tick_diff((uint32)strtick(), stream->active_tick) <= 200) return 3;
    return state;
}

int strstat(datastream_t *stream, char *msg)
{
    pthread_mutex_lock(&stream->lock);
    // msg gets the handle's message even when there is no port.
    if (msg) copy_text(msg, STREAM_PATHLEN, stream->message);
    // Without a port the stored state stands: -1 after a failed open, 0 after a close or for an
    // unknown type.
    if (!stream->port) {
        int state = stream->state;
        pthread_mutex_unlock(&stream->lock);
        return state;
    }
    int state = active_state(stream, port_state(stream));
    pthread_mutex_unlock(&stream->lock);
    return state;
}

int strstatx(datastream_t *stream, char *msg)
{
    pthread_mutex_lock(&stream->lock);
    // Unlike strstat, msg is left untouched when there is no port; otherwise the port writes its
    // own status text into it.
    if (!stream->port) {
        int state = stream->state;
        pthread_mutex_unlock(&stream->lock);
        return state;
    }
    int state = active_state(stream, port_statex(stream, msg));
    pthread_mutex_unlock(&stream->lock);
    return state;
}

void strsum(datastream_t *stream, int *inb, int *inr, int *outb, int *outr)
{
    pthread_mutex_lock(&stream->lock);
    // Null pointers skip their value; all four values are taken under one lock, so they belong
    // together.
    if (inb) *inb = (int)stream->in_bytes;
    if (inr) *inr = (int)stream->in_rate;
    if (outb) *outb = (int)stream->out_bytes;
    if (outr) *outr = (int)stream->out_rate;
    pthread_mutex_unlock(&stream->lock);
}

void strsetopt(const int *opt)
{
    dbgprint(3, "strsetopt: opt=%d %d %d %d %d", opt[0], opt[1], opt[2], opt[3], opt[4]);

    // Example: {500, 200, 50, 1000, -5} becomes {1000, 1000, 100, 4096, 0}. A time-out of 0 or
    // less is kept as given.
    g_toinact = (0 < opt[0] && opt[0] < 1000) ? 1000 : opt[0];
    g_ticon = opt[1] < 1000 ? 1000 : opt[1];
    g_tirate = opt[2] < 100 ? 100 : opt[2];
    g_buffsize = opt[3] < 4096 ? 4096 : opt[3];
    g_fswapmargin = opt[4] < 0 ? 0 : opt[4];
}

void strgetopt(int *opt)
{
    opt[0] = g_toinact;
    opt[1] = g_ticon;
    opt[2] = g_tirate;
    opt[3] = g_buffsize;
    opt[4] = g_fswapmargin;
}

void strsettimeout(datastream_t *stream, int toinact, int tirecon)
{
    dbgprint(3, "strsettimeout: toinact=%d tirecon=%d", toinact, tirecon);

    /* the port exists only after a successful open */
    if (!stream->port) return;
    // Only TCP client, NTRIP and caster streams take these values; other types ignore the call,
    // and casters never get tirecon.
    if (stream->type == STREAM_TCPCLI) {
        tcpclisettimeout((tcpconnect_t *)stream->port, toinact, tirecon);
    } else if (stream->type == STREAM_NTRIPSVR || stream->type == STREAM_NTRIPCLI) {
        ntripsettimeout((ntripsession_t *)stream->port, toinact, tirecon);
    } else if (stream->type == STREAM_CASTER_SOURCES || stream->type == STREAM_CASTER_CLIENTS) {
        /* a caster has no inactivity time-out: the value bounds the wait for
         * a request that does not come whole */
        castersettimeout((ntripcaster_t *)stream->port, toinact);
    }
}

void strsetdir(const char *dir)
{
    copy_text(g_localdir, sizeof(g_localdir), dir);
}

void strsetproxy(const char *addr)
{
    copy_text(g_proxyaddr, sizeof(g_proxyaddr), addr);
}

const char *strgetdir(void)
{
    return g_localdir;
}

const char *strgetproxy(void)
{
    return g_proxyaddr;
}

static int is_caster(const datastream_t *stream)
{
    return stream->type == STREAM_CASTER_SOURCES || stream->type == STREAM_CASTER_CLIENTS;
}

int strsetsrctbl(datastream_t *stream, const char *file)
{
    dbgprint(3, "strsetsrctbl: file=%s", file ? file : "");

    pthread_mutex_lock(&stream->lock);
    // A stream that is not a caster returns 1 without reading the file, while an open caster whose
    // file is null or fails to open returns 0.
    if (!is_caster(stream)) {
        pthread_mutex_unlock(&stream->lock);
        return 1;
    }
    if (!stream->port) {
        pthread_mutex_unlock(&stream->lock);
        return 0;
    }
    FILE *fp = file ? fopen(file, "rb") : NULL;
    if (!fp) {
        pthread_mutex_unlock(&stream->lock);
        return 0;
    }
    // The file is read in 4096-byte steps, each filling up to size - 1 bytes so the terminator
    // fits; a short fill ends the loop. Example: a 5000-byte file reads 4095, grows to 8192, reads
    // 905 more, and 5000 < 8191 stops it.
    size_t size = 4096, len = 0;
    char *buf = (char *)malloc(size);
    while (buf) {
        len += fread(buf + len, 1, size - 1 - len, fp);
        if (len < size - 1) break;
        char *grown = (char *)realloc(buf, size + 4096);
        if (!grown) {
            free(buf);
            buf = NULL;
            break;
        }
        buf = grown;
        size += 4096;
    }
    fclose(fp);
    if (!buf) {
        pthread_mutex_unlock(&stream->lock);
        return 0;
    }
    buf[len] = '\0';
    castersetsrctbl((ntripcaster_t *)stream->port, buf);
    pthread_mutex_unlock(&stream->lock);
    return 1;
}

int strgetmount(datastream_t *stream, char *mount)
{
    pthread_mutex_lock(&stream->lock);
    // Only an open caster has a mount; otherwise mount is emptied and 0 returned.
    if (is_caster(stream) && stream->port) {
        castergetmount((ntripcaster_t *)stream->port, mount);
        pthread_mutex_unlock(&stream->lock);
        return 1;
    }
    mount[0] = '\0';
    pthread_mutex_unlock(&stream->lock);
    return 0;
}

int strsetmount(datastream_t *stream, const char *mount)
{
    pthread_mutex_lock(&stream->lock);
    if (is_caster(stream) && stream->port) {
        castersetmount((ntripcaster_t *)stream->port, mount);
        pthread_mutex_unlock(&stream->lock);
        return 1;
    }
    pthread_mutex_unlock(&stream->lock);
    return 0;
}

epochtime_t strfiletime(datastream_t *stream)
{
    epochtime_t t;
    // Only a file opened for reading has a replay start; any other stream, or a failing
    // filereplaystart, gives the present GPS time.
    if (stream->type == STREAM_FILE && stream->port && (stream->mode & STREAM_MODE_READ) &&
        filereplaystart((streamfile_t *)stream->port, &t)) {
        return t;
    }
    return etimeutc2gps(etimenow());
}

void strlinkfiles(datastream_t *lead, datastream_t *follow)
{
    // Both must be open file streams; otherwise nothing is linked.
    if (lead->type != STREAM_FILE || follow->type != STREAM_FILE) return;
    if (!lead->port || !follow->port) return;
    linkreplay((streamfile_t *)lead->port, (streamfile_t *)follow->port);
}

/* ---- memory ring ---------------------------------------------------------- */

memring_t *openmembuf(const char *path, char *msg)
{
    int size = 0;

    dbgprint(3, "openmembuf: path=%s", path ? path : "");

    /* A size that does not read as a positive number falls back to 4096:
     * a ring of zero bytes would be written past its end. */
    if (!path || sscanf(path, "%d", &size) < 1 || size <= 0) size = 4096;

    memring_t *membuf = (memring_t *)calloc(1, sizeof(memring_t));
    if (!membuf) return NULL;
    membuf->buf = (uint8 *)malloc((size_t)size);
    if (!membuf->buf) {
        free(membuf);
        return NULL;
    }
    membuf->state = 1;
    // wp == rp means empty.
    membuf->wp = membuf->rp = 0;
    membuf->buffsize = size;
    pthread_mutex_init(&membuf->lock, NULL);
    if (msg) snprintf(msg, STREAM_PATHLEN, "membuf sizebuf=%d", size);
    return membuf;
}

void closemembufp(memring_t *membuf)
{
    dbgprint(3, "closemembufp:");
    if (!membuf) return;
    // strclose holds the handle's lock here, which keeps strread and strwrite out of the ring
    // while it is freed.
    pthread_mutex_destroy(&membuf->lock);
    free(membuf->buf);
    free(membuf);
}

int readmembuf(memring_t *membuf, uint8 *buff, int n, char *)
{
    if (!membuf || n <= 0) return 0;

    pthread_mutex_lock(&membuf->lock);
    int size = membuf->buffsize, rp = membuf->rp;
    // held is the count of unread bytes. Example: size 8, rp 6, wp 2 gives (2 - 6 + 8) % 8 = 4.
    int held = (membuf->wp - rp + size) % size;
    int nr = n < held ? n : held;
    // Continuing the example, with nr 4 and rp 6, 2 bytes come from the end of the ring, the other
    // 2 come from its start, and rp becomes 2.
    int first = nr < size - rp ? nr : size - rp; /* up to the end of the ring */
    memcpy(buff, membuf->buf + rp, (size_t)first);
    memcpy(buff + first, membuf->buf, (size_t)(nr - first));
    membuf->rp = (rp + nr) % size;
    pthread_mutex_unlock(&membuf->lock);
    return nr;
}

int writemembuf(memring_t *membuf, const uint8 *buff, int n, char *msg)
{
    if (!membuf || n <= 0) return 0;

    pthread_mutex_lock(&membuf->lock);
    /* the byte that makes the write position meet the read position
     * overflows the ring: it is still written (and counted), and what was
     * unread is lost */
    int size = membuf->buffsize, wp = membuf->wp;
    // room counts the bytes from wp up to rp, and an empty ring counts as whole. Example: size 8,
    // rp 2, wp 6 gives room 4; a 5-byte write stores 4, and wp becomes 2, equal to rp.
    int room = (membuf->rp - wp + size) % size;
    if (room == 0) room = size;
    int ns = n < room ? n : room;
    int first = ns < size - wp ? ns : size - wp;
    memcpy(membuf->buf + wp, buff, (size_t)first);
    memcpy(membuf->buf, buff + first, (size_t)(ns - first));
    membuf->wp = (wp + ns) % size;
    // The state stays -1; no later call in this file sets it back to 1.
    if (ns == room) {
        if (msg) copy_text(msg, STREAM_PATHLEN, "mem-buffer overflow");
        membuf->state = -1;
    }
    pthread_mutex_unlock(&membuf->lock);
    return ns;
}

int membufstate(memring_t *membuf)
{
    return membuf ? membuf->state : 0;
}

int membufstatex(memring_t *membuf, char *msg)
{
    int state = membufstate(membuf);
    if (!msg) return state;

    int len = snprintf(msg, STREAM_PATHLEN, "membuf:\n  state   = %d\n", state);
    // The details are appended only for a live ring and when the first part fit, so msg + len
    // stays inside the buffer.
    if (state && membuf && len > 0 && len < STREAM_PATHLEN) {
        snprintf(msg + len, STREAM_PATHLEN - len,
                 "  buffsize= %d\n  wp      = %d\n  rp      = %d\n", membuf->buffsize, membuf->wp,
                 membuf->rp);
    }
    return state;
}
