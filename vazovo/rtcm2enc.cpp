/*
 * RTCM 2 encoder (RTCM 10402.3): message types 1 and 9 (differential GPS
 * corrections), 3 (reference station), 14 (GPS time of week), 16 (special
 * message), 17 (GPS ephemeris), 18 and 19 (uncorrected carrier phases and
 * pseudoranges) and 22 (extended reference station parameters), written from
 * the state record and put into transmission form: 30-bit words with
 * IS-GPS-200 parity, six bits per byte (01 followed by the bits least
 * significant first), CR LF after the message. gen_rtcm2 writes the preamble
 * and calls encode_rtcm2.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

namespace
{

const int kHeadBits = 48; /* two header words */
const int kWordBits = 24; /* data bits of a word */
const int kMaxWords = 33; /* N (5 bits) + 2 header words */
const int kMaxBits = RTCM_BUFSIZE * 8;
const int kMaxText = 90;                 /* characters of a type 16 message */
const int kMaxCorrections = 18;          /* type 1 satellites of 33 words */
const int64 kHourUs = 3600000000;        /* microseconds of an hour */
const int64 kZcountUs = 600000;          /* modified Z-count unit (0.6 s) */
const double kPrcUnit = 0.02;            /* type 1, scale factor 0 (m) */
const double kRrcUnit = 0.002;           /* type 1, scale factor 0 (m/s) */
const double kDeltaUnit = 1.0 / 25600.0; /* type 22: 1/256 cm */
const double kSc2rad = 3.1415926535898;  /* IS-GPS-200 semicircle */

/* x / unit truncated toward zero; a quotient within 1e-6 of a whole number
 * is that number, so that a value read from a field (-39.26 m of 0.02 m
 * units is -1962.99999...) is written back unchanged. */
double units(double x, double unit)
{
    double v = x / unit, r = floor(v + 0.5);
    return fabs(v - r) < 1e-6 ? r : trunc(v);
}

/* Bit writer over the plain bit string; refuses to pass the buffer. */
struct writer2 {
    uint8 *buf;
    int pos;
    int over;
    void u(int len, uint32 v)
    {
        if (pos + len > kMaxBits) {
            over = 1;
            return;
        }
        wrbitsu(buf, pos, len, v);
        pos += len;
    }
    void s(int len, int32 v)
    {
        if (pos + len > kMaxBits) {
            over = 1;
            return;
        }
        wrbitss(buf, pos, len, v);
        pos += len;
    }
    /* x / unit truncated toward zero, clamped to +-(2^(len-1) - 1) */
    void strunc(int len, double x, double unit)
    {
        double lim = ldexp(1.0, len - 1) - 1.0, v = units(x, unit);
        if (v != v) v = 0.0;
        s(len, (int32)(v > lim ? lim : v < -lim ? -lim : v));
    }
    /* round(x / unit), round(x) = floor(x + 0.5), clamped likewise */
    void sround(int len, double x, double unit)
    {
        double lim = ldexp(1.0, len - 1) - 1.0, v = floor(x / unit + 0.5);
        if (v != v) v = 0.0;
        s(len, (int32)(v > lim ? lim : v < -lim ? -lim : v));
    }
    /* unsigned: round(x / unit) clamped to 0 .. 2^len - 1 */
    void uround(int len, double x, double unit)
    {
        double lim = ldexp(1.0, len) - 1.0, v = floor(x / unit + 0.5);
        if (v != v) v = 0.0;
        u(len, (uint32)(v > lim ? lim : v < 0.0 ? 0.0 : v));
    }
};

/* Microseconds of the hour of a GPS time (sys 4: of GLONASS time, UTC + 3 h),
 * in integers so that 2 s gives a Z-count of 3 and 200000 us exactly. */
int64 hourmicros(epochtime_t t, int sys)
{
    if (sys == SYS_GLO) t = etimeadd(etimegps2utc(t), 10800.0);
    int week = 0;
    double tow = etimetogpsweek(t, &week);
    if (!(tow >= 0.0 && tow < 604800.0)) tow = 0.0;
    int64 us = (int64)floor(tow * 1e6 + 0.5) % kHourUs;
    return us < 0 ? us + kHourUs : us;
}

/* The two header words (the preamble is gen_rtcm2's); returns 48. */
int encode_head(int type, rtcmdecoder_t *rtcm, int sys, writer2 *w)
{
    dbgprint(4, "encode_head: type=%d sys=%d", type, sys);
    w->pos = 8;
    w->u(6, (uint32)type);
    w->u(10, (uint32)rtcm->staid);
    w->u(13, (uint32)(hourmicros(rtcm->time, sys) / kZcountUs));
    w->u(3, (uint32)rtcm->seqno);
    rtcm->seqno = (int32)(((uint32)rtcm->seqno + 1u) & 7u);
    w->u(5, 0); /* frame length, set by the packing */
    w->u(3, (uint32)rtcm->stahealth);
    return w->pos;
}

int prnfield(int prn)
{
    return prn == 32 ? 0 : prn;
}

/* Stores the bit count and packs the message: the packing's result. */
int finish(rtcmdecoder_t *rtcm, const writer2 &w)
{
    if (w.over) return 0;
    rtcm->bitcount = w.pos;
    return rtcm2packwords(rtcm);
}

/* Types 1 and 9: corrections of the GPS satellites whose reference time is
 * the current time. */
int encode_type1(rtcmdecoder_t *rtcm)
{
    dbgprint(3, "encode_type1");
    if (!rtcm->dgpsout) return 0;
    int sats[kMaxCorrections], n = 0;
    for (int sat = 1; sat <= 64 && n < kMaxCorrections; sat++) {
        if (satindexsys(sat, NULL) != SYS_GPS) continue;
        if (fabs(etimediff(rtcm->dgpsout[sat - 1].t0, rtcm->time)) > 0.05) continue;
        sats[n++] = sat;
    }
    if (n == 0) return 0;
    writer2 w = { rtcm->msgbuf, 0, 0 };
    encode_head(1, rtcm, SYS_GPS, &w);
    for (int i = 0; i < n; i++) {
        const dgpscorr_t *c = rtcm->dgpsout + sats[i] - 1;
        int prn = 0;
        satindexsys(sats[i], &prn);
        /* scale factor 0 (0.02 m, 0.002 m/s) unless a value needs the
         * coarse units (0.32 m, 0.032 m/s); beyond those the "do not use"
         * values -32768 / -128 */
        int scale = 0;
        double prc = units(c->prc, kPrcUnit), rrc = units(c->rrc, kRrcUnit);
        if (!(fabs(prc) <= 32767.0 && fabs(rrc) <= 127.0)) {
            scale = 1;
            prc = units(c->prc, kPrcUnit * 16.0);
            rrc = units(c->rrc, kRrcUnit * 16.0);
        }
        double udre = c->udre >= 0.0 ? trunc(c->udre) : 0.0;
        w.u(1, (uint32)scale);
        w.u(2, (uint32)(udre > 3.0 ? 3.0 : udre));
        w.u(5, (uint32)prnfield(prn));
        w.s(16, fabs(prc) <= 32767.0 ? (int32)prc : -32768);
        w.s(8, fabs(rrc) <= 127.0 ? (int32)rrc : -128);
        w.u(8, (uint32)c->iod);
    }
    return finish(rtcm, w);
}

/* Type 3: reference station ECEF position, 0.01 m. */
int encode_type3(rtcmdecoder_t *rtcm)
{
    dbgprint(3, "encode_type3");
    writer2 w = { rtcm->msgbuf, 0, 0 };
    encode_head(3, rtcm, SYS_GPS, &w);
    for (int k = 0; k < 3; k++) w.strunc(32, rtcm->station.pos[k], 0.01);
    return finish(rtcm, w);
}

/* Type 14: GPS week, hour of the week and leap seconds. */
int encode_type14(rtcmdecoder_t *rtcm)
{
    dbgprint(3, "encode_type14");
    int week = 0;
    double tow = etimetogpsweek(rtcm->time, &week);
    int leaps = rtcm->nav.leaps;
    writer2 w = { rtcm->msgbuf, 0, 0 };
    encode_head(14, rtcm, SYS_GPS, &w);
    w.u(10, (uint32)(week % 1024));
    w.u(8, (uint32)(tow / 3600.0));
    w.u(6, (uint32)(leaps < 0 ? 0 : leaps > 63 ? 63 : leaps));
    return finish(rtcm, w);
}

/* Type 16: special message text, at most 90 characters. */
int encode_type16(rtcmdecoder_t *rtcm)
{
    dbgprint(3, "encode_type16");
    writer2 w = { rtcm->msgbuf, 0, 0 };
    encode_head(16, rtcm, SYS_GPS, &w);
    const char *text = rtcm->msgstring;
    for (int i = 0; i < kMaxText && i < (int)sizeof(rtcm->msgstring) && text[i]; i++) {
        w.u(8, (uint8)text[i]);
    }
    return finish(rtcm, w) ? 9 : 0;
}

/* Type 17: the GPS ephemeris of the ephemeris satellite (IS-GPS-200 scales). */
int encode_type17(rtcmdecoder_t *rtcm)
{
    dbgprint(3, "encode_type17");
    int sat = rtcm->lastephsat, prn = 0;
    if (satindexsys(sat, &prn) != SYS_GPS || !rtcm->nav.eph || sat > rtcm->nav.n) return 0;
    const keplereph_t *e = rtcm->nav.eph + sat - 1;
    const double p2_5 = 1.0 / 32.0, p2_19 = 1.0 / 524288.0, p2_29 = 1.0 / 536870912.0;
    const double p2_31 = 1.0 / 2147483648.0, p2_33 = p2_31 / 4.0, p2_43 = p2_33 / 1024.0;
    const double p2_55 = p2_43 / 4096.0;
    int week = 0;
    double toc = etimetogpsweek(e->toc, &week);
    writer2 w = { rtcm->msgbuf, 0, 0 };
    encode_head(17, rtcm, SYS_GPS, &w);
    w.u(10, (uint32)(e->week % 1024));
    w.sround(14, e->idot / kSc2rad, p2_43);
    w.u(8, (uint32)e->iode);
    w.uround(16, toc, 16.0);
    w.sround(16, e->f1, p2_43);
    w.sround(8, e->f2, p2_55);
    w.sround(16, e->crs, p2_5);
    w.sround(16, e->deln / kSc2rad, p2_43);
    w.sround(16, e->cuc, p2_29);
    w.uround(32, e->e, p2_33);
    w.sround(16, e->cus, p2_29);
    w.uround(32, sqrt(e->A > 0.0 ? e->A : 0.0), p2_19);
    w.uround(16, e->toes, 16.0);
    w.sround(32, e->OMG0 / kSc2rad, p2_31);
    w.sround(16, e->cic, p2_29);
    w.sround(32, e->i0 / kSc2rad, p2_31);
    w.sround(16, e->cis, p2_29);
    w.sround(32, e->omg / kSc2rad, p2_31);
    w.sround(16, e->crc, p2_5);
    w.sround(24, e->OMGd / kSc2rad, p2_43);
    w.sround(32, e->M0 / kSc2rad, p2_31);
    w.u(10, (uint32)e->iodc);
    w.sround(22, e->f0, p2_31);
    w.u(5, (uint32)prnfield(prn));
    w.u(3, 0); /* spare */
    w.sround(8, e->tgd[0], p2_31);
    w.u(2, (uint32)e->code);
    w.u(4, (uint32)e->sva);
    w.u(6, (uint32)e->svh);
    w.u(1, (uint32)e->flag);
    return finish(rtcm, w) ? 2 : 0;
}

/* Types 18 and 19: carrier phases / pseudoranges of the selected system
 * (enc2sys: 1 GPS, 4 GLONASS) and frequency (enc2freq: 0 L1, 1 L2). */
int encode_rawobs(rtcmdecoder_t *rtcm, int type, int sync)
{
    if (type == 18) {
        dbgprint(3, "encode_type18: sync=%d", sync);
    } else {
        dbgprint(3, "encode_type19: sync=%d", sync);
    }
    int sys = rtcm->enc2sys, slot = rtcm->enc2freq;
    if (rtcm->obs.count <= 0 || (sys != SYS_GPS && sys != SYS_GLO) || slot < 0 || slot > 1)
        return 0;
    writer2 w = { rtcm->msgbuf, 0, 0 };
    encode_head(type, rtcm, sys, &w);
    w.u(2, (uint32)(2 * slot));
    w.u(2, 0);
    w.u(20, (uint32)(hourmicros(rtcm->time, sys) % kZcountUs));
    int count = rtcm->obs.count < RTCM_MAXOBS ? rtcm->obs.count : RTCM_MAXOBS;
    for (int i = 0; i < count; i++) {
        const satobs_t *o = rtcm->obs.records + i;
        int prn = 0;
        if (satindexsys(o->sat, &prn) != sys) continue;
        /* a satellite without this measurement is left out, not sent as 0 */
        if (type == 18 && (o->phase[slot] == 0.0 || (o->lli[slot] & 2))) continue;
        if (type == 19 && o->range[slot] == 0.0) continue;
        int freq = 0;
        const char *code = obscodetext(o->code[slot], &freq);
        w.u(1, (uint32)sync);
        w.u(1, (uint32)(!strcmp(code, "1P") || !strcmp(code, "2P")));
        w.u(1, (uint32)(sys == SYS_GLO));
        w.u(5, (uint32)prnfield(prn));
        if (type == 18) {
            uint16 *loss = &rtcm->losscount[o->sat - 1][slot];
            if (o->lli[slot] & 1) (*loss)++;
            w.u(3, 0); /* data quality */
            w.u(5, *loss);
            /* 1/256 cycle, sign opposite to the phase */
            w.strunc(32, fmod(o->phase[slot], 8388608.0), -1.0 / 256.0);
        } else {
            w.u(4, 0); /* data quality */
            w.u(4, 0); /* multipath error */
            w.strunc(32, o->range[slot], 0.02);
        }
    }
    return finish(rtcm, w);
}

/* Type 22: antenna deltas (ECEF, 1/256 cm) and antenna height. */
int encode_type22(rtcmdecoder_t *rtcm)
{
    dbgprint(3, "encode_type22");
    const station_t *sta = &rtcm->station;
    if (sta->deltype != 1) return 0;
    writer2 w = { rtcm->msgbuf, 0, 0 };
    encode_head(22, rtcm, SYS_GPS, &w);
    for (int k = 0; k < 3; k++) w.strunc(8, sta->del[k], kDeltaUnit);
    w.u(5, 0); /* spare, GPS/GLONASS, ground plane, ... */
    int height = fabs(sta->hgt) > 1e-9;
    w.u(1, (uint32)!height); /* NH: 1 when no antenna height follows */
    double h = height ? units(sta->hgt, kDeltaUnit) : 0.0;
    w.u(18, (uint32)(h >= 0.0 && h <= 262143.0 ? h : h > 262143.0 ? 262143.0 : 0.0));
    for (int k = 0; k < 3; k++) w.u(8, 0); /* L2 deltas */
    return finish(rtcm, w);
}

} /* namespace */

int rtcm2packwords(rtcmdecoder_t *rtcm)
{
    int nbits = rtcm->bitcount;
    if (nbits < kHeadBits || nbits > kMaxBits) return 0;
    int nwords = (nbits + kWordBits - 1) / kWordBits;
    if (nwords - 2 > kMaxWords - 2) return 0;
    for (; nbits < nwords * kWordBits; nbits++) wrbitsu(rtcm->msgbuf, nbits, 1, 0);
    rtcm->bitcount = nbits;
    wrbitsu(rtcm->msgbuf, 40, 5, (uint32)(nwords - 2));

    uint8 out[kMaxWords * 5 + 2];
    uint32 kept = (uint32)rtcm->enc2parity & 3u;
    int n = 0;
    for (int i = 0; i < nwords; i++) {
        uint32 word = 0;
        encodeword(kept << 24 | rdbitsu(rtcm->msgbuf, i * kWordBits, kWordBits), &word);
        kept = word & 3u;
        for (int g = 0; g < 5; g++) {
            uint32 six = (word >> (24 - 6 * g)) & 0x3Fu, rev = 0;
            for (int b = 0; b < 6; b++) rev |= ((six >> b) & 1u) << (5 - b);
            out[n++] = (uint8)(0x40 | rev);
        }
    }
    out[n++] = '\r';
    out[n++] = '\n';
    memcpy(rtcm->msgbuf, out, (size_t)n);
    rtcm->bitcount = n * 8;
    rtcm->enc2parity = (int32)kept;
    return 1;
}

int encode_rtcm2(rtcmdecoder_t *rtcm, int type, int sync)
{
    dbgprint(3, "encode_rtcm2: type=%d sync=%d", type, sync);
    switch (type) {
    case 1:
    case 9: return encode_type1(rtcm);
    case 3: return encode_type3(rtcm);
    case 14: return encode_type14(rtcm);
    case 16: return encode_type16(rtcm);
    case 17: return encode_type17(rtcm);
    case 18:
    case 19: return encode_rawobs(rtcm, type, sync);
    case 22: return encode_type22(rtcm);
    default: return 0; /* 23, 24, 31, 32, 34, 36, 37, 59 and others: no message */
    }
}
