/*
 * RTCM 3 state-space representation messages (RTCM 10403.3, 3.5.14): orbit,
 * clock, code bias, combined orbit and clock, URA and high-rate clock of GPS,
 * GLONASS, Galileo, QZSS, SBAS and BeiDou, and the phase-bias messages
 * 2065-2068 and 2070. Corrections are kept per satellite index in the
 * decoder's ssr records.
 */
#include "vazovo/rtcm3_internal.h"

#include <cstring>

namespace
{

/* Update intervals of the 4-bit SSR update-interval field (s). */
const double ssrintervals[16] = { 1,   2,   5,   10,  15,   30,   60,   120,
                                  240, 300, 600, 900, 1800, 3600, 7200, 10800 };

/* Satellite fields of a system: PRN bits, PRN offset, IODE bits, IOD CRC
 * bits. BeiDou ids count from 0 for PRN 1 and carry a 10-bit IODE and a
 * 24-bit IOD CRC, as SBAS does. */
struct ssrsys {
    int sys;
    int prnbits;
    int prnoffset;
    int iodebits;
    int crcbits;
};

const ssrsys kSystems[] = {
    { SYS_GPS, 6, 0, 8, 0 },   { SYS_GLO, 5, 0, 8, 0 },    { SYS_GAL, 6, 0, 10, 0 },
    { SYS_QZS, 4, 192, 8, 0 }, { SYS_SBS, 6, 120, 9, 24 }, { SYS_BDS, 6, 1, 10, 24 },
};

const ssrsys *sysfields(int sys)
{
    for (const ssrsys &s : kSystems) {
        if (s.sys == sys) return &s;
    }
    return NULL;
}

/* Code-bias and phase-bias signals by signal id. */
const char *const kBiasGps[] = { "1C", "1P", "1W", "1Y", "1M", "2C", "2D", "2S", "2L",
                                 "2X", "2P", "2W", "2Y", "2M", "5D", "5P", "5X" };
const char *const kBiasGlo[] = { "1C", "1P", "2C", "2P" };
const char *const kBiasGal[] = { "1A", "1B", "1C", "1X", "1Z", "5D", "5P", "5X", "7I", "7Q",
                                 "7X", "8L", "8Q", "8X", "6A", "6B", "6C", "6X", "6Z" };
const char *const kBiasQzs[] = { "1C", "1S", "1L", "2S", "2L", "2X", "5D",
                                 "5P", "5X", "6S", "6L", "6X", "1X" };
const char *const kBiasBds[] = { "1I", "1Q", "1X", "7I", "7Q", "7X", "6I", "6Q", "6X" };
const char *const kBiasSbs[] = { "1C", "5D", "5P", "5X" };

/* Observation code of a bias signal id; 0 when not supported. */
int biascode(int sys, int id, int phase)
{
    const char *const *t = NULL;
    int n = 0;
    switch (sys) {
    case SYS_GPS: t = kBiasGps, n = 17; break;
    case SYS_GLO: t = kBiasGlo, n = 4; break;
    case SYS_GAL: t = kBiasGal, n = 19; break;
    case SYS_QZS: t = kBiasQzs, n = 13; break;
    case SYS_BDS: t = kBiasBds, n = 9; break;
    case SYS_SBS:
        if (!phase) t = kBiasSbs, n = 4;
        break;
    default: break;
    }
    if (!t || id < 0 || id >= n) return 0;
    int freq = 0;
    return obscodeparse(t[id], &freq);
}

/* What the header of each kind carries. */
enum headkind { HEAD_ORBIT, HEAD_CLOCK, HEAD_PHASE };

struct ssrhead {
    int nsat;
    int sync;
    int iod;
    double udi;
    int udiindex;
    int datum;
    int pos; /* first bit after the header */
};

/* Reads an SSR header; nsat or -1 for a short message. */
int readhead(rtcmdecoder_t *rtcm, int sys, headkind kind, ssrhead *h)
{
    const uint8 *buf = rtcm->msgbuf;
    int tbits = sys == SYS_GLO ? 17 : 20;
    int nbits = sys == SYS_QZS ? 4 : 6;
    int need = RTCM3_FIRSTFIELD + tbits + 4 + 1 + 4 + 16 + 4 + nbits;
    if (kind == HEAD_ORBIT) need += 1;
    if (kind == HEAD_PHASE) need += 2;
    if (rtcm->len * 8 < need) return -1;

    int i = RTCM3_FIRSTFIELD;
    double t = rdbitsu(buf, i, tbits);
    i += tbits;
    /* BeiDou epochs are seconds of the GPS week as well */
    if (sys == SYS_GLO) {
        aligngloday(rtcm, t);
    } else {
        alignweektime(rtcm, t);
    }
    h->udiindex = (int)rdbitsu(buf, i, 4);
    h->udi = ssrintervals[h->udiindex];
    i += 4;
    h->sync = (int)rdbitsu(buf, i, 1);
    i += 1;
    h->datum = 0;
    if (kind == HEAD_ORBIT) {
        h->datum = (int)rdbitsu(buf, i, 1);
        i += 1;
    }
    h->iod = (int)rdbitsu(buf, i, 4);
    i += 4;
    int provider = (int)rdbitsu(buf, i, 16);
    i += 16;
    int solution = (int)rdbitsu(buf, i, 4);
    i += 4;
    if (kind == HEAD_PHASE) i += 2; /* dispersive-bias and MW consistency flags */
    h->nsat = (int)rdbitsu(buf, i, nbits);
    i += nbits;
    h->pos = i;

    static const char *const names[] = { "decode_ssr1_head", "decode_ssr2_head",
                                         "decode_ssr7_head" };
    dbgprint(4, "%s: time=%s sys=%d nsat=%d sync=%d iod=%d provid=%d solid=%d", names[kind],
             etimetext(rtcm->time, 2), sys, h->nsat, h->sync, h->iod, provider, solution);
    if (rtcm->msgtextflag) {
        rtcm3_msgtext(rtcm, " %s nsat=%2d iod=%2d udi=%2d sync=%d", etimetext(rtcm->time, 2),
                      h->nsat, h->iod, h->udiindex, h->sync);
    }
    return h->nsat;
}

/* Satellite index of the next satellite's PRN field; 0 (reported) when it
 * has none. */
int readsat(rtcmdecoder_t *rtcm, const ssrsys *s, int *pos)
{
    int prn = (int)rdbitsu(rtcm->msgbuf, *pos, s->prnbits) + s->prnoffset;
    *pos += s->prnbits;
    int sat = satindex(s->sys, prn);
    if (!sat) dbgprint(2, "rtcm3 %d satellite number error: prn=%d", rtcm3_msgtype(rtcm), prn);
    return sat;
}

void readorbit(const uint8 *buf, int *pos, const ssrsys *s, int *iode, int *crc, double *deph,
               double *ddeph)
{
    int i = *pos;
    *iode = (int)rdbitsu(buf, i, s->iodebits);
    i += s->iodebits;
    *crc = s->crcbits ? (int)rdbitsu(buf, i, s->crcbits) : 0;
    i += s->crcbits;
    deph[0] = rdbitss(buf, i, 22) * 1e-4;
    i += 22;
    deph[1] = rdbitss(buf, i, 20) * 4e-4;
    i += 20;
    deph[2] = rdbitss(buf, i, 20) * 4e-4;
    i += 20;
    ddeph[0] = rdbitss(buf, i, 21) * 1e-6;
    i += 21;
    ddeph[1] = rdbitss(buf, i, 19) * 4e-6;
    i += 19;
    ddeph[2] = rdbitss(buf, i, 19) * 4e-6;
    i += 19;
    *pos = i;
}

void readclock(const uint8 *buf, int *pos, double *dclk)
{
    int i = *pos;
    dclk[0] = rdbitss(buf, i, 22) * 1e-4;
    i += 22;
    dclk[1] = rdbitss(buf, i, 21) * 1e-6;
    i += 21;
    dclk[2] = rdbitss(buf, i, 27) * 2e-8;
    i += 27;
    *pos = i;
}

/* Stamps correction kind k (0 orbit, 1 clock, 2 high-rate clock, 3 URA,
 * 4 code bias, 5 phase bias) of a satellite. */
void stamp(rtcmdecoder_t *rtcm, ssrcorr_t *c, int k, const ssrhead *h)
{
    c->reftime[k] = rtcm->time;
    c->udi[k] = h->udi;
    c->iod[k] = h->iod;
}

int result(const ssrhead *h)
{
    return h->sync ? 0 : 10;
}

int headerror(rtcmdecoder_t *rtcm)
{
    return rtcm3_lengtherror(rtcm, rtcm3_msgtype(rtcm));
}

/* The frame every per-satellite message shares: the header of its kind,
 * then one satellite after another while its PRN field and the first
 * `fixed` bits of its body fit the frame. body(i, c, h, nbits) reads the
 * satellite's fields from bit i and returns the bit after them; c is the
 * satellite's record, NULL for a PRN without one (its fields are read and
 * dropped). The header's result (0 or 10), 10 for a system without the
 * message, or the length error. */
template <class Body> int eachsat(rtcmdecoder_t *rtcm, int sys, headkind kind, int fixed, Body body)
{
    const ssrsys *s = sysfields(sys);
    ssrhead h;
    if (!s) return 10; /* not reachable through the dispatch */
    if (readhead(rtcm, sys, kind, &h) < 0) return headerror(rtcm);
    int64 nbits = (int64)rtcm->len * 8;
    int i = h.pos;
    for (int j = 0; j < h.nsat && i + s->prnbits + fixed <= nbits; j++) {
        int sat = readsat(rtcm, s, &i);
        i = body(i, sat ? rtcm->ssr + sat - 1 : NULL, h, nbits);
    }
    return result(&h);
}

/* Orbit (1) and combined orbit and clock (4). */
int decode_orbitclock(rtcmdecoder_t *rtcm, int sys, int withclock)
{
    const ssrsys *s = sysfields(sys);
    if (!s) return 10; /* not reachable through the dispatch */
    int fixed = s->iodebits + s->crcbits + 121 + (withclock ? 70 : 0);
    return eachsat(rtcm, sys, HEAD_ORBIT, fixed, [&](int i, ssrcorr_t *c, const ssrhead &h, int64) {
        int iode = 0, crc = 0;
        double deph[3], ddeph[3], dclk[3] = { 0, 0, 0 };
        readorbit(rtcm->msgbuf, &i, s, &iode, &crc, deph, ddeph);
        if (withclock) readclock(rtcm->msgbuf, &i, dclk);
        if (!c) return i;
        stamp(rtcm, c, 0, &h);
        c->iode = iode;
        c->iodecrc = crc;
        c->datum = h.datum;
        for (int k = 0; k < 3; k++) {
            c->orbitcorr[k] = deph[k];
            c->orbitrate[k] = ddeph[k];
        }
        if (withclock) {
            stamp(rtcm, c, 1, &h);
            for (int k = 0; k < 3; k++) c->clockcorr[k] = dclk[k];
        }
        c->updated = 1;
        return i;
    });
}

} /* namespace */

int decode_ssr1(rtcmdecoder_t *rtcm, int sys)
{
    return decode_orbitclock(rtcm, sys, 0);
}

int decode_ssr4(rtcmdecoder_t *rtcm, int sys)
{
    return decode_orbitclock(rtcm, sys, 1);
}

int decode_ssr2(rtcmdecoder_t *rtcm, int sys)
{
    return eachsat(rtcm, sys, HEAD_CLOCK, 70, [&](int i, ssrcorr_t *c, const ssrhead &h, int64) {
        double dclk[3];
        readclock(rtcm->msgbuf, &i, dclk);
        if (!c) return i;
        stamp(rtcm, c, 1, &h);
        for (int k = 0; k < 3; k++) c->clockcorr[k] = dclk[k];
        c->updated = 1;
        return i;
    });
}

int decode_ssr3(rtcmdecoder_t *rtcm, int sys)
{
    const uint8 *buf = rtcm->msgbuf;
    int type = rtcm3_msgtype(rtcm);
    return eachsat(rtcm, sys, HEAD_CLOCK, 5,
                   [&](int i, ssrcorr_t *c, const ssrhead &h, int64 nbits) {
                       int nbias = (int)rdbitsu(buf, i, 5);
                       i += 5;
                       float bias[NAV_NCODES] = { 0 };
                       for (int k = 0; k < nbias && i + 19 <= nbits; k++) {
                           int mode = (int)rdbitsu(buf, i, 5);
                           double value = rdbitss(buf, i + 5, 14) * 0.01;
                           i += 19;
                           int code = biascode(sys, mode, 0);
                           if (!code || code > NAV_NCODES) {
                               dbgprint(2, "rtcm3 %d not supported mode: mode=%d", type, mode);
                               continue;
                           }
                           bias[code - 1] = (float)value;
                       }
                       if (!c) return i;
                       stamp(rtcm, c, 4, &h);
                       memcpy(c->codebias, bias, sizeof(c->codebias));
                       c->updated = 1;
                       return i;
                   });
}

int decode_ssr5(rtcmdecoder_t *rtcm, int sys)
{
    return eachsat(rtcm, sys, HEAD_CLOCK, 6, [&](int i, ssrcorr_t *c, const ssrhead &h, int64) {
        int ura = (int)rdbitsu(rtcm->msgbuf, i, 6);
        if (!c) return i + 6;
        stamp(rtcm, c, 3, &h);
        c->uraindex = ura;
        c->updated = 1;
        return i + 6;
    });
}

int decode_ssr6(rtcmdecoder_t *rtcm, int sys)
{
    return eachsat(rtcm, sys, HEAD_CLOCK, 22, [&](int i, ssrcorr_t *c, const ssrhead &h, int64) {
        double hrclk = rdbitss(rtcm->msgbuf, i, 22) * 1e-4;
        if (!c) return i + 22;
        stamp(rtcm, c, 2, &h);
        c->hrclock = hrclk;
        c->updated = 1;
        return i + 22;
    });
}

int decode_ssr7(rtcmdecoder_t *rtcm, int sys)
{
    if (!sysfields(sys) || sys == SYS_SBS) return 10; /* no SBAS phase biases */
    const uint8 *buf = rtcm->msgbuf;
    int type = rtcm3_msgtype(rtcm);
    int ret =
        eachsat(rtcm, sys, HEAD_PHASE, 22, [&](int i, ssrcorr_t *c, const ssrhead &h, int64 nbits) {
            int nbias = (int)rdbitsu(buf, i, 5);
            double yaw = rdbitsu(buf, i + 5, 9) / 256.0 * 180.0;       /* semicircles to deg */
            double yawrate = rdbitss(buf, i + 14, 8) / 8192.0 * 180.0; /* deg/s */
            i += 22;
            double bias[NAV_NCODES] = { 0 };
            float stdv[NAV_NCODES] = { 0 };
            for (int k = 0; k < nbias && i + 49 <= nbits; k++) {
                int mode = (int)rdbitsu(buf, i, 5);
                /* integer, wide-lane integer and discontinuity indicators: 7 bits */
                double value = rdbitss(buf, i + 12, 20) * 1e-4;
                double sd = rdbitsu(buf, i + 32, 17) * 1e-4;
                i += 49;
                int code = biascode(sys, mode, 1);
                if (!code || code > NAV_NCODES) {
                    dbgprint(2, "rtcm3 %d not supported mode: mode=%d", type, mode);
                    continue;
                }
                bias[code - 1] = value;
                stdv[code - 1] = (float)sd;
            }
            if (!c) return i;
            stamp(rtcm, c, 5, &h);
            c->yawangle = yaw;
            c->yawrate = yawrate;
            memcpy(c->phasebias, bias, sizeof(c->phasebias));
            memcpy(c->phasebiasstd, stdv, sizeof(c->phasebiasstd));
            return i;
        });
    return ret < 0 ? ret : 20; /* the phase-bias messages answer 20 whatever their sync bit */
}
