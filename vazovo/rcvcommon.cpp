/*
 * Helpers shared by the other makers' receiver decoders: byte-order readers
 * and writers, observation records, receiver options, ephemeris storing,
 * descriptions, file feeding and command-text words.
 */
#include "vazovo/rcv_internal.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// Little-endian readers: the first byte is the least significant; the signed variants reinterpret
// the same bits as two's complement.
uint16 rcv_u2l(const uint8 *p)
{
    return (uint16)(p[0] | (p[1] << 8));
}

uint32 rcv_u4l(const uint8 *p)
{
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

int16 rcv_i2l(const uint8 *p)
{
    return (int16)rcv_u2l(p);
}

int32 rcv_i4l(const uint8 *p)
{
    return (int32)rcv_u4l(p);
}

// memcpy carries the assembled bit pattern into the float unchanged, so the bytes are taken as an
// IEEE single, not converted as an integer value.
float rcv_r4l(const uint8 *p)
{
    uint32 u = rcv_u4l(p);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

double rcv_r8l(const uint8 *p)
{
    uint64 u = (uint64)rcv_u4l(p) | ((uint64)rcv_u4l(p + 4) << 32);
    double d;
    memcpy(&d, &u, 8);
    return d;
}

uint16 rcv_u2b(const uint8 *p)
{
    return (uint16)((p[0] << 8) | p[1]);
}

uint32 rcv_u4b(const uint8 *p)
{
    return ((uint32)p[0] << 24) | ((uint32)p[1] << 16) | ((uint32)p[2] << 8) | (uint32)p[3];
}

int16 rcv_i2b(const uint8 *p)
{
    return (int16)rcv_u2b(p);
}

int32 rcv_i4b(const uint8 *p)
{
    return (int32)rcv_u4b(p);
}

float rcv_r4b(const uint8 *p)
{
    uint32 u = rcv_u4b(p);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// Big-endian double: the first four bytes give the high word, the reverse of rcv_r8l.
double rcv_r8b(const uint8 *p)
{
    uint64 u = ((uint64)rcv_u4b(p) << 32) | (uint64)rcv_u4b(p + 4);
    double d;
    memcpy(&d, &u, 8);
    return d;
}

void rcv_setu2l(uint8 *p, uint16 v)
{
    p[0] = (uint8)v;
    p[1] = (uint8)(v >> 8);
}

void rcv_setu4l(uint8 *p, uint32 v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8)(v >> (8 * i));
}

void rcv_setr4l(uint8 *p, float v)
{
    uint32 u;
    memcpy(&u, &v, 4);
    rcv_setu4l(p, u);
}

void rcv_setr8l(uint8 *p, double v)
{
    uint64 u;
    memcpy(&u, &v, 8);
    rcv_setu4l(p, (uint32)u);
    rcv_setu4l(p + 4, (uint32)(u >> 32));
}

void rcv_setu2b(uint8 *p, uint16 v)
{
    p[0] = (uint8)(v >> 8);
    p[1] = (uint8)v;
}

void rcv_setu4b(uint8 *p, uint32 v)
{
    for (int i = 0; i < 4; i++) p[i] = (uint8)(v >> (24 - 8 * i));
}

void rcv_setr8b(uint8 *p, double v)
{
    uint64 u;
    memcpy(&u, &v, 8);
    rcv_setu4b(p, (uint32)(u >> 32));
    rcv_setu4b(p + 4, (uint32)u);
}

// Returns C/N0 in quarter dB-Hz, rounded: 45.3 gives 181.7, stored as 181; anything at or above
// 63.625 saturates at 255.
uint8 rcv_snr(double cn0)
{
    double v = cn0 * 4.0 + 0.5;
    // Written as !(v > 0) so that NaN, zero and negative inputs all give 0.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return (uint8)v;
}

void rcv_clear_record(satobs_t *rec, epochtime_t time, int sat)
{
    memset(rec, 0, sizeof(*rec));
    rec->time = time;
    rec->sat = (uint8)sat;
}

// Matches the key anywhere in the options text as a substring.
int rcv_opt(const char *options, const char *key)
{
    return options && strstr(options, key) != NULL;
}

// Reads the number written directly after the key: with "-TADJ=0.1" and key "-TADJ=" the result is
// 0.1; a missing key or no digits gives def.
double rcv_optnum(const char *options, const char *key, double def)
{
    const char *p = options ? strstr(options, key) : NULL;
    if (!p) return def;
    p += strlen(key);
    char *end = NULL;
    double v = strtod(p, &end);
    return end == p ? def : v;
}

// Distance of the time of week from the nearest multiple of tadj: tow 100.03 with tadj 0.1 gives
// tn 1000.3, rounded 1000, so 0.3 * 0.1 = 0.03 s; non-positive tadj gives 0.
double rcv_tadj_offset(epochtime_t time, double tadj)
{
    if (!(tadj > 0.0)) return 0.0;
    double tow = etimetogpsweek(time, NULL);
    double tn = tow / tadj;
    return (tn - floor(tn + 0.5)) * tadj;
}

// Expands utc[3] from a week count modulo 256 to the full week nearest the current GPS week: with
// w 2300, 250 becomes 2298 and 10 becomes 2058, then 2314.
void rcv_utcweek(epochtime_t time, double *utc)
{
    if (utc[3] >= 256.0) return;
    int w = 0;
    etimetogpsweek(time, &w);
    utc[3] += (double)(w / 256 * 256);
    if (utc[3] < w - 128)
        utc[3] += 256.0;
    else if (utc[3] > w + 128)
        utc[3] -= 256.0;
}

// Returns 0 when the stored row already has this satellite and IODE (and IODC when checkiodc is
// set) unless "-EPHALL" is given; otherwise 2 from rcv_put_eph.
int rcv_store_eph(rawdecoder_t *raw, int sat, const keplereph_t *eph, int checkiodc)
{
    keplereph_t *old = raw->nav.eph + sat - 1;
    if (!rcv_opt(raw->options, "-EPHALL") && old->sat == sat && eph->iode == old->iode &&
        (!checkiodc || eph->iodc == old->iodc)) {
        return 0;
    }
    return rcv_put_eph(raw, sat, eph);
}

int rcv_put_eph(rawdecoder_t *raw, int sat, const keplereph_t *eph)
{
    keplereph_t *old = raw->nav.eph + sat - 1;
    *old = *eph;
    old->sat = (int16)sat;
    old->aux[0] = old->aux[1] = 0;
    raw->eph_sat = sat;
    return 2;
}

// row holds subframes 1 to 3 as 30-byte blocks; decodefrm must report each block's own subframe
// number, otherwise 0.
int rcv_decode_lnav(const uint8 *row, keplereph_t *eph)
{
    memset(eph, 0, sizeof(*eph));
    for (int id = 1; id <= 3; id++) {
        int ret = decodefrm(row + (id - 1) * 30, eph, NULL, NULL, NULL, NULL);
        if (ret != id) return 0;
    }
    return 1;
}

void rcv_msgtext(rawdecoder_t *raw, const char *fmt, ...)
{
    if (!raw->msg_text_on) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(raw->msg_text, sizeof(raw->msg_text), fmt, ap);
    va_end(ap);
}

// Shifts the byte into a four-byte window; a match needs 0x02 in the oldest byte, a listed type in
// the third and a non-zero fourth, the byte rcv_trimble_sumok takes as the length.
int rcv_trimble_sync(uint8 *window, uint8 data, const uint8 *types, int ntypes)
{
    window[0] = window[1];
    window[1] = window[2];
    window[2] = window[3];
    window[3] = data;
    if (window[0] != 0x02 || window[3] == 0) return 0;
    for (int i = 0; i < ntypes; i++)
        if (window[2] == types[i]) return 1;
    return 0;
}

// Sums bytes 1 to len+3 modulo 256 and compares with byte len+4; with len 2, bytes 1 to 5 are
// checked against byte 6, so pkt must hold len+5 bytes.
int rcv_trimble_sumok(const uint8 *pkt)
{
    int len = pkt[3];
    uint8 sum = 0;
    for (int i = 1; i < len + 4; i++) sum = (uint8)(sum + pkt[i]);
    return sum == pkt[len + 4];
}

int rcv_feed_file(rawdecoder_t *raw, FILE *fp, int (*input)(rawdecoder_t *, uint8))
{
    for (int i = 0; i < RCV_SCANLIMIT; i++) {
        int c = fgetc(fp);
        if (c == EOF) return -2;
        int ret = input(raw, (uint8)c);
        if (ret) return ret;
    }
    return 0;
}

// Splits a copy of text, cut to worklen-1 bytes, at spaces in place: " a  b" gives 2 words, "a"
// and "b", each pointing into work, at most max of them.
int rcv_split_words(const char *text, char *work, int worklen, char **words, int max)
{
    int n = 0;
    if (!text || worklen <= 0) return 0;
    strncpy(work, text, (size_t)worklen - 1);
    work[worklen - 1] = '\0';
    char *p = work;
    while (n < max) {
        while (*p == ' ') p++;
        if (!*p) break;
        words[n++] = p;
        while (*p && *p != ' ') p++;
        // Stopping at the terminator keeps p from stepping past the end of work.
        if (!*p) break;
        *p++ = '\0';
    }
    return n;
}
