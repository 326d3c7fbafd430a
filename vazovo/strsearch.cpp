/*
 * Replay start search. Frame candidates are located by their sync bytes and
 * length only (RTCM 10403.3 transport layer, the OEM-style binary header, the
 * native format's framing); their times come from the OEM-style header's
 * week and milliseconds, the native time blocks and the epoch time of RTCM
 * 3 MSM messages 1074 and 1124. The position is narrowed by the average byte
 * rate and by stepwise probes; a probe that finds no time ends the search.
 */
#include "vazovo/strsearch.h"

#include <cstdlib>
#include <cstring>

#define SCAN_CHUNK    16384  /* bytes a probe steps by */
#define SCAN_WINDOW   32768  /* bytes a probe looks at */
#define SCAN_TAIL     65536  /* the near-end scan starts this far before the end */
#define SCAN_MINLEFT  14     /* a candidate starts below n - 14 */
#define SCAN_MAXPROBE 100000 /* probes of one search at most */
#define SCAN_MINSTEP  512    /* smallest step of a probe (bytes) */

static uint16 le_u16(const uint8 *p)
{
    return (uint16)(p[0] | (p[1] << 8));
}

static uint32 le_u32(const uint8 *p)
{
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

int scanframe(const uint8 *b, int n, int *len)
{
    for (int i = 0; i < n - SCAN_MINLEFT; i++) {
        const uint8 *p = b + i;
        int64 rest = (int64)n - i, l;
        if (p[0] == 0x01 && (p[1] == 0x01 || (p[1] >= 0x0A && p[1] <= 0x15))) {
            /* native: big-endian payload length + 6, ends 00 FF, one byte after */
            l = (int64)((p[2] << 8) | p[3]) + 6;
            if (l < rest && p[l - 2] == 0x00 && p[l - 1] == 0xFF) {
                *len = (int)l;
                return i;
            }
        } else if (p[0] == 0xD3 && p[1] == 0x00) {
            l = (int64)p[2] + 6; /* header 3, payload, CRC 3 */
            if (l <= rest) {
                *len = (int)l;
                return i;
            }
        } else if (p[0] == 0xAA && p[1] == 0x44 && p[2] == 0x12 && p[13] > 100) {
            l = (int64)le_u16(p + 8) + 32; /* header 28, message, CRC 4 */
            if (l <= rest) {
                *len = (int)l;
                return i;
            }
        }
    }
    return -1;
}

epochtime_t nearweektime(epochtime_t ref, double tow)
{
    int week;
    double tow_ref = etimetogpsweek(ref, &week);
    epochtime_t t = gpsweektoetime(week, tow);
    if (tow < tow_ref - 302400.0) {
        t = etimeadd(t, 604800.0);
    } else if (tow > tow_ref + 302400.0) {
        t = etimeadd(t, -604800.0);
    }
    return t;
}

epochtime_t frametime(const uint8 *b, int len, epochtime_t ref)
{
    epochtime_t none = { 0, 0.0 };

    if (len < 4) return none;
    if (b[0] == 0x01) {
        if (b[1] == 0x01 && len >= 25 && b[24] >= 2) {
            epochtime_t t = bdsweektoetime((int)le_u32(b + 4), (double)le_u32(b + 8));
            return etimebds2gps(t);
        }
        /* time status: 4 bits at bit 101 of the frame; week and seconds from offset 4 */
        if ((b[1] == 0x11 || b[1] == 0x14) && len >= 14 && rdbitsu(b, 101, 4) >= 2) {
            int week = (int)rdbitsu(b + 4, 0, 13);
            double sow = (double)rdbitsu(b + 4, 13, 20);
            return etimebds2gps(bdsweektoetime(week, sow));
        }
        return none;
    }
    if (b[0] == 0xAA) {
        if (len < 20 || b[13] <= 100) return none;
        int week = adjgpsweek(le_u16(b + 14));
        return gpsweektoetime(week, le_u32(b + 16) * 0.001);
    }
    if (b[0] == 0xD3 && len >= 10) {
        int type = (int)rdbitsu(b, 24, 12);
        if (type != 1074 && type != 1124) return none;
        double tow = rdbitsu(b, 48, 30) * 0.001;
        if (type == 1124) tow += 14.0; /* BeiDou time to GPS time */
        return nearweektime(ref, tow);
    }
    return none;
}

static int64 file_size(FILE *fp)
{
    int64 pos = ftello(fp);
    fseeko(fp, 0, SEEK_END);
    int64 size = ftello(fp);
    fseeko(fp, pos, SEEK_SET);
    return size;
}

epochtime_t filetimescan(FILE *fp, int how, epochtime_t ref)
{
    epochtime_t none = { 0, 0.0 };

    int64 P = ftello(fp), S = file_size(fp);
    int64 pos = how == 0 ? 0 : how < 0 ? (S > SCAN_TAIL ? S - SCAN_TAIL : S / 2) : P;
    uint8 *buf = (uint8 *)malloc(SCAN_WINDOW);
    if (!buf) return none;

    epochtime_t t = none;
    while (pos < S) {
        fseeko(fp, pos, SEEK_SET);
        int n = (int)fread(buf, 1, SCAN_WINDOW, fp);
        if (n <= SCAN_MINLEFT) break;
        int off = 0, len = 0, i;
        while ((i = scanframe(buf + off, n - off, &len)) >= 0) {
            t = frametime(buf + off + i, len, ref);
            if (t.time > 0) break;
            off += i + len; /* go on right after a candidate without time */
        }
        if (t.time > 0) break;
        if (n < SCAN_WINDOW) break; /* the end of the file */
        pos += off > SCAN_CHUNK ? off : SCAN_CHUNK;
    }
    free(buf);
    if (how >= 0 || t.time == 0) fseeko(fp, P, SEEK_SET);
    return t.time > 0 ? t : none;
}

/* Offset of the first timed frame at or after ts from position lo on,
 * looking no further than limit; -1 when none. */
static int64 firstframeat(FILE *fp, int64 lo, int64 limit, epochtime_t ts, epochtime_t ref)
{
    uint8 *buf = (uint8 *)malloc(SCAN_WINDOW);
    if (!buf) return -1;
    int64 pos = lo, found = -1;
    while (found < 0 && pos < limit) {
        fseeko(fp, pos, SEEK_SET);
        int n = (int)fread(buf, 1, SCAN_WINDOW, fp);
        if (n <= SCAN_MINLEFT) break;
        int off = 0, len = 0, i;
        while ((i = scanframe(buf + off, n - off, &len)) >= 0) {
            epochtime_t t = frametime(buf + off + i, len, ref);
            if (t.time && etimediff(t, ts) >= 0.0) {
                found = pos + off + i;
                break;
            }
            off += i + len;
        }
        if (n < SCAN_WINDOW) break;
        pos += off > SCAN_CHUNK ? off : SCAN_CHUNK;
    }
    free(buf);
    return found;
}

void filestartsearch(FILE *fp, double tow, epochtime_t ref)
{
    epochtime_t ts_f = filetimescan(fp, 0, ref);
    epochtime_t te_f = filetimescan(fp, -1, ts_f.time ? ts_f : ref);
    fseeko(fp, 0, SEEK_SET);

    double span = etimediff(te_f, ts_f);
    int64 S = file_size(fp);
    /* no usable times, or a byte rate that cannot be told: from the
     * beginning */
    if (ts_f.time == 0 || te_f.time == 0 || span <= 0.0 || S <= 0) return;
    double rate = (double)S / span; /* bytes per second */

    /* the week of the time asked for is the one near the end of the log: a
     * log may begin with a log of another day (a configuration logged once) */
    epochtime_t ts = nearweektime(te_f, tow);
    if (etimediff(ts, ts_f) < 0.0) ts = ts_f;
    epochtime_t tseek = etimediff(ts, te_f) > 0.0 ? te_f : ts;

    /* the first seek by the average rate, never past where the near-end time
     * was found */
    double d = etimediff(tseek, ts_f) - 30.0;
    int64 tail = S > SCAN_TAIL ? S - SCAN_TAIL : S / 2;
    int64 pos = d > 0.0 ? (int64)(d * rate) : 0;
    if (pos > tail) pos = tail;

    /* steps of the probes: coarse 10 s of data, back 2 s, fine 1 s, in
     * bounds that keep them useful whatever the rate */
    int64 coarse = (int64)(10.0 * rate) > SCAN_CHUNK ? (int64)(10.0 * rate) : SCAN_CHUNK;
    int64 back = (int64)(2.0 * rate);
    if (back > SCAN_CHUNK) back = SCAN_CHUNK;
    if (back < SCAN_MINSTEP) back = SCAN_MINSTEP;
    int64 fine = (int64)rate > SCAN_MINSTEP ? (int64)rate : SCAN_MINSTEP;

    /* a probe that finds a time moves there; one that finds none ends the
     * search where the last one stood. lo keeps the last probe before ts. */
    int64 lo = 0;
    auto probe = [&](int64 to) {
        if (to < 0) to = 0;
        if (to > S) to = S;
        fseeko(fp, to, SEEK_SET);
        epochtime_t found = filetimescan(fp, 1, te_f);
        if (found.time) {
            pos = to;
            if (etimediff(found, ts) < 0.0 && to > lo) lo = to;
        }
        return found;
    };
    epochtime_t t = probe(pos), f;
    int probes = 0;
    if (!t.time) {
        fseeko(fp, pos, SEEK_SET);
        return;
    }
    /* a step that finds no time (past the last frame) ends its loop; the
     * finer steps go on from the last probe that found one */
    while (etimediff(t, ts) < -30.0 && probes++ < SCAN_MAXPROBE && (f = probe(pos + coarse)).time) {
        t = f;
    }
    while (etimediff(t, ts) > 0.0 && pos > 0 && probes++ < SCAN_MAXPROBE &&
           (f = probe(pos - back)).time) {
        t = f;
    }
    while (etimediff(t, ts) < 0.0 && probes++ < SCAN_MAXPROBE && (f = probe(pos + fine)).time) {
        t = f;
    }
    /* from the last probe before ts, the frame that reaches it exactly */
    if (etimediff(t, ts) >= 0.0) {
        if (lo > pos) lo = 0;
        int64 exact = firstframeat(fp, lo, pos + SCAN_WINDOW, ts, te_f);
        if (exact >= 0) pos = exact;
    }
    fseeko(fp, pos, SEEK_SET);
}
