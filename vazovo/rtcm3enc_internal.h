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
 * the largest body is not written and sets over. */
struct writer {
    uint8 *buf;
    int pos;
    int over;
    void u(int len, uint32 v)
    {
        if (pos + len > RTCM3_BODYSTART + RTCM3_MAXBODYBITS) {
            over = 1;
            return;
        }
        wrbitsu(buf, pos, len, v);
        pos += len;
    }
    void s(int len, int32 v)
    {
        if (pos + len > RTCM3_BODYSTART + RTCM3_MAXBODYBITS) {
            over = 1;
            return;
        }
        wrbitss(buf, pos, len, v);
        pos += len;
    }
    /* 38-bit signed value (DF025..DF027) */
    void s38(double v)
    {
        double hi = floor(v / 64.0);
        s(32, (int32)hi);
        u(6, (uint32)(v - hi * 64.0));
    }
};

/* Stores the writer's end as the bit count: 1, or 0 when a field did not
 * fit. */
inline int finishbody(rtcmdecoder_t *rtcm, const writer &w)
{
    if (w.over) return 0;
    rtcm->bitcount = w.pos;
    return 1;
}

/* Frequency channel + 7 of a GLONASS satellite from the GLONASS ephemeris
 * slot of its slot number, -1 when that slot holds no ephemeris of it. */
int glofreqchan(const rtcmdecoder_t *rtcm, int sat);

/* Broadcast ephemeris messages (rtcm3enceph.cpp): 1019, 1020, 1042, 63,
 * 1044, 1045, 1046, 1047, 1048 of the ephemeris satellite (lastephsat).
 * 1 with a body written, 0 when the number is not one of them or the
 * satellite or its ephemeris does not fit the message. */
int encode_ephemeris(rtcmdecoder_t *rtcm, int type, int sync);

/* MSM1..MSM7 (level) of one system (rtcm3encmsm.cpp): 1 with a body
 * written, 0 for a system or level outside the tables. */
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
