/*
 * RTCM 3 state-space representation encoder (RTCM 10403.3, 3.5.12): orbit,
 * clock, code bias, combined orbit and clock, URA and high-rate clock
 * messages of GPS, GLONASS, Galileo, QZSS, SBAS and BeiDou, and the phase-bias
 * messages 2065-2068 and 2070, written from the SSR records of the state
 * record. The satellites are those of the system whose record is marked
 * updated; the header's IOD, update interval and datum are those of the last
 * of them.
 */
#include "vazovo/rtcm3enc_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>

namespace
{

/* Correction kinds of the six-entry arrays of ssrcorr_t. */
enum { KIND_ORBIT, KIND_CLOCK, KIND_HRCLOCK, KIND_URA, KIND_CBIAS, KIND_PBIAS };

/* Values of the 4-bit update-interval field (s). */
const double ssrintervals[16] = { 1,   2,   5,   10,  15,   30,   60,   120,
                                  240, 300, 600, 900, 1800, 3600, 7200, 10800 };

/* Per system: message numbers of the six kinds and of the phase biases (0:
 * none), satellite id bits and PRN offset, IODE bits and IOD CRC bits.
 * BeiDou ids count from 0 for PRN 1, with a 10-bit IODE and a 24-bit IOD
 * CRC, the layout the decoder reads. */
struct ssrsys {
    int sys;
    int first; /* number of the orbit message; the other five follow */
    int phase; /* phase-bias number, 0 none */
    int idbits, idoffset, iodebits, crcbits;
};

const ssrsys kSystems[] = {
    { SYS_GPS, 1057, 2065, 6, 0, 8, 0 },  { SYS_GLO, 1063, 2066, 5, 0, 8, 0 },
    { SYS_GAL, 1240, 2067, 6, 0, 10, 0 }, { SYS_QZS, 1246, 2068, 4, 192, 8, 0 },
    { SYS_SBS, 1252, 0, 6, 120, 9, 24 },  { SYS_BDS, 1258, 2070, 6, 1, 10, 24 },
};

const ssrsys *sysfields(int sys)
{
    for (const ssrsys &s : kSystems) {
        if (s.sys == sys) return &s;
    }
    return NULL;
}

/* Bias signal tables (indicator = position), RTCM 10403.3 and the phase-bias
 * proposals of this system's decoder. */
const char *const kBiasGps[] = { "1C", "1P", "1W", "1Y", "1M", "2C", "2D", "2S", "2L",
                                 "2X", "2P", "2W", "2Y", "2M", "5D", "5P", "5X", NULL };
const char *const kBiasGlo[] = { "1C", "1P", "2C", "2P", NULL };
const char *const kBiasGal[] = { "1A", "1B", "1C", "1X", "1Z", "5D", "5P", "5X", "7I", "7Q",
                                 "7X", "8L", "8Q", "8X", "6A", "6B", "6C", "6X", "6Z", NULL };
const char *const kBiasQzs[] = { "1C", "1S", "1L", "2S", "2L", "2X", "5D",
                                 "5P", "5X", "6S", "6L", "6X", "1X", NULL };
const char *const kBiasBds[] = { "1I", "1Q", "1X", "7I", "7Q", "7X", "6I", "6Q", "6X", NULL };
const char *const kBiasSbs[] = { "1C", "5D", "5P", "5X", NULL };

const char *const *biastable(int sys)
{
    switch (sys) {
    case SYS_GPS: return kBiasGps;
    case SYS_GLO: return kBiasGlo;
    case SYS_GAL: return kBiasGal;
    case SYS_QZS: return kBiasQzs;
    case SYS_BDS: return kBiasBds;
    case SYS_SBS: return kBiasSbs;
    default: return NULL;
    }
}

/* Index into the 55-entry bias arrays of a table entry, -1 when the code
 * has no entry there. */
int biasindex(const char *text)
{
    int freq = 0, code = obscodeparse(text, &freq);
    return code >= 1 && code <= NAV_NCODES ? code - 1 : -1;
}

/* The 4-bit update-interval indicator of an interval (s). */
int udiindex(double udi)
{
    for (int i = 0; i < 15; i++) {
        if (ssrintervals[i] >= udi) return i;
    }
    return 15;
}

/* Header values of a message: the satellites and what the last of them
 * gives the header. */
struct selection {
    int nsat;
    int sats[MAXSAT];
    int iod;
    double udi;
    int datum;
};

void selectsats(const rtcmdecoder_t *rtcm, int sys, int kind, selection *sel)
{
    sel->nsat = sel->iod = sel->datum = 0;
    sel->udi = 0.0;
    for (int sat = 1; sat <= MAXSAT; sat++) {
        const ssrcorr_t *c = rtcm->ssr + sat - 1;
        if (satindexsys(sat, NULL) != sys || !c->updated) continue;
        sel->sats[sel->nsat++] = sat;
        sel->iod = c->iod[kind];
        sel->udi = c->udi[kind];
        sel->datum = c->datum;
    }
}

/* Epoch time field: GLONASS seconds of the Moscow day (17 bits), every
 * other system (BeiDou too) seconds of the GPS week (20 bits). A time that
 * rounds to the week's end is the next week's 0. */
void epochtime(writer *w, const rtcmdecoder_t *rtcm, int sys)
{
    int week = 0;
    if (sys == SYS_GLO) {
        double tow = etimetogpsweek(etimeadd(etimegps2utc(rtcm->time), 10800.0), &week);
        w->u(17, (uint32)fieldint(roundhalf(fmod(tow, 86400.0))));
        return;
    }
    double s = roundhalf(etimetogpsweek(rtcm->time, &week));
    w->u(20, (uint32)(s >= 0.0 && s < 604800.0 ? s : 0.0));
}

/* SSR header from bit 24 (kind 1-7 as encode_ssr1..7); the bit after it, or
 * 0 for a system without that message. */
int encode_ssr_head(int kind, rtcmdecoder_t *rtcm, int sys, int nsat, int sync, int iod,
                    double udint, int refd, int provid, int solid, writer *w)
{
    const ssrsys *s = sysfields(sys);
    if (!s) return 0;
    int type = kind == 7 ? s->phase : s->first + kind - 1;
    if (!type) return 0;
    dbgprint(4, "encode_ssr_head: type=%d sys=%d nsat=%d sync=%d iod=%d udint=%.0f", type, sys,
             nsat, sync, iod, udint);
    w->u(12, (uint32)type);
    epochtime(w, rtcm, sys);
    w->u(4, (uint32)udiindex(udint));
    w->u(1, (uint32)sync);
    if (kind == 1 || kind == 4) w->u(1, (uint32)refd);
    w->u(4, (uint32)iod);
    w->u(16, (uint32)provid);
    w->u(4, (uint32)solid);
    if (kind == 7) {
        w->u(1, 0); /* dispersive-bias consistency */
        w->u(1, 0); /* Melbourne-Wuebbena consistency */
    }
    w->u(sys == SYS_QZS ? 4 : 6, (uint32)nsat);
    return w->pos;
}

/* round(x / unit) in a signed field, clamped to +-(2^(len-1) - 1): a value
 * beyond the field keeps its sign and never becomes the most negative
 * value; NaN gives 0. */
void sclamp(writer *w, int len, double x, double unit)
{
    double lim = ldexp(1.0, len - 1) - 1.0, v = roundhalf(x / unit);
    w->s(len, (int32)fieldint(v > lim ? lim : v < -lim ? -lim : v));
}

/* round(x / unit) in an unsigned field, clamped to 0 .. 2^len - 1. */
void uclamp(writer *w, int len, double x, double unit)
{
    double lim = ldexp(1.0, len) - 1.0, v = roundhalf(x / unit);
    w->u(len, (uint32)fieldint(v > lim ? lim : v < 0.0 ? 0.0 : v));
}

/* Satellite id of the system's message. */
void satid(writer *w, const ssrsys *s, int sat)
{
    int prn = 0;
    satindexsys(sat, &prn);
    w->u(s->idbits, (uint32)(prn - s->idoffset));
}

void orbitfields(writer *w, const ssrsys *s, const ssrcorr_t *c)
{
    w->u(s->iodebits, (uint32)c->iode);
    if (s->crcbits) w->u(s->crcbits, (uint32)c->iodecrc);
    sclamp(w, 22, c->orbitcorr[0], 0.0001); /* radial */
    sclamp(w, 20, c->orbitcorr[1], 0.0004); /* along-track */
    sclamp(w, 20, c->orbitcorr[2], 0.0004); /* cross-track */
    sclamp(w, 21, c->orbitrate[0], 0.000001);
    sclamp(w, 19, c->orbitrate[1], 0.000004);
    sclamp(w, 19, c->orbitrate[2], 0.000004);
}

void clockfields(writer *w, const ssrcorr_t *c)
{
    sclamp(w, 22, c->clockcorr[0], 0.0001);
    sclamp(w, 21, c->clockcorr[1], 0.000001);
    sclamp(w, 27, c->clockcorr[2], 0.00000002);
}

/* Entries of a bias table with a non-zero bias; phase selects the phase
 * biases. */
int countbiases(const char *const *t, const ssrcorr_t *c, int phase)
{
    int n = 0;
    for (int j = 0; t[j]; j++) {
        int k = biasindex(t[j]);
        if (k >= 0 && (phase ? c->phasebias[k] != 0.0 : c->codebias[k] != 0.0f)) n++;
    }
    return n;
}

/* One message of kind 1-7 (encode_ssr1 .. encode_ssr7). */
int encode_ssr(rtcmdecoder_t *rtcm, int kind, int sys, int sync)
{
    dbgprint(3, "encode_ssr%d: sys=%d sync=%d", kind, sys, sync);
    static const int headkind[8] = { 0,          KIND_ORBIT, KIND_CLOCK,   KIND_CBIAS,
                                     KIND_ORBIT, KIND_URA,   KIND_HRCLOCK, KIND_PBIAS };
    const ssrsys *s = sysfields(sys);
    if (!s || kind < 1 || kind > 7 || (kind == 7 && !s->phase)) return 0;
    selection sel;
    selectsats(rtcm, sys, headkind[kind], &sel);
    writer w(rtcm->msgbuf, RTCM3_BODYSTART);
    if (!encode_ssr_head(kind, rtcm, sys, sel.nsat, sync, sel.iod, sel.udi, sel.datum, 0, 0, &w))
        return 0;
    const char *const *table = biastable(sys);
    for (int j = 0; j < sel.nsat && !w.over; j++) {
        const ssrcorr_t *c = rtcm->ssr + sel.sats[j] - 1;
        satid(&w, s, sel.sats[j]);
        switch (kind) {
        case 1: orbitfields(&w, s, c); break;
        case 2: clockfields(&w, c); break;
        case 4:
            orbitfields(&w, s, c);
            clockfields(&w, c);
            break;
        case 5: w.u(6, (uint32)(c->uraindex < 0 ? 0 : c->uraindex > 63 ? 63 : c->uraindex)); break;
        case 6: sclamp(&w, 22, c->hrclock, 0.0001); break;
        case 3:
            w.u(5, (uint32)countbiases(table, c, 0));
            for (int i = 0; table[i]; i++) {
                int k = biasindex(table[i]);
                if (k < 0 || c->codebias[k] == 0.0f) continue;
                w.u(5, (uint32)i);
                sclamp(&w, 14, c->codebias[k], 0.01);
            }
            break;
        case 7: {
            w.u(5, (uint32)countbiases(table, c, 1));
            /* the yaw angle is periodic: 9 bits of 1/256 semicircle */
            double yaw = roundhalf(c->yawangle / 180.0 * 256.0);
            yaw = fmod(yaw, 512.0);
            if (yaw != yaw) yaw = 0.0; /* NaN, infinite */
            w.u(9, (uint32)(yaw < 0.0 ? yaw + 512.0 : yaw));
            sclamp(&w, 8, c->yawrate, 180.0 / 8192.0);
            for (int i = 0; table[i]; i++) {
                int k = biasindex(table[i]);
                if (k < 0 || c->phasebias[k] == 0.0) continue;
                w.u(5, (uint32)i);
                w.u(1, 0); /* integer indicator */
                w.u(2, 0); /* wide-lane integer indicator */
                w.u(4, 0); /* discontinuity counter */
                sclamp(&w, 20, c->phasebias[k], 0.0001);
                uclamp(&w, 17, c->phasebiasstd[k], 0.0001);
            }
            break;
        }
        default: break;
        }
    }
    return finishbody(rtcm, w);
}

} /* namespace */

int encode_ssr1(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_ssr(rtcm, 1, sys, sync);
}
int encode_ssr2(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_ssr(rtcm, 2, sys, sync);
}
int encode_ssr3(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_ssr(rtcm, 3, sys, sync);
}
int encode_ssr4(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_ssr(rtcm, 4, sys, sync);
}
int encode_ssr5(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_ssr(rtcm, 5, sys, sync);
}
int encode_ssr6(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_ssr(rtcm, 6, sys, sync);
}
int encode_ssr7(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_ssr(rtcm, 7, sys, sync);
}

int encode_ssrtype(rtcmdecoder_t *rtcm, int type, int sync)
{
    static int (*const kEncoders[6])(rtcmdecoder_t *, int, int) = { encode_ssr1, encode_ssr2,
                                                                    encode_ssr3, encode_ssr4,
                                                                    encode_ssr5, encode_ssr6 };
    for (const ssrsys &s : kSystems) {
        if (type >= s.first && type < s.first + 6)
            return kEncoders[type - s.first](rtcm, s.sys, sync);
        if (s.phase && type == s.phase) return encode_ssr7(rtcm, s.sys, sync);
    }
    return -1;
}
