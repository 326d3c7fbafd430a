/*
 * NTRIP caster stream: a version 1.0 caster (RTCM 10410.0) on the TCP server
 * of the TCP streams. Each connection's request is read until its header has
 * come whole (bounded by the request buffer and a time-out), judged, and then
 * admitted or answered and dropped. Passwords never appear in status texts.
 */
#include "vazovo/strcaster.h"

#include "vazovo/str_internal.h"
#include "vazovo/strntrip.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Keeps one casterconn_t per TCP server slot and drives all of them from accept_ntripc, which
// readntripc and writentripc each run first: it polls the listener, resets the record of any slot
// that dropped or was reused, reads request bytes and passes whole requests to the source or
// client judge chosen by type. Admitted connections (state 1) carry data. Reads return the bytes
// of the first admitted source that has any and select its mount point. Writes go to each admitted
// client of the selected mount point, or to all when none is selected. Refused requests are
// answered and held in state 2 until the answer drains or the time-out passes.
#define CASTER_SRCPORT 80    /* default port of the sources side */
#define CASTER_CLIPORT 2101  /* default port of the clients side */
#define CASTER_TOREQ   10000 /* request time-out when the inactivity option is off (ms) */

static const char kBadMount[] = "ERROR - Bad Mountpoint\r\n";
static const char kBadPasswd[] = "ERROR - Bad Pasword\r\n"; /* spelled as casters send it */
static const char kUnauth[] = "HTTP/1.0 401 Unauthorized\r\n";

/* ---- request reading ------------------------------------------------------ */

/* Copies the request header (up to and including its empty line) into hdr
 * (CASTER_MAXREQ bytes): 1, 0 when the empty line has not come yet, -1 when
 * the header does not fit. */
static int request_header(const char *req, int nb, char *hdr)
{
    // strstr stops at the first NUL, so the blank line must also end within the nb bytes held; a
    // terminator found past nb means the header has not come whole.
    const char *end = strstr(req, "\r\n\r\n");
    if (!end || end + 4 - req > nb) return 0;
    size_t len = (size_t)(end + 4 - req);
    // hdr needs len bytes plus its NUL, so a header of CASTER_MAXREQ bytes or more is refused
    // rather than cut.
    if (len > CASTER_MAXREQ - 1) return -1;
    memcpy(hdr, req, len);
    hdr[len] = '\0';
    return 1;
}

/* The text of a line from p up to its CR LF, cut to STRFIELDLEN. */
static void line_text(const char *p, char *out)
{
    // The copy keeps at most STRFIELDLEN - 1 characters plus the NUL; a longer line is cut, not
    // refused.
    size_t n = strcspn(p, "\r\n");
    if (n > STRFIELDLEN - 1) n = STRFIELDLEN - 1;
    memcpy(out, p, n);
    out[n] = '\0';
}

int casterparsesource(const char *req, int nb, char *passwd, char *mntpnt, char *str)
{
    char hdr[CASTER_MAXREQ], line[STRFIELDLEN];

    passwd[0] = mntpnt[0] = str[0] = '\0';
    int h = request_header(req, nb, hdr);
    if (h <= 0) return h;

    // A SOURCE line, then a Source-Agent header after its line end, then the blank line must all
    // be present; a missing piece makes the request malformed (-1), unlike a header that is not
    // yet whole (0).
    const char *p = strstr(hdr, "SOURCE");
    const char *q = p ? strstr(p, "\r\n") : NULL;
    const char *r = q ? strstr(q, "Source-Agent:") : NULL;
    if (!r || !strstr(r, "\r\n\r\n")) return -1;

    /* password and mount point from the SOURCE line only */
    line_text(p, line);
    char pw[STRFIELDLEN] = "", mnt[STRFIELDLEN] = "";
    // A missing word leaves pw or mnt empty; the caller then refuses an empty mount point with the
    // bad-mount answer.
    sscanf(line, "SOURCE %255s %255s", pw, mnt);
    strcopy(passwd, STRFIELDLEN, pw);
    /* other NTRIP servers write the mount point with a leading '/' */
    strcopy(mntpnt, STRFIELDLEN, mnt[0] == '/' ? mnt + 1 : mnt);

    // The STR line is optional: without it str stays empty and the request still counts as well
    // formed.
    const char *s = strstr(hdr, "STR: ");
    if (s && strstr(s, "\r\n")) line_text(s + 5, str);
    return 1;
}

int casterparseclient(const char *req, int nb, char *mntpnt, char *auth)
{
    char hdr[CASTER_MAXREQ], line[STRFIELDLEN], url[STRFIELDLEN] = "", proto[STRFIELDLEN] = "";

    mntpnt[0] = auth[0] = '\0';
    int h = request_header(req, nb, hdr);
    if (h <= 0) return h;

    const char *p = strstr(hdr, "GET");
    const char *q = p ? strstr(p, "\r\n") : NULL;
    const char *r = q ? strstr(q, "User-Agent:") : NULL;
    if (!r || !strstr(r, "\r\n")) return -1;

    line_text(p, line);
    // Only HTTP/1.0 is taken; a request line with fewer than two words or another protocol is
    // malformed.
    if (sscanf(line, "GET %255s %255s", url, proto) < 2 || strcmp(proto, "HTTP/1.0") != 0) {
        return -1;
    }
    // The mount point is whatever follows the first '/': "/" or a URL without a slash gives an
    // empty mount point, for which the caller sends the source table.
    const char *slash = strchr(url, '/');
    strcopy(mntpnt, STRFIELDLEN, slash ? slash + 1 : "");

    // auth keeps the whole line, prefix included, since rspntripc_c compares it with a full
    // "Authorization: Basic ..." line.
    const char *a = strstr(hdr, "Authorization:");
    if (a) line_text(a, auth);
    return 1;
}

/* ---- caster ----------------------------------------------------------------- */

ntripcaster_t *openntripc(const char *path, int type, char *msg)
{
    char port[STRFIELDLEN], tpath[STRFIELDLEN + 2];

    dbgprint(3, "openntripc: type=%d", type);
    ntripcaster_t *caster = (ntripcaster_t *)calloc(1, sizeof(ntripcaster_t));
    if (!caster) return NULL;
    caster->type = type;
    pthread_mutex_init(&caster->lock, NULL);

    decodetcpepath(path, NULL, port, caster->user, caster->passwd, NULL, NULL);
    // An empty port takes the default of the side: 2101 for clients, 80 for sources.
    if (!*port) snprintf(port, sizeof(port), "%d", type ? CASTER_CLIPORT : CASTER_SRCPORT);
    snprintf(tpath, sizeof(tpath), ":%s", port);
    int toinact = stropt(STROPT_TOINACT);
    // A positive inactivity option sets the request time-out; otherwise it is 10000 ms.
    caster->toreq = toinact > 0 ? toinact : CASTER_TOREQ;

    caster->listener = opentcpsvr(tpath, msg);
    // The lock and record are released again, so a failed open leaves nothing allocated.
    if (!caster->listener) {
        pthread_mutex_destroy(&caster->lock);
        free(caster);
        return NULL;
    }
    return caster;
}

void closentripc(ntripcaster_t *caster)
{
    dbgprint(3, "closentripc:");
    if (!caster) return;
    closetcpsvr(caster->listener);
    free(caster->srctbl);
    pthread_mutex_destroy(&caster->lock);
    free(caster);
}

void castersetsrctbl(ntripcaster_t *caster, char *table)
{
    pthread_mutex_lock(&caster->lock);
    // The old table is freed here; once handed over, the caller must not use or free table.
    free(caster->srctbl);
    caster->srctbl = table;
    pthread_mutex_unlock(&caster->lock);
}

void castergetmount(ntripcaster_t *caster, char *mount)
{
    strcopy(mount, STRFIELDLEN, caster->mntpnt);
}

void castersetmount(ntripcaster_t *caster, const char *mount)
{
    strcopy(caster->mntpnt, sizeof(caster->mntpnt), mount);
}

void castersettimeout(ntripcaster_t *caster, int toreq)
{
    // Values below 1 become 1, so 0 or a negative value cannot switch the time-out off.
    if (caster) caster->toreq = toreq < 1 ? 1 : toreq;
}

static void reset_conn(casterconn_t *conn)
{
    // serial and tick are kept: accept_ntripc compares serial to tell a new connection in the slot
    // from the one already judged.
    conn->state = 0;
    conn->nb = 0;
    conn->buff[0] = '\0';
    conn->mntpnt[0] = conn->str[0] = '\0';
}

static void discon_ntripc(ntripcaster_t *caster, int i)
{
    // The record is cleared after the socket closes so that the slot's next connection starts with
    // an empty request.
    discontcp(&caster->listener->cli[i], stropt(STROPT_TICON));
    reset_conn(&caster->conn[i]);
}

/* Sends an answer; the connection closes once it has gone out. */
static void answer_and_close(ntripcaster_t *caster, int i, const char *text, int len)
{
    tcpsocket_t *sock = &caster->listener->cli[i];
    // With nothing pending the answer has already gone out, so the connection closes at once;
    // otherwise state 2 lets accept_ntripc flush it first.
    if (sendqueue(sock, (const uint8 *)text, len) < 0 || sock->npend == 0) {
        discon_ntripc(caster, i);
        return;
    }
    caster->conn[i].state = 2;
}

static int srctblhasmount(ntripcaster_t *caster, const char *mntpnt)
{
    char name[STRFIELDLEN];
    int found = 0;

    pthread_mutex_lock(&caster->lock);
    // Without a table any non-empty mount point is accepted.
    if (!caster->srctbl) {
        pthread_mutex_unlock(&caster->lock);
        return *mntpnt != '\0';
    }
    // Each "STR;" entry's name runs to its next ';' and is compared whole, so "AB" does not match
    // an entry "ABC"; the scan stops at the first match.
    for (const char *p = caster->srctbl; !found && (p = strstr(p, "STR;")); p += 4) {
        if (sscanf(p, "STR;%255[^;]", name) == 1 && !strcmp(name, mntpnt)) found = 1;
    }
    pthread_mutex_unlock(&caster->lock);
    return found;
}

static void sendsrctbl(ntripcaster_t *caster, int i)
{
    char head[512], date[32];
    double ep[6];

    etimetocal(etimenow(), ep);
    snprintf(date, sizeof(date), "%04.0f/%02.0f/%02.0f %02.0f:%02.0f:%02.0f", ep[0], ep[1], ep[2],
             ep[3], ep[4], floor(ep[5]));
    // The lock spans measuring, header and queueing, so a table swapped in meanwhile cannot be
    // freed mid-send and Content-Length matches the bytes queued.
    pthread_mutex_lock(&caster->lock);
    int len = caster->srctbl ? (int)strlen(caster->srctbl) : 0;
    int nh = snprintf(head, sizeof(head),
                      "SOURCETABLE 200 OK\r\nServer: %s %s %s\r\nDate: %s UTC\r\n"
                      "Connection: close\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n",
                      "VAZOVO", "2022.04.20.05", "R002", date, len);
    tcpsocket_t *sock = &caster->listener->cli[i];
    // Both parts must queue whole; a partial queue counts as a failure and drops the connection.
    int ok = sendqueue(sock, (const uint8 *)head, nh) == nh &&
             (len == 0 || sendqueue(sock, (const uint8 *)caster->srctbl, len) == len);
    pthread_mutex_unlock(&caster->lock);
    if (!ok || sock->npend == 0) {
        discon_ntripc(caster, i);
    } else {
        caster->conn[i].state = 2;
    }
}

/* Judges a source's request: 1 admitted, 0 waiting for more, -1 dropped. */
static int rsp_ntripc_s(ntripcaster_t *caster, int i)
{
    casterconn_t *conn = &caster->conn[i];
    char passwd[STRFIELDLEN], mntpnt[STRFIELDLEN], str[STRFIELDLEN];

    int r = casterparsesource((const char *)conn->buff, conn->nb, passwd, mntpnt, str);
    if (r == 0) return 0;
    if (r < 0) {
        discon_ntripc(caster, i);
        return -1;
    }
    if (!*mntpnt || !srctblhasmount(caster, mntpnt)) {
        answer_and_close(caster, i, kBadMount, (int)strlen(kBadMount));
        return -1;
    }
    // An empty caster password admits any source password.
    if (*caster->passwd && strcmp(caster->passwd, passwd) != 0) {
        answer_and_close(caster, i, kBadPasswd, (int)strlen(kBadPasswd));
        return -1;
    }
    // A mount point already fed by another admitted source is refused, so each mount point has at
    // most one source.
    for (int j = 0; j < MAXCLI; j++) {
        if (j != i && caster->conn[j].state == 1 && !strcmp(caster->conn[j].mntpnt, mntpnt)) {
            answer_and_close(caster, i, kBadMount, (int)strlen(kBadMount));
            return -1;
        }
    }
    if (sendqueue(&caster->listener->cli[i], (const uint8 *)NTRIP_RSPOK, (int)strlen(NTRIP_RSPOK)) <
        0) {
        discon_ntripc(caster, i);
        return -1;
    }
    conn->state = 1;
    strcopy(conn->mntpnt, sizeof(conn->mntpnt), mntpnt);
    strcopy(conn->str, sizeof(conn->str), str);
    // Once admitted, the source's data is read straight from the socket by readntripc, so the
    // request bytes are dropped.
    conn->nb = 0;
    return 1;
}

/* Judges a client's request: 1 admitted, 0 waiting for more, -1 dropped. */
static int rspntripc_c(ntripcaster_t *caster, int i)
{
    casterconn_t *conn = &caster->conn[i];
    char mntpnt[STRFIELDLEN], auth[STRFIELDLEN];

    int r = casterparseclient((const char *)conn->buff, conn->nb, mntpnt, auth);
    if (r == 0) return 0;
    if (r < 0) {
        discon_ntripc(caster, i);
        return -1;
    }
    // An unknown or empty mount point gets the source table, after which the connection closes.
    if (!*mntpnt || !srctblhasmount(caster, mntpnt)) {
        sendsrctbl(caster, i);
        return -1;
    }
    if (*caster->passwd) {
        // The expected line is "Authorization: Basic " plus base64 of "user:password", compared
        // byte for byte; b64 holds 4 characters per 3 input bytes plus the NUL.
        char cred[2 * STRFIELDLEN], b64[4 * ((2 * STRFIELDLEN + 2) / 3) + 1];
        char expect[sizeof(b64) + 32];
        int len = snprintf(cred, sizeof(cred), "%s:%s", caster->user, caster->passwd);
        encbase64(b64, (const uint8 *)cred, len);
        snprintf(expect, sizeof(expect), "Authorization: Basic %s", b64);
        if (strcmp(auth, expect) != 0) {
            answer_and_close(caster, i, kUnauth, (int)strlen(kUnauth));
            return -1;
        }
    }
    if (sendqueue(&caster->listener->cli[i], (const uint8 *)NTRIP_RSPOK, (int)strlen(NTRIP_RSPOK)) <
        0) {
        discon_ntripc(caster, i);
        return -1;
    }
    conn->state = 1;
    strcopy(conn->mntpnt, sizeof(conn->mntpnt), mntpnt);
    conn->nb = 0;
    return 1;
}

/* Takes new connections, reads and judges pending requests, and closes
 * answered connections once their answer has gone out. */
static void accept_ntripc(ntripcaster_t *caster, char *msg)
{
    tcplisten_t *lsn = caster->listener;
    uint32 now = strtick();

    waittcpsvr(lsn, msg);
    caster->state = lsn->svr.state;

    for (int i = 0; i < MAXCLI; i++) {
        tcpsocket_t *sock = &lsn->cli[i];
        casterconn_t *conn = &caster->conn[i];
        // A slot without a connection has its record cleared, so no admitted state carries over to
        // the next connection.
        if (sock->state != 2) {
            if (conn->state || conn->nb) reset_conn(conn);
            continue;
        }
        // The TCP slot's serial changes on each accept; the request time-out then counts from this
        // poll's tick.
        if (conn->serial != sock->serial) {
            /* a new connection in this slot: nothing of the old one holds */
            reset_conn(conn);
            conn->serial = sock->serial;
            conn->tick = now;
        }
        // The signed difference stays right across the 32-bit tick wrap.
        int expired = strtickdiff(now, conn->tick) > caster->toreq;
        // Answered connections only wait for their answer to drain: closed when empty, on a send
        // error, or at the time-out.
        if (conn->state == 2) {
            if (flushpoll(sock) < 0 || sock->npend == 0 || expired) discon_ntripc(caster, i);
            continue;
        }
        // Admitted connections are read in readntripc, not here.
        if (conn->state != 0) continue;

        // One byte stays free for the NUL written after the read, so buff stays a string for the
        // strstr calls of the parsers.
        int nr = recvpoll(sock, conn->buff + conn->nb, CASTER_MAXREQ - 1 - conn->nb);
        if (nr < 0) {
            discon_ntripc(caster, i);
            continue;
        }
        conn->nb += nr;
        conn->buff[conn->nb] = '\0';
        if (nr > 0 || conn->nb > 0) {
            int r = caster->type ? rspntripc_c(caster, i) : rsp_ntripc_s(caster, i);
            // Admitted or dropped: nothing more for this slot. 0 falls through to the size and
            // time-out limits.
            if (r != 0) continue;
        }
        /* a request that never comes whole is dropped at the buffer's end or
         * at the time-out */
        if (conn->nb >= CASTER_MAXREQ - 1 || expired) discon_ntripc(caster, i);
    }
    updatetcpsvr(lsn, msg);
}

int readntripc(ntripcaster_t *caster, uint8 *buff, int n, char *msg)
{
    if (!caster) return 0;
    accept_ntripc(caster, msg);

    for (int i = 0; i < MAXCLI; i++) {
        if (caster->conn[i].state != 1) continue;
        tcpsocket_t *sock = &caster->listener->cli[i];
        // Sources are polled in slot order and the first with data returns, so each call yields
        // one source's bytes and lower slots come first.
        int nr = recvpoll(sock, buff, n);
        if (nr < 0) {
            discon_ntripc(caster, i);
            continue;
        }
        if (nr > 0) {
            sock->tick_active = strtick();
            strcopy(caster->mntpnt, sizeof(caster->mntpnt), caster->conn[i].mntpnt);
            return nr;
        }
    }
    return 0;
}

int writentripc(ntripcaster_t *caster, const uint8 *buff, int n, char *msg)
{
    int sent = 0;

    if (!caster) return 0;
    accept_ntripc(caster, msg);

    for (int i = 0; i < MAXCLI; i++) {
        casterconn_t *conn = &caster->conn[i];
        if (conn->state != 1) continue;
        // With no mount point selected, every admitted client gets the data.
        if (*caster->mntpnt && strcmp(conn->mntpnt, caster->mntpnt) != 0) continue;
        int ns = sendpoll(&caster->listener->cli[i], buff, n, 1);
        if (ns < 0) {
            discon_ntripc(caster, i);
            continue;
        }
        if (ns > 0) caster->listener->cli[i].tick_active = strtick();
        // The largest count sent to any one client is returned, not the sum: 100 bytes to one
        // client and 60 to another returns 100.
        if (ns > sent) sent = ns;
    }
    return sent;
}

int casterstate(ntripcaster_t *caster)
{
    return caster ? caster->state : 0;
}

int casterstatex(ntripcaster_t *caster, char *msg)
{
    int state = casterstate(caster);
    if (!msg) return state;

    size_t len = 0;
    msg[0] = '\0';
    strappendf(msg, STRSTATXLEN, &len, "ntripc:\n  state   = %d\n", state);
    // With state 0 only the state line is written.
    if (!state) return state;
    strappendf(msg, STRSTATXLEN, &len,
               "  type    = %d\n  mntpnt  = %s\n  user    = %s\n  passwd  = %s\n  svr:\n",
               caster->type, caster->mntpnt, caster->user, *caster->passwd ? "****" : "");
    tcpstatexblock(&caster->listener->svr, msg, STRSTATXLEN, &len);
    for (int i = 0; i < MAXCLI; i++) {
        if (!caster->listener->cli[i].state) continue;
        strappendf(msg, STRSTATXLEN, &len, "  cli#%d:\n", i);
        tcpstatexblock(&caster->listener->cli[i], msg, STRSTATXLEN, &len);
        strappendf(msg, STRSTATXLEN, &len, "    mntpnt= %s\n    str   = %s\n    nb    = %d\n",
                   caster->conn[i].mntpnt, caster->conn[i].str, caster->conn[i].nb);
    }
    return state;
}
