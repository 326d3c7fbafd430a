/*
 * RTCM 3 broadcast ephemeris encoders (RTCM 10403.3, 3.5.13 and the
 * ephemeris data fields DF071..DF137, DF252..DF317, DF488..DF515): 1019
 * GPS, 1020 GLONASS, 1042 BeiDou, 1044 QZSS, 1045 Galileo F/NAV, 1046
 * Galileo I/NAV, and the non-standard 63 (the draft number of 1042), 1047
 * (BeiDou in the 1019 layout) and the maker's NavIC message 1048. The
 * satellite is the state's ephemeris satellite (lastephsat); its record is
 * the one the decoders keep by satellite index (GLONASS: by slot number).
 */
#include "vazovo/rtcm3enc_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>

namespace
{

/* the semicircle of the ICDs (IS-GPS-200 20.3.3.4.3) */
const double kSemiCircle = 3.1415926535898;

/* 2^-n, the scale factors of the ephemeris fields */
double p2(int n)
{
    return ldexp(1.0, -n);
}

const double kMoscowOffset = 10800.0; /* Moscow time = UTC + 3 h */
const double kDay = 86400.0;

/* round(value / scale) as a field value (low 32 bits kept by the writer) */
int32 sfield(double value, double scale)
{
    return (int32)fieldint(roundhalf(value / scale));
}

uint32 ufield(double value, double scale)
{
    return (uint32)fieldint(roundhalf(value / scale));
}

/* Radians (per second) to semicircles (per second), scaled. */
int32 semicirc(double rad, double scale)
{
    return sfield(rad / kSemiCircle, scale);
}

/* Sign-magnitude field of n bits: the sign, then |value| in n - 1 bits. */
void wrbitsm(writer *w, int n, double value)
{
    int64 v = fieldint(roundhalf(value));
    w->u(1, v < 0 ? 1u : 0u);
    w->u(n - 1, (uint32)(v < 0 ? -v : v));
}

/* The Keplerian record of the ephemeris satellite when its system is sys;
 * NULL when the satellite is of another system or its slot holds another
 * satellite (or none). */
const keplereph_t *keplerrecord(const rtcmdecoder_t *rtcm, int sys, int *prn)
{
    int sat = rtcm->lastephsat;
    if (sat < 1 || sat > MAXSAT || !rtcm->nav.eph || sat > rtcm->nav.n) return NULL;
    if (satindexsys(sat, prn) != sys) return NULL;
    const keplereph_t *e = rtcm->nav.eph + sat - 1;
    return e->sat == sat ? e : NULL;
}

/* Seconds of week of toc: GPS time, or BeiDou time for the BeiDou layouts. */
double tocseconds(const keplereph_t *e, int bds)
{
    int week = 0;
    return bds ? etimetobdsweek(etimegps2bds(e->toc), &week) : etimetogpsweek(e->toc, &week);
}

/* The orbit fields shared by the GPS-like layouts, Crs .. OMEGA-dot:
 * harmbits/harm the widths and unit of Cuc, Cus, Cic, Cis; radbits/radunit
 * those of Crs and Crc; toebits/toeunit those of toe. */
void orbitfields(writer *w, const keplereph_t *e, int harmbits, double harm, int radbits,
                 double radunit, int toebits, double toeunit)
{
    w->s(radbits, sfield(e->crs, radunit));
    w->s(16, semicirc(e->deln, p2(43)));
    w->s(32, semicirc(e->M0, p2(31)));
    w->s(harmbits, sfield(e->cuc, harm));
    w->u(32, ufield(e->e, p2(33)));
    w->s(harmbits, sfield(e->cus, harm));
    w->u(32, ufield(sqrt(e->A), p2(19)));
    w->u(toebits, ufield(e->toes, toeunit));
    w->s(harmbits, sfield(e->cic, harm));
    w->s(32, semicirc(e->OMG0, p2(31)));
    w->s(harmbits, sfield(e->cis, harm));
    w->s(32, semicirc(e->i0, p2(31)));
    w->s(radbits, sfield(e->crc, radunit));
    w->s(32, semicirc(e->omg, p2(31)));
    w->s(24, semicirc(e->OMGd, p2(43)));
}

/* 1019 (GPS) and 1047 (BeiDou in the same layout, BeiDou week and time). */
int encode_gpslayout(rtcmdecoder_t *rtcm, int type)
{
    int bds = type == 1047;
    int prn = 0;
    const keplereph_t *e = keplerrecord(rtcm, bds ? SYS_BDS : SYS_GPS, &prn);
    if (!e) return 0;
    writer w(rtcm->msgbuf, RTCM3_BODYSTART);
    w.u(12, (uint32)type);
    w.u(6, (uint32)prn);
    w.u(10, (uint32)(e->week % 1024));
    w.u(4, (uint32)e->sva);
    w.u(2, (uint32)e->code);
    w.s(14, semicirc(e->idot, p2(43)));
    w.u(8, (uint32)e->iode);
    w.u(16, ufield(tocseconds(e, bds), 16.0));
    w.s(8, sfield(e->f2, p2(55)));
    w.s(16, sfield(e->f1, p2(43)));
    w.s(22, sfield(e->f0, p2(31)));
    w.u(10, (uint32)e->iodc);
    orbitfields(&w, e, 16, p2(29), 16, p2(5), 16, 16.0);
    w.s(8, sfield(e->tgd[0], p2(31)));
    w.u(6, (uint32)e->svh);
    w.u(1, (uint32)e->flag);
    w.u(1, e->fit > 0.0 ? 0u : 1u); /* DF137: 0 = 4 hours */
    return finishbody(rtcm, w);
}

/* 1042 and 63: BeiDou D1/D2 ephemeris. */
int encode_bdslayout(rtcmdecoder_t *rtcm, int type)
{
    int prn = 0;
    const keplereph_t *e = keplerrecord(rtcm, SYS_BDS, &prn);
    if (!e) return 0;
    writer w(rtcm->msgbuf, RTCM3_BODYSTART);
    w.u(12, (uint32)type);
    w.u(6, (uint32)prn);
    w.u(13, (uint32)(e->week % 8192));
    w.u(4, (uint32)e->sva);
    w.s(14, semicirc(e->idot, p2(43)));
    w.u(5, (uint32)e->iode); /* AODE */
    w.u(17, ufield(tocseconds(e, 1), 8.0));
    w.s(11, sfield(e->f2, p2(66)));
    w.s(22, sfield(e->f1, p2(50)));
    w.s(24, sfield(e->f0, p2(33)));
    w.u(5, (uint32)e->iodc); /* AODC */
    orbitfields(&w, e, 18, p2(31), 18, p2(6), 17, 8.0);
    w.s(10, sfield(e->tgd[0], 1e-10));
    w.s(10, sfield(e->tgd[1], 1e-10));
    w.u(1, (uint32)(e->svh & 1));
    return finishbody(rtcm, w);
}

/* 1044: QZSS ephemeris. */
int encode_qzss(rtcmdecoder_t *rtcm)
{
    int prn = 0;
    const keplereph_t *e = keplerrecord(rtcm, SYS_QZS, &prn);
    if (!e) return 0;
    writer w(rtcm->msgbuf, RTCM3_BODYSTART);
    w.u(12, 1044);
    w.u(4, (uint32)(prn - 192));
    w.u(16, ufield(tocseconds(e, 0), 16.0));
    w.s(8, sfield(e->f2, p2(55)));
    w.s(16, sfield(e->f1, p2(43)));
    w.s(22, sfield(e->f0, p2(31)));
    w.u(8, (uint32)e->iode);
    orbitfields(&w, e, 16, p2(29), 16, p2(5), 16, 16.0);
    w.s(14, semicirc(e->idot, p2(43)));
    w.u(2, (uint32)e->code);
    w.u(10, (uint32)(e->week % 1024));
    w.u(4, (uint32)e->sva);
    w.u(6, (uint32)e->svh);
    w.s(8, sfield(e->tgd[0], p2(31)));
    w.u(10, (uint32)e->iodc);
    w.u(1, e->fit == 2.0 ? 0u : 1u); /* DF457: 0 = 2 hours */
    return finishbody(rtcm, w);
}

/* 1045 (F/NAV) and 1046 (I/NAV): Galileo ephemeris. */
int encode_gallayout(rtcmdecoder_t *rtcm, int type)
{
    int inav = type == 1046;
    int prn = 0;
    const keplereph_t *e = keplerrecord(rtcm, SYS_GAL, &prn);
    if (!e) return 0;
    writer w(rtcm->msgbuf, RTCM3_BODYSTART);
    w.u(12, (uint32)type);
    w.u(6, (uint32)prn);
    w.u(12, (uint32)((((int64)e->week - 1024) % 4096 + 4096) % 4096)); /* Galileo week */
    w.u(10, (uint32)e->iode);                                          /* IODnav */
    w.u(8, (uint32)e->sva);                                            /* SISA */
    w.s(14, semicirc(e->idot, p2(43)));
    w.u(14, ufield(tocseconds(e, 0), 60.0));
    w.s(6, sfield(e->f2, p2(59)));
    w.s(21, sfield(e->f1, p2(46)));
    w.s(31, sfield(e->f0, p2(34)));
    orbitfields(&w, e, 16, p2(29), 16, p2(5), 14, 60.0);
    w.s(10, sfield(e->tgd[0], p2(32))); /* BGD E5a/E1 */
    int svh = e->svh;
    if (inav) {
        w.s(10, sfield(e->tgd[1], p2(32))); /* BGD E5b/E1 */
        w.u(2, (uint32)((svh >> 7) & 3));   /* E5b signal health */
        w.u(1, (uint32)((svh >> 6) & 1));   /* E5b data validity */
        w.u(2, (uint32)((svh >> 1) & 3));   /* E1-B signal health */
        w.u(1, (uint32)(svh & 1));          /* E1-B data validity */
        w.u(2, 0);
    } else {
        w.u(2, (uint32)((svh >> 4) & 3)); /* E5a signal health */
        w.u(1, (uint32)((svh >> 3) & 1)); /* E5a data validity */
        w.u(7, 0);
    }
    return finishbody(rtcm, w);
}

/* 1048: the maker's NavIC ephemeris message. */
int encode_navic(rtcmdecoder_t *rtcm)
{
    int prn = 0;
    const keplereph_t *e = keplerrecord(rtcm, SYS_IRN, &prn);
    if (!e) return 0;
    writer w(rtcm->msgbuf, RTCM3_BODYSTART);
    w.u(12, 1048);
    w.u(6, (uint32)prn);
    w.u(12, (uint32)((((int64)e->week - 1024) % 4096 + 4096) % 4096));
    w.u(8, (uint32)e->iode);
    w.u(4, (uint32)e->sva);
    w.s(14, semicirc(e->idot, p2(43)));
    w.u(16, ufield(tocseconds(e, 0), 16.0));
    w.s(8, sfield(e->f2, p2(55)));
    w.s(16, sfield(e->f1, p2(43)));
    w.s(22, sfield(e->f0, p2(31)));
    w.s(15, sfield(e->crs, 0.0625));
    w.s(22, semicirc(e->deln, p2(41)));
    w.s(32, semicirc(e->M0, p2(31)));
    w.s(15, sfield(e->cuc, p2(28)));
    w.u(32, ufield(e->e, p2(33)));
    w.s(15, sfield(e->cus, p2(28)));
    w.u(32, ufield(sqrt(e->A), p2(19)));
    w.u(16, ufield(e->toes, 16.0));
    w.s(15, sfield(e->cic, p2(28)));
    w.s(32, semicirc(e->OMG0, p2(31)));
    w.s(15, sfield(e->cis, p2(28)));
    w.s(32, semicirc(e->i0, p2(31)));
    w.s(15, sfield(e->crc, 0.0625));
    w.s(32, semicirc(e->omg, p2(31)));
    w.s(22, semicirc(e->OMGd, p2(43)));
    w.s(8, sfield(e->tgd[0], p2(31)));
    w.u(1, (uint32)((e->svh >> 1) & 1));
    w.u(1, (uint32)(e->svh & 1));
    return finishbody(rtcm, w);
}

/* Moscow time (UTC + 3 h) of a GPS time, as calendar fields. */
epochtime_t moscowtime(epochtime_t gps, double ep[6])
{
    epochtime_t t = etimeadd(etimegps2utc(gps), kMoscowOffset);
    etimetocal(t, ep);
    return t;
}

/* 1020: GLONASS ephemeris. */
int encode_glonass(rtcmdecoder_t *rtcm)
{
    int sat = rtcm->lastephsat, prn = 0;
    if (sat < 1 || sat > MAXSAT || satindexsys(sat, &prn) != SYS_GLO) return 0;
    if (!rtcm->nav.geph || prn < 1 || prn > rtcm->nav.ng) return 0;
    const gloeph_t *g = rtcm->nav.geph + prn - 1;
    if (g->sat != sat) return 0;

    double tk[6], tb[6];
    epochtime_t tmsk = moscowtime(g->tof, tk);
    moscowtime(g->toe, tb);
    writer w(rtcm->msgbuf, RTCM3_BODYSTART);
    w.u(12, 1020);
    w.u(6, (uint32)prn);
    w.u(5, (uint32)(g->frq + 7));
    w.u(4, 0); /* almanac health, its availability, P1 */
    w.u(5, (uint32)tk[3]);
    w.u(6, (uint32)tk[4]);
    w.u(1, (uint32)fieldint(roundhalf(tk[5] / 30.0))); /* low bit kept */
    w.u(1, (uint32)(g->svh & 1));                      /* Bn */
    w.u(1, 0);                                         /* P2 */
    w.u(7, (uint32)fieldint(roundhalf((tb[3] * 3600.0 + tb[4] * 60.0 + tb[5]) / 900.0)));
    for (int k = 0; k < 3; k++) {
        wrbitsm(&w, 24, g->vel[k] / p2(20) / 1e3);
        wrbitsm(&w, 27, g->pos[k] / p2(11) / 1e3);
        wrbitsm(&w, 5, g->acc[k] / p2(30) / 1e3);
    }
    w.u(1, 0); /* P3 */
    wrbitsm(&w, 11, g->gamn / p2(40));
    w.u(3, 0); /* P, ln */
    wrbitsm(&w, 22, g->taun / p2(30));
    wrbitsm(&w, 5, g->dtaun / p2(30));
    w.u(5, (uint32)g->age); /* En */
    w.u(1, 0);              /* P4 */
    w.u(4, 0);              /* FT */

    /* NT: day within the four-year interval that starts with a leap year */
    double j[6] = { 4.0 * floor(tk[0] / 4.0), 1.0, 1.0, 0.0, 0.0, 0.0 };
    w.u(11, (uint32)fieldint(floor(etimediff(tmsk, caltoetime(j)) / kDay + 1.0)));
    w.u(2, 0);  /* M */
    w.u(1, 0);  /* additional data */
    w.u(11, 0); /* NA */
    w.u(32, 0); /* tau c */
    w.u(5, 0);  /* N4 */
    w.u(22, 0); /* tau GPS */
    w.u(1, 0);  /* ln */
    w.u(7, 0);
    return finishbody(rtcm, w);
}

} /* namespace */

int encode_type1019(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1019: sync=%d", sync);
    return encode_gpslayout(rtcm, 1019);
}

int encode_type1047(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1047: sync=%d", sync);
    return encode_gpslayout(rtcm, 1047);
}

int encode_type1020(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1020: sync=%d", sync);
    return encode_glonass(rtcm);
}

int encode_type1042(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1042: sync=%d", sync);
    return encode_bdslayout(rtcm, 1042);
}

int encode_type63(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type63: sync=%d", sync);
    return encode_bdslayout(rtcm, 63);
}

int encode_type1044(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1044: sync=%d", sync);
    return encode_qzss(rtcm);
}

int encode_type1045(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1045: sync=%d", sync);
    return encode_gallayout(rtcm, 1045);
}

int encode_type1046(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1046: sync=%d", sync);
    return encode_gallayout(rtcm, 1046);
}

int encode_type1048(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1048: sync=%d", sync);
    return encode_navic(rtcm);
}
