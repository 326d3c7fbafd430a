/*
 * The bit writer and rounding shared by the RTCM 3 encoders (rtcm3enc*.cpp);
 * not part of the library's interface.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RTCM3ENC_INTERNAL_H
#define VAZOVO_RTCM3ENC_INTERNAL_H

#include <cmath>

#define RTCM3ENC_BODYSTART 24         /* after preamble, reserved bits, length */
#define RTCM3ENC_MAXBODY   (1023 * 8) /* message length field: 10 bits */

/* floor(x + 0.5), the rounding of every RTCM 3 encoder field. */
inline double roundhalf(double x)
{
    return floor(x + 0.5);
}

/* Bit writer over a message buffer from bit 24: refuses to pass the largest
 * body (over becomes 1 and nothing more is written). */
struct writer {
    uint8 *buf;
    int pos;
    int over;
    void u(int len, uint32 v)
    {
        if (pos + len > RTCM3ENC_BODYSTART + RTCM3ENC_MAXBODY) {
            over = 1;
            return;
        }
        wrbitsu(buf, pos, len, v);
        pos += len;
    }
    void s(int len, int32 v)
    {
        if (pos + len > RTCM3ENC_BODYSTART + RTCM3ENC_MAXBODY) {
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
    /* round(x / unit) in a signed field of 2..32 bits, clamped to
     * +-(2^(len-1) - 1) so a value beyond the field never changes sign or
     * hits the field's most negative (often reserved) value; NaN gives 0. */
    void sclamp(int len, double x, double unit)
    {
        double lim = ldexp(1.0, len - 1) - 1.0, v = roundhalf(x / unit);
        if (v != v) v = 0.0; /* NaN */
        s(len, (int32)(v > lim ? lim : v < -lim ? -lim : v));
    }
    /* round(x / unit) in an unsigned field of 1..32 bits, clamped to
     * 0 .. 2^len - 1; NaN gives 0. */
    void uclamp(int len, double x, double unit)
    {
        double lim = ldexp(1.0, len) - 1.0, v = roundhalf(x / unit);
        if (v != v) v = 0.0; /* NaN */
        u(len, (uint32)(v > lim ? lim : v < 0.0 ? 0.0 : v));
    }
};

/* Stores the bit count after a body and returns 1; 0 when it overflowed. */
inline int finish(rtcmdecoder_t *rtcm, const writer &w)
{
    if (w.over) return 0;
    rtcm->bitcount = w.pos;
    return 1;
}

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
/* The message of an SSR or phase-bias number
 * (1057-1068, 1240-1263, 2065-2068, 2070), 1 when written, 0 when nothing
 * was written, -1 when the number is not one of them. */
int encode_ssrtype(rtcmdecoder_t *rtcm, int type, int sync);

#endif /* VAZOVO_RTCM3ENC_INTERNAL_H */
