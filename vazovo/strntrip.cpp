/*
 * NTRIP server and client streams: Networked Transport of RTCM via Internet
 * Protocol, version 1.0 (RTCM 10410.0) requests and answers over a TCP client,
 * optionally through an HTTP proxy. Passwords never appear in status texts
 * or traces.
 */
#include "vazovo/strntrip.h"

#include "vazovo/str_internal.h"

#include <cstdlib>
#include <cstring>

// These ports are used when the path gives none: 80 for a server (type 0) and 2101 for a client.
#define NTRIP_SVRPORT 80   /* default caster port of a server path */
#define NTRIP_CLIPORT 2101 /* default caster port of a client path */
#define NTRIP_ERRLEN  32   /* characters of a server refusal kept in the message */
#define NTRIP_LINELEN 128  /* status line kept when an HTTP answer has no CR */

// Each group of 3 bytes becomes 4 characters. In a last group of 1 or 2 bytes, the missing bytes
// count as zero and the output is padded with '='. Example: "ab" (0x61 0x62) gives v 0x616200,
// whose 6-bit groups are 24, 22 and 8, so the output is "YWI=". out needs 4*ceil(n/3)+1 bytes.
int encbase64(char *out, const uint8 *bytes, int n)
{
    static const char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    int len = 0;
    for (int i = 0; i < n; i += 3) {
        uint32 v = (uint32)bytes[i] << 16;
        if (i + 1 < n) v |= (uint32)bytes[i + 1] << 8;
        if (i + 2 < n) v |= bytes[i + 2];
        out[len++] = kTable[(v >> 18) & 63];
        out[len++] = kTable[(v >> 12) & 63];
        out[len++] = i + 1 < n ? kTable[(v >> 6) & 63] : '=';
        out[len++] = i + 2 < n ? kTable[v & 63] : '=';
    }
    out[len] = '\0';
    return len;
}

ntripsession_t *openntrip(const char *path, int type, char *msg)
{
    char addr[STRFIELDLEN], port[STRFIELDLEN], target[2 * STRFIELDLEN + 2];

    dbgprint(3, "openntrip: type=%d", type);
    ntripsession_t *ntrip = (ntripsession_t *)calloc(1, sizeof(ntripsession_t));
    if (!ntrip) return NULL;
    ntrip->type = type;

    decodetcpepath(path, addr, port, ntrip->user, ntrip->passwd, ntrip->mntpnt, ntrip->str);
    if (!*port) snprintf(port, sizeof(port), "%d", type ? NTRIP_CLIPORT : NTRIP_SVRPORT);
    snprintf(target, sizeof(target), "%s:%s", addr, port);

    const char *proxy = strgetproxy();
    if (*proxy) {
        snprintf(ntrip->url, sizeof(ntrip->url), "http://%.240s", target);
        strcopy(target, sizeof(target), proxy);
    }
    ntrip->tcp = opentcpcli(target, msg);
    if (!ntrip->tcp) {
        free(ntrip);
        return NULL;
    }
    return ntrip;
}

void closentrip(ntripsession_t *ntrip)
{
    dbgprint(3, "closentrip:");
    if (!ntrip) return;
    closetcpcli(ntrip->tcp);
    free(ntrip);
}

void ntripsettimeout(ntripsession_t *ntrip, int toinact, int tirecon)
{
    if (ntrip) tcpclisettimeout(ntrip->tcp, toinact, tirecon);
}

// Builds a server SOURCE line carrying the password and mountpoint, or a client GET. The client
// GET uses Basic authorization of "user:password" in base64 when a user is set. It returns 0 when
// the text does not fit in size, so a request that was cut short is never sent.
int ntriprequest(const ntripsession_t *ntrip, char *buff, int size)
{
    int n;
    if (ntrip->type == 0) {
        n = snprintf(buff, (size_t)size,
                     "SOURCE %s %s\r\nSource-Agent: NTRIP %s\r\nSTR: %s\r\n\r\n", ntrip->passwd,
                     ntrip->mntpnt, NTRIP_AGENT, ntrip->str);
    } else if (*ntrip->user) {
        char cred[2 * STRFIELDLEN], b64[4 * ((2 * STRFIELDLEN + 2) / 3) + 1];
        int len = snprintf(cred, sizeof(cred), "%s:%s", ntrip->user, ntrip->passwd);
        encbase64(b64, (const uint8 *)cred, len);
        n = snprintf(
            buff, (size_t)size,
            "GET %s/%s HTTP/1.0\r\nUser-Agent: NTRIP %s\r\nAuthorization: Basic %s\r\n\r\n",
            ntrip->url, ntrip->mntpnt, NTRIP_AGENT, b64);
    } else {
        n = snprintf(buff, (size_t)size,
                     "GET %s/%s HTTP/1.0\r\nUser-Agent: NTRIP %s\r\nAccept: */*\r\n"
                     "Connection: close\r\n\r\n",
                     ntrip->url, ntrip->mntpnt, NTRIP_AGENT);
    }
    return n > 0 && n < size ? n : 0;
}

/* Copies at most max characters of text, cut at the first CR. */
static void copy_line(char *msg, const char *text, int max)
{
    char line[NTRIP_LINELEN + 1];
    int n = 0;
    // Stops at max characters, at NTRIP_LINELEN, at the end of the text or at the first CR,
    // whichever comes first.
    while (n < max && n < NTRIP_LINELEN && text[n] && text[n] != '\r') {
        line[n] = text[n];
        n++;
    }
    line[n] = '\0';
    strmsg(msg, "%s", line);
}

/* A buffer full of anything else: the peer is no NTRIP caster. */
static int overflow(int nb, char *msg)
{
    // waitntrip never fills more than NTRIP_MAXRSP - 1 bytes. Once that is reached without a known
    // answer, further waiting cannot help, so it reports -1 instead of 0.
    if (nb >= NTRIP_MAXRSP - 1) {
        strmsg(msg, "response overflow");
        return -1;
    }
    return 0;
}

// Returns 1 with skip just past "OK\r\n", so any bytes after it count as data. Returns -1 on
// "ERROR", showing at most 32 characters from the start of the buffer. Returns 0 to keep waiting.
int rspntrip_s(const char *buff, int nb, int *skip, char *msg)
{
    const char *p;
    *skip = 0;
    if ((p = strstr(buff, "OK\r\n"))) {
        *skip = (int)(p - buff) + 4;
        return 1;
    }
    if ((p = strstr(buff, "ERROR"))) {
        copy_line(msg, buff, nb < NTRIP_ERRLEN ? nb : NTRIP_ERRLEN);
        return -1;
    }
    return overflow(nb, msg);
}

int rspntrip_c(const char *buff, int nb, const char *mntpnt, int *skip, char *msg)
{
    const char *p;
    *skip = 0;
    if ((p = strstr(buff, NTRIP_RSPOK))) {
        *skip = (int)(p - buff) + (int)strlen(NTRIP_RSPOK);
        return 1;
    }
    // With no mountpoint, a source table counts as success with skip 0, so the whole answer is
    // delivered as data. With a mountpoint, the caster did not know that mountpoint.
    if (strstr(buff, NTRIP_RSPSRCT)) {
        if (!*mntpnt) {
            strmsg(msg, "source table received");
            return 1;
        }
        strmsg(msg, "no mountp. reconnect...");
        return -1;
    }
    if ((p = strstr(buff, "HTTP/"))) {
        copy_line(msg, p, nb - (int)(p - buff));
        return -1;
    }
    return overflow(nb, msg);
}

/* The session's request through its TCP client (which also connects). */
static int sendrequest(ntripsession_t *ntrip, char *msg)
{
    // The request gets a quarter of NTRIP_MAXRSP; a longer one is refused.
    char req[NTRIP_MAXRSP / 4];
    int len = ntriprequest(ntrip, req, (int)sizeof(req));
    if (len <= 0) {
        strmsg(msg, "request too long");
        return 0;
    }
    return writetcpcli(ntrip->tcp, (const uint8 *)req, len, msg) == len;
}

int reqntrip_s(ntripsession_t *ntrip, char *msg)
{
    return ntrip->type == 0 && sendrequest(ntrip, msg);
}

int reqntrip_c(ntripsession_t *ntrip, char *msg)
{
    return ntrip->type == 1 && sendrequest(ntrip, msg);
}

/* Drops the connection after a refusal; the reconnect interval paces the
 * next request. */
static void failntrip(ntripsession_t *ntrip)
{
    // State 0 makes the next waitntrip send the request again once the connection is back.
    // discontcp is given the reconnect interval.
    ntrip->nb = 0;
    ntrip->buff[0] = '\0';
    ntrip->state = 0;
    discontcp(&ntrip->tcp->svr, ntrip->tcp->tirecon);
}

/* Drives the session: 1 when streaming. */
static int waitntrip(ntripsession_t *ntrip, char *msg)
{
    if (ntrip->state < 0) return 0;
    // A TCP client below state 2 is not connected, so the session starts over and sends the
    // request again after reconnecting.
    if (ntrip->tcp->svr.state < 2) ntrip->state = 0;

    if (ntrip->state == 0) {
        if (!(ntrip->type ? reqntrip_c(ntrip, msg) : reqntrip_s(ntrip, msg))) return 0;
        ntrip->nb = 0;
        ntrip->state = 1;
        /* an answer that is already there is judged at once */
    }
    if (ntrip->state == 2) return 1;

    // New bytes are appended after those already kept, and one byte is left free for the NUL that
    // the strstr-based checks need.
    int nr = readtcpcli(ntrip->tcp, ntrip->buff + ntrip->nb, NTRIP_MAXRSP - 1 - ntrip->nb, msg);
    if (nr <= 0) return 0;
    ntrip->nb += nr;
    ntrip->buff[ntrip->nb] = '\0';

    int skip = 0;
    const char *answer = (const char *)ntrip->buff;
    int r = ntrip->type ? rspntrip_c(answer, ntrip->nb, ntrip->mntpnt, &skip, msg)
                        : rspntrip_s(answer, ntrip->nb, &skip, msg);
    if (r < 0) {
        failntrip(ntrip);
        return 0;
    }
    if (r == 0) return 0;
    // Only the answer header is dropped; the bytes after it stay in buff for readntrip.
    if (skip > 0) {
        ntrip->nb -= skip;
        memmove(ntrip->buff, ntrip->buff + skip, (size_t)ntrip->nb);
        strmsg(msg, "%s/%s", ntrip->tcp->svr.saddr, ntrip->mntpnt);
    }
    ntrip->state = 2;
    return 1;
}

int readntrip(ntripsession_t *ntrip, uint8 *buff, int n, char *msg)
{
    if (!ntrip || !waitntrip(ntrip, msg)) return 0;

    if (ntrip->nb > 0) {
        /* the bytes that came with the answer go first, in order */
        int nr = ntrip->nb < n ? ntrip->nb : n;
        memcpy(buff, ntrip->buff, (size_t)nr);
        ntrip->nb -= nr;
        memmove(ntrip->buff, ntrip->buff + nr, (size_t)ntrip->nb);
        return nr;
    }
    return readtcpcli(ntrip->tcp, buff, n, msg);
}

int writentrip(ntripsession_t *ntrip, const uint8 *buff, int n, char *msg)
{
    if (!ntrip || !waitntrip(ntrip, msg)) return 0;
    return writetcpcli(ntrip->tcp, buff, n, msg);
}

int ntripstate(ntripsession_t *ntrip)
{
    if (!ntrip) return 0;
    // A non-zero session state (1 waiting for the answer, 2 streaming) is reported; otherwise the
    // TCP client's state is reported.
    return ntrip->state ? ntrip->state : tcpclistate(ntrip->tcp);
}

int ntripstatex(ntripsession_t *ntrip, char *msg)
{
    int state = ntripstate(ntrip);
    if (!msg) return state;

    size_t len = 0;
    msg[0] = '\0';
    strappendf(msg, STRSTATXLEN, &len, "ntrip:\n  state   = %d\n", state);
    if (!state) return state;
    // The password is shown only as "****" when it is set.
    strappendf(msg, STRSTATXLEN, &len,
               "  state   = %d\n  type    = %d\n  nb      = %d\n  url     = %s\n"
               "  mntpnt  = %s\n  user    = %s\n  passwd  = %s\n  str     = %s\n  svr:\n",
               state, ntrip->type, ntrip->nb, ntrip->url, ntrip->mntpnt, ntrip->user,
               *ntrip->passwd ? "****" : "", ntrip->str);
    tcpstatexblock(&ntrip->tcp->svr, msg, STRSTATXLEN, &len);
    return state;
}
