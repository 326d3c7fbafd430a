/*
 * Helpers shared by the RTCM 3 encoder files (rtcm3enc*.cpp): the checked
 * bit writer over the message buffer, the rounding every encoder uses, and
 * the message families' entry points that encode_rtcm3 dispatches to. Not
 * part of the library's interface.
 */
#include "vazovo/rtcm3_internal.h"

#ifndef VAZOVO_RTCM3ENC_INTERNAL_H
#define VAZOVO_RTCM3ENC_INTERNAL_H

#include <cmath>

#define RTCM3_BODYSTART   24                 /* after preamble, reserved bits, length */
#define RTCM3_MAXBODYBITS (RTCM3_MAXLEN * 8) /* the 10-bit message length */

/* floor(x + 0.5): the rounding of every RTCM 3 encoder field. */
inline double roundhalf(double x)
{
    return floor(x + 0.5);
}

/* A rounded field value as an integer whose low bits a field keeps: values
 * beyond the 64-bit range are clamped and NaN is 0, so that no conversion
 * is undefined whatever a caller put in the state record. */
inline int64 fieldint(double x)
{
    if (x != x) return 0;
    if (x >= 9.2e18) return (int64)9.2e18;
    if (x <= -9.2e18) return -(int64)9.2e18;
    return (int64)x;
}

/* Bit writer over the message buffer from bit 24: a field that would pass
 * the largest body is not written and sets over. Fields gather in a 64-bit
 * register and go to the buffer four bytes at a time (an MSM7 body has some
 * 600 fields); flush, which finishbody calls, writes what is left. The bytes
 * come out as wrbitsu/wrbitss would write them field by field, the bits
 * after the last field of its byte keeping what the buffer held. */
struct writer {
    uint8 *buf;
    int pos; /* bit of the next field */
    int over;
    uint64 acc; /* the nacc bits before pos not yet written whole, low bits */
    int nacc;

    writer(uint8 *b, int start) : buf(b), pos(start), over(0), acc(0), nacc(0) {}

    void u(int len, uint32 v)
    {
        if (pos + len > RTCM3_BODYSTART + RTCM3_MAXBODYBITS) {
            over = 1;
            return;
        }
        if (len <= 0 || len > 32) {
            /* as wrbitsu: nothing written, the position moves */
            flush();
            pos += len;
            nacc = 0;
            return;
        }
        if (nacc == 0 && (pos & 7)) {
            /* a start inside a byte: its leading bits are kept */
            nacc = pos & 7;
            acc = (uint64)(buf[pos >> 3] >> (8 - nacc));
        }
        acc = (acc << len) | (v & (0xFFFFFFFFu >> (32 - len)));
        nacc += len;
        pos += len;
        if (nacc >= 32) {
            nacc -= 32;
            uint32 word = (uint32)(acc >> nacc);
            uint8 *p = buf + ((pos - nacc - 32) >> 3);
            p[0] = (uint8)(word >> 24);
            p[1] = (uint8)(word >> 16);
            p[2] = (uint8)(word >> 8);
            p[3] = (uint8)word;
        }
    }
    /* two's complement, the sign bit forced to the value's sign as wrbitss
     * does for a value beyond the field */
    void s(int len, int32 v)
    {
        if (len <= 0 || len > 32) {
            u(len, 0);
            return;
        }
        uint32 sign = 1u << (len - 1);
        uint32 bits = (uint32)v;
        u(len, v < 0 ? (bits | sign) : (bits & ~sign));
    }
    /* Writes the pending bits; the last partial byte stays pending. */
    void flush()
    {
        if (nacc <= 0) return;
        uint8 *p = buf + ((pos - nacc) >> 3);
        int n = nacc;
        for (; n >= 8; n -= 8) *p++ = (uint8)(acc >> (n - 8));
        if (n) {
            uint8 keep = (uint8)(0xFFu >> n);
            *p = (uint8)((*p & keep) | (uint8)(acc << (8 - n)));
        }
        nacc = n;
    }
};

/* A 38-bit signed field (DF025..DF027) of v = coordinate / 0.0001 m: the
 * upper 32 bits floor(v / 64), the lower 6 the remainder truncated, so the
 * field holds floor(v). Clamped to the 38-bit range; NaN gives 0. */
inline void wrbits38(writer *w, double v)
{
    const double lim = 137438953471.0;
    v = v != v ? 0.0 : v > lim ? lim : v < -lim ? -lim : v;
    double hi = floor(v / 64.0);
    w->s(32, (int32)hi);
    w->u(6, (uint32)(v - hi * 64.0));
}

/* Stores the writer's end as the bit count: 1, or 0 when a field did not
 * fit. */
inline int finishbody(rtcmdecoder_t *rtcm, writer &w)
{
    w.flush();
    if (w.over) return 0;
    rtcm->bitcount = w.pos;
    return 1;
}

/* Frequency channel + 7 of a GLONASS satellite from the GLONASS ephemeris
 * slot of its slot number, -1 when that slot holds no ephemeris of it. */
int glofreqchan(const rtcmdecoder_t *rtcm, int sat);

/* Broadcast ephemeris messages (rtcm3enceph.cpp) of the ephemeris satellite
 * (lastephsat): 1 with a body written, 0 when the satellite or its
 * ephemeris does not fit the message. */
int encode_type1019(rtcmdecoder_t *rtcm, int sync);
int encode_type1020(rtcmdecoder_t *rtcm, int sync);
int encode_type1042(rtcmdecoder_t *rtcm, int sync);
int encode_type63(rtcmdecoder_t *rtcm, int sync);
int encode_type1044(rtcmdecoder_t *rtcm, int sync);
int encode_type1045(rtcmdecoder_t *rtcm, int sync);
int encode_type1046(rtcmdecoder_t *rtcm, int sync);
int encode_type1047(rtcmdecoder_t *rtcm, int sync);
int encode_type1048(rtcmdecoder_t *rtcm, int sync);

/* MSM1..MSM7 of one system (rtcm3encmsm.cpp): 1 with a body written, 0 for
 * a system outside the tables. */
int encode_msm1(rtcmdecoder_t *rtcm, int sys, int sync);
int encode_msm2(rtcmdecoder_t *rtcm, int sys, int sync);
int encode_msm3(rtcmdecoder_t *rtcm, int sys, int sync);
int encode_msm4(rtcmdecoder_t *rtcm, int sys, int sync);
int encode_msm5(rtcmdecoder_t *rtcm, int sys, int sync);
int encode_msm6(rtcmdecoder_t *rtcm, int sys, int sync);
int encode_msm7(rtcmdecoder_t *rtcm, int sys, int sync);
/* The MSM of a level 1..7; 0 for a level or system outside the tables. */
int encode_msm(rtcmdecoder_t *rtcm, int sys, int level, int sync);
/* MSM lock-time indicators DF402 (4 bits) and DF407 (10 bits) of a lock
 * time in whole seconds. */
int msmlockind4(int seconds);
int msmlockind10(int seconds);

/* SSR encoders (rtcm3encssr.cpp) of a system code (SYS_*): orbit, clock,
 * code bias, orbit and clock, URA, high-rate clock and phase bias; 1 when a
 * body was written (also with no satellite), 0 for a system without that
 * message or a body that would not fit a frame. */
int encode_ssr1(rtcmdecoder_t *rtcm, int sys, int sync);
int encode_ssr2(rtcmdecoder_t *rtcm, int sys, int sync);
int encode_ssr3(rtcmdecoder_t *rtcm, int sys, int sync);
int encode_ssr4(rtcmdecoder_t *rtcm, int sys, int sync);
int encode_ssr5(rtcmdecoder_t *rtcm, int sys, int sync);
int encode_ssr6(rtcmdecoder_t *rtcm, int sys, int sync);
int encode_ssr7(rtcmdecoder_t *rtcm, int sys, int sync);
/* The message of an SSR or phase-bias number (1057-1068, 1240-1263,
 * 2065-2068, 2070): the encoder's result, -1 when the number is not one of
 * them. */
int encode_ssrtype(rtcmdecoder_t *rtcm, int type, int sync);

#endif /* VAZOVO_RTCM3ENC_INTERNAL_H */
