/*
 * RTCM 3 broadcast ephemeris messages (RTCM 10403.3, 3.5.13): 1019 GPS,
 * 1020 GLONASS, 1042 BeiDou, 1044 QZSS, 1045 Galileo F/NAV, 1046 Galileo
 * I/NAV, 63 BeiDou (the draft number of 1042), 1047 BeiDou in the GPS layout
 * and the maker's NavIC message 1048. One Keplerian record per satellite
 * index and one GLONASS record per slot are kept in the decoder's nav; an
 * unchanged ephemeris is not stored again unless "-EPHALL" is set.
 */
#include "vazovo/rtcm3_internal.h"

#include <cmath>
#include <cstring>

namespace
{

const double kP2_5 = 1.0 / 32.0;
const double kP2_6 = 1.0 / 64.0;
const double kP2_11 = 1.0 / 2048.0;
const double kP2_19 = 1.0 / 524288.0;
const double kP2_20 = 1.0 / 1048576.0;
const double kP2_29 = 1.0 / 536870912.0;
const double kP2_30 = 1.0 / 1073741824.0;
const double kP2_31 = 1.0 / 2147483648.0;
const double kP2_32 = 1.0 / 4294967296.0;
const double kP2_33 = kP2_32 / 2.0;
const double kP2_34 = kP2_32 / 4.0;
const double kP2_40 = kP2_20 * kP2_20;
const double kP2_43 = kP2_40 / 8.0;
const double kP2_46 = kP2_43 / 8.0;
const double kP2_50 = kP2_46 / 16.0;
const double kP2_55 = kP2_50 / 32.0;
const double kP2_59 = kP2_55 / 16.0;
const double kP2_66 = kP2_59 / 128.0;
const double kSc2Rad = VZ_PI; /* semicircles to radians */

const double kMoscowOffset = 10800.0;
const double kDaySec = 86400.0;
const double kHalfDay = 43200.0;

/* Field reader over the frame at the front of msgbuf. */
struct fields {
    const uint8 *buf;
    int pos;
    uint32 u(int n)
    {
        uint32 v = rdbitsu(buf, pos, n);
        pos += n;
        return v;
    }
    int32 s(int n)
    {
        int32 v = rdbitss(buf, pos, n);
        pos += n;
        return v;
    }
    /* Sign-magnitude field (GLONASS): a sign bit, then the magnitude. */
    double glosignmag(int n)
    {
        int neg = (int)u(1);
        double mag = u(n - 1);
        return neg ? -mag : mag;
    }
};

int optionall(const rtcmdecoder_t *rtcm)
{
    return strstr(rtcm->options, "-EPHALL") != NULL;
}

int lengthok(rtcmdecoder_t *rtcm, int bits, const char *name)
{
    if (rtcm->len * 8 >= bits) return 1;
    dbgprint(2, "rtcm3 %s length error: len=%d", name, rtcm->len);
    return 0;
}

/* The Keplerian orbit fields common to the GPS-like layouts, in the order
 * M0 ... Crc of 1019: Crs, dn, M0, Cuc, e, Cus, sqrtA, toe, Cic, OMG0, Cis,
 * i0, Crc, omg, OMGd. harm is the unit of the harmonic angles, rad the
 * units of Crs/Crc. */
void readorbit(fields &f, keplereph_t *e, double *toes, int harmbits, double harm, int radbits,
               double radunit, int toebits, double toeunit)
{
    e->crs = f.s(radbits) * radunit;
    e->deln = f.s(16) * kP2_43 * kSc2Rad;
    e->M0 = f.s(32) * kP2_31 * kSc2Rad;
    e->cuc = f.s(harmbits) * harm;
    e->e = f.u(32) * kP2_33;
    e->cus = f.s(harmbits) * harm;
    double sqrta = f.u(32) * kP2_19;
    e->A = sqrta * sqrta;
    *toes = f.u(toebits) * toeunit;
    e->cic = f.s(harmbits) * harm;
    e->OMG0 = f.s(32) * kP2_31 * kSc2Rad;
    e->cis = f.s(harmbits) * harm;
    e->i0 = f.s(32) * kP2_31 * kSc2Rad;
    e->crc = f.s(radbits) * radunit;
    e->omg = f.s(32) * kP2_31 * kSc2Rad;
    e->OMGd = f.s(24) * kP2_43 * kSc2Rad;
}

void clearkepler(keplereph_t *e)
{
    memset(e, 0, sizeof(*e));
}

/* Trace line, summary and storage shared by the Keplerian handlers.
 * summary: 0 GPS-like, 1 QZSS (3-digit PRN), 2 Galileo/NavIC form; same:
 * the stored record of the satellite equals the new one by the handler's
 * rule. */
int storekepler(rtcmdecoder_t *rtcm, const char *name, int sys, int prn, keplereph_t *e,
                int summary, int same)
{
    double toes = e->toes;
    dbgprint(4, "decode_type%s: prn=%d iode=%d toe=%.0f", name, prn, e->iode, toes);
    if (rtcm->msgtextflag) {
        int week = 0;
        double tocs = etimetogpsweek(e->toc, &week);
        if (summary == 2) {
            rtcm3_msgtext(rtcm, " prn=%2d iode=%3d week=%d toe=%6.0f toc=%6.0f hs=%d dvs=%d", prn,
                          e->iode, e->week, toes, tocs, (e->svh >> 4) & 3, (e->svh >> 3) & 1);
        } else {
            rtcm3_msgtext(rtcm,
                          summary == 1
                              ? " prn=%3d iode=%3d iodc=%3d week=%d toe=%6.0f toc=%6.0f svh=%02X"
                              : " prn=%2d iode=%3d iodc=%3d week=%d toe=%6.0f toc=%6.0f svh=%02X",
                          prn, e->iode, e->iodc, e->week, toes, tocs, e->svh);
        }
    }
    int sat = satindex(sys, prn);
    if (!sat) {
        dbgprint(2, "rtcm3 %s satellite number error: prn=%d", name, prn);
        return -1;
    }
    if (same && !optionall(rtcm)) return sys == SYS_IRN ? 4 : 0;
    e->sat = (int16)sat;
    e->ttr = rtcm->time;
    rtcm->nav.eph[sat - 1] = *e;
    rtcm->lastephsat = sat;
    return 2;
}

/* The comparison rules, applied to the stored record of the satellite. */
enum cmprule { CMP_IODE_SVH, CMP_IODE_IODC, CMP_IODE, CMP_BDS, CMP_TOE_IODE_IODC };

int unchanged(const rtcmdecoder_t *rtcm, int sat, const keplereph_t *e, cmprule rule)
{
    if (!sat) return 0;
    const keplereph_t *o = rtcm->nav.eph + sat - 1;
    if (o->sat != sat) return 0; /* nothing stored for it yet */
    switch (rule) {
    case CMP_IODE_SVH: return e->iode == o->iode && e->svh == o->svh;
    case CMP_IODE_IODC: return e->iode == o->iode && e->iodc == o->iodc;
    case CMP_IODE: return e->iode == o->iode;
    case CMP_BDS: return e->iode == o->iode && fabs(e->toes - o->toes) < 1.0 && e->svh == o->svh;
    case CMP_TOE_IODE_IODC:
        return etimediff(e->toe, o->toe) == 0.0 && e->iode == o->iode && e->iodc == o->iodc;
    }
    return 0;
}

/* 1019 and 1047 share the GPS layout. */
int decode_gpslayout(rtcmdecoder_t *rtcm, int bds)
{
    const char *name = bds ? "1047" : "1019";
    if (!lengthok(rtcm, 512, name)) return -1;
    fields f = { rtcm->msgbuf, RTCM3_FIRSTFIELD };
    keplereph_t e;
    clearkepler(&e);
    int prn = (int)f.u(6);
    int week = (int)f.u(10);
    e.sva = (int)f.u(4);
    e.code = (int)f.u(2);
    e.idot = f.s(14) * kP2_43 * kSc2Rad;
    e.iode = (int)f.u(8);
    double toc = f.u(16) * 16.0;
    e.f2 = f.s(8) * kP2_55;
    e.f1 = f.s(16) * kP2_43;
    e.f0 = f.s(22) * kP2_31;
    e.iodc = (int)f.u(10);
    readorbit(f, &e, &e.toes, 16, kP2_29, 16, kP2_5, 16, 16.0);
    e.tgd[0] = f.s(8) * kP2_31;
    e.svh = (int16)f.u(6);
    e.flag = (int)f.u(1);
    e.fit = f.u(1) ? 0.0 : 4.0;

    int sys = SYS_GPS;
    if (bds) {
        sys = SYS_BDS;
        e.week = fullbdsweek(week);
        e.toe = etimebds2gps(bdsweektoetime(e.week, e.toes));
        e.toc = etimebds2gps(bdsweektoetime(e.week, toc));
    } else {
        if (prn >= 40) {
            sys = SYS_SBS;
            prn += 80;
        }
        e.week = adjgpsweek(week);
        e.toe = gpsweektoetime(e.week, e.toes);
        e.toc = gpsweektoetime(e.week, toc);
    }
    int sat = satindex(sys, prn);
    return storekepler(rtcm, name, sys, prn, &e, 0,
                       unchanged(rtcm, sat, &e, bds ? CMP_TOE_IODE_IODC : CMP_IODE_SVH));
}

/* 1042 and 63: the BeiDou layout. */
int decode_bdslayout(rtcmdecoder_t *rtcm, int draft)
{
    const char *name = draft ? "63" : "1042";
    if (!lengthok(rtcm, 535, name)) return -1;
    fields f = { rtcm->msgbuf, RTCM3_FIRSTFIELD };
    keplereph_t e;
    clearkepler(&e);
    int prn = (int)f.u(6);
    int week = (int)f.u(13);
    e.sva = (int)f.u(4);
    e.idot = f.s(14) * kP2_43 * kSc2Rad;
    e.iode = (int)f.u(5); /* AODE */
    double toc = f.u(17) * 8.0;
    e.f2 = f.s(11) * kP2_66;
    e.f1 = f.s(22) * kP2_50;
    e.f0 = f.s(24) * kP2_33;
    e.iodc = (int)f.u(5); /* AODC */
    e.crs = f.s(18) * kP2_6;
    e.deln = f.s(16) * kP2_43 * kSc2Rad;
    e.M0 = f.s(32) * kP2_31 * kSc2Rad;
    e.cuc = f.s(18) * kP2_31;
    e.e = f.u(32) * kP2_33;
    e.cus = f.s(18) * kP2_31;
    double sqrta = f.u(32) * kP2_19;
    e.A = sqrta * sqrta;
    e.toes = f.u(17) * 8.0;
    e.cic = f.s(18) * kP2_31;
    e.OMG0 = f.s(32) * kP2_31 * kSc2Rad;
    e.cis = f.s(18) * kP2_31;
    e.i0 = f.s(32) * kP2_31 * kSc2Rad;
    e.crc = f.s(18) * kP2_6;
    e.omg = f.s(32) * kP2_31 * kSc2Rad;
    e.OMGd = f.s(24) * kP2_43 * kSc2Rad;
    e.tgd[0] = f.s(10) * 1e-10;
    e.tgd[1] = f.s(10) * 1e-10;
    e.svh = (int16)f.u(1);

    e.week = draft ? fullbdsweek(week) : week;
    e.toe = etimebds2gps(bdsweektoetime(e.week, e.toes));
    e.toc = etimebds2gps(bdsweektoetime(e.week, toc));
    int sat = satindex(SYS_BDS, prn);
    return storekepler(rtcm, name, SYS_BDS, prn, &e, 0,
                       unchanged(rtcm, sat, &e, draft ? CMP_TOE_IODE_IODC : CMP_BDS));
}

/* 1045 and 1046: Galileo F/NAV and I/NAV. */
int decode_gallayout(rtcmdecoder_t *rtcm, int inav)
{
    const char *name = inav ? "1046" : "1045";
    /* I/NAV fields end at bit 526; the message is 528 bits with its
     * reserved bits (the F/NAV message is 520) */
    if (!lengthok(rtcm, inav ? 528 : 520, name)) return -1;
    fields f = { rtcm->msgbuf, RTCM3_FIRSTFIELD };
    keplereph_t e;
    clearkepler(&e);
    int prn = (int)f.u(6);
    e.week = (int)f.u(12) + 1024; /* Galileo week to GPS week numbering */
    e.iode = (int)f.u(10);        /* IODnav */
    e.sva = (int)f.u(8);          /* SISA */
    e.idot = f.s(14) * kP2_43 * kSc2Rad;
    double toc = f.u(14) * 60.0;
    e.f2 = f.s(6) * kP2_59;
    e.f1 = f.s(21) * kP2_46;
    e.f0 = f.s(31) * kP2_34;
    readorbit(f, &e, &e.toes, 16, kP2_29, 16, kP2_5, 14, 60.0);
    e.tgd[0] = f.s(10) * kP2_32; /* BGD E5a/E1 */
    if (inav) {
        e.tgd[1] = f.s(10) * kP2_32; /* BGD E5b/E1 */
        int e5bhs = (int)f.u(2), e5bdvs = (int)f.u(1);
        int e1bhs = (int)f.u(2), e1bdvs = (int)f.u(1);
        e.svh = (int16)((e5bhs << 7) | (e5bdvs << 6) | (e1bhs << 1) | e1bdvs);
        e.code = 1; /* data source: I/NAV E1-B, as the receiver decoders mark it */
    } else {
        int e5ahs = (int)f.u(2), e5advs = (int)f.u(1);
        e.svh = (int16)((e5ahs << 4) | (e5advs << 3));
        e.code = 2; /* data source: F/NAV E5a-I */
    }
    e.toe = gpsweektoetime(e.week, e.toes);
    e.toc = gpsweektoetime(e.week, toc);
    int sat = satindex(SYS_GAL, prn);
    return storekepler(rtcm, name, SYS_GAL, prn, &e, 2, unchanged(rtcm, sat, &e, CMP_IODE));
}

/* A GLONASS time of day (s, Moscow time) placed in the UTC day of the
 * decoder's time, nearest to it; GPS time. */
epochtime_t gloplace(epochtime_t now, double mtod)
{
    epochtime_t utc = etimegps2utc(now);
    int week = 0;
    double s = etimetogpsweek(utc, &week);
    double d = fmod(s, kDaySec);
    double t = mtod - kMoscowOffset;
    if (t < d - kHalfDay) {
        t += kDaySec;
    } else if (t > d + kHalfDay) {
        t -= kDaySec;
    }
    return etimeutc2gps(gpsweektoetime(week, s - d + t));
}

} /* namespace */

int decode_type1019(rtcmdecoder_t *rtcm)
{
    return decode_gpslayout(rtcm, 0);
}

int decode_type1047(rtcmdecoder_t *rtcm)
{
    return decode_gpslayout(rtcm, 1);
}

int decode_type1042(rtcmdecoder_t *rtcm)
{
    return decode_bdslayout(rtcm, 0);
}

int decode_type63(rtcmdecoder_t *rtcm)
{
    return decode_bdslayout(rtcm, 1);
}

int decode_type1045(rtcmdecoder_t *rtcm)
{
    return decode_gallayout(rtcm, 0);
}

int decode_type1046(rtcmdecoder_t *rtcm)
{
    return decode_gallayout(rtcm, 1);
}

int decode_type1044(rtcmdecoder_t *rtcm)
{
    if (!lengthok(rtcm, 509, "1044")) return -1;
    fields f = { rtcm->msgbuf, RTCM3_FIRSTFIELD };
    keplereph_t e;
    clearkepler(&e);
    int prn = (int)f.u(4) + 192;
    double toc = f.u(16) * 16.0;
    e.f2 = f.s(8) * kP2_55;
    e.f1 = f.s(16) * kP2_43;
    e.f0 = f.s(22) * kP2_31;
    e.iode = (int)f.u(8);
    readorbit(f, &e, &e.toes, 16, kP2_29, 16, kP2_5, 16, 16.0);
    e.idot = f.s(14) * kP2_43 * kSc2Rad;
    e.code = (int)f.u(2);
    int week = (int)f.u(10);
    e.sva = (int)f.u(4);
    e.svh = (int16)f.u(6);
    e.tgd[0] = f.s(8) * kP2_31;
    e.iodc = (int)f.u(10);
    e.fit = f.u(1) ? 0.0 : 2.0;
    e.week = adjgpsweek(week);
    e.toe = gpsweektoetime(e.week, e.toes);
    e.toc = gpsweektoetime(e.week, toc);
    int sat = satindex(SYS_QZS, prn);
    return storekepler(rtcm, "1044", SYS_QZS, prn, &e, 1, unchanged(rtcm, sat, &e, CMP_IODE_IODC));
}

int decode_type1048(rtcmdecoder_t *rtcm)
{
    if (!lengthok(rtcm, 494, "1048")) return -1;
    fields f = { rtcm->msgbuf, RTCM3_FIRSTFIELD };
    keplereph_t e;
    clearkepler(&e);
    int prn = (int)f.u(6);
    e.week = (int)f.u(12) + 1024;
    e.iode = (int)f.u(8); /* IODEC */
    e.sva = (int)f.u(4);
    e.idot = f.s(14) * kP2_43 * kSc2Rad;
    double toc = f.u(16) * 16.0;
    e.f2 = f.s(8) * kP2_55;
    e.f1 = f.s(16) * kP2_43;
    e.f0 = f.s(22) * kP2_31;
    e.crs = f.s(15) * 0.0625;
    e.deln = f.s(22) * (kP2_40 / 2.0) * kSc2Rad;
    e.M0 = f.s(32) * kP2_31 * kSc2Rad;
    e.cuc = f.s(15) * kP2_29 * 2.0;
    e.e = f.u(32) * kP2_33;
    e.cus = f.s(15) * kP2_29 * 2.0;
    double sqrta = f.u(32) * kP2_19;
    e.A = sqrta * sqrta;
    e.toes = f.u(16) * 16.0;
    e.cic = f.s(15) * kP2_29 * 2.0;
    e.OMG0 = f.s(32) * kP2_31 * kSc2Rad;
    e.cis = f.s(15) * kP2_29 * 2.0;
    e.i0 = f.s(32) * kP2_31 * kSc2Rad;
    e.crc = f.s(15) * 0.0625;
    e.omg = f.s(32) * kP2_31 * kSc2Rad;
    e.OMGd = f.s(22) * kP2_43 * kSc2Rad;
    e.tgd[0] = f.s(8) * kP2_31;
    int h1 = (int)f.u(1), h2 = (int)f.u(1);
    e.svh = (int16)(2 * h1 + h2);
    e.toe = gpsweektoetime(e.week, e.toes);
    e.toc = gpsweektoetime(e.week, toc);
    int sat = satindex(SYS_IRN, prn);
    return storekepler(rtcm, "1048", SYS_IRN, prn, &e, 2, unchanged(rtcm, sat, &e, CMP_IODE));
}

int decode_type1020(rtcmdecoder_t *rtcm)
{
    if (!lengthok(rtcm, 384, "1020")) return -1;
    fields f = { rtcm->msgbuf, RTCM3_FIRSTFIELD };
    gloeph_t g;
    memset(&g, 0, sizeof(g));
    /* The record takes the fields up to tau_n, and beyond them delta tau_n
     * and the age E_n: the single-point combination of GLONASS L1 and L2
     * corrects by delta tau_n, and the RINEX navigation writer puts out
     * E_n, so that an ephemeris passed on through RTCM 3 keeps both (RTCM
     * 10403.3 DF125, DF126). The flags, P, FT, M and the slot field are
     * not kept and stay 0. */
    int prn = (int)f.u(6);
    g.frq = (int)f.u(5) - 7;
    f.u(1); /* almanac health */
    f.u(1); /* almanac health availability */
    f.u(2); /* P1 */
    double tkh = f.u(5), tkm = f.u(6), tks = f.u(1) * 30.0;
    int bn = (int)f.u(1); /* most significant bit of Bn: unhealthy */
    f.u(1);               /* P2 */
    int tb = (int)f.u(7);
    for (int k = 0; k < 3; k++) {
        g.vel[k] = f.glosignmag(24) * kP2_20 * 1e3;
        g.pos[k] = f.glosignmag(27) * kP2_11 * 1e3;
        g.acc[k] = f.glosignmag(5) * kP2_30 * 1e3;
    }
    f.u(1); /* P3 */
    g.gamn = f.glosignmag(11) * kP2_40;
    f.u(2); /* P */
    f.u(1); /* ln of the third string */
    g.taun = f.glosignmag(22) * kP2_30;
    g.dtaun = f.glosignmag(5) * kP2_30;
    g.age = (int)f.u(5);
    g.svh = bn;
    g.iode = tb;

    int sat = satindex(SYS_GLO, prn);
    if (!sat) {
        dbgprint(2, "rtcm3 1020 satellite number error: prn=%d", prn);
        return -1;
    }
    dbgprint(4, "decode_type1020: prn=%d tk=%02.0f:%02.0f:%02.0f", prn, tkh, tkm, tks);
    if (rtcm->msgtextflag) {
        rtcm3_msgtext(rtcm, " prn=%2d tk=%02.0f:%02.0f:%02.0f frq=%2d bn=%d tb=%d", prn, tkh, tkm,
                      tks, g.frq, bn, tb);
    }
    if (rtcm->time.time == 0 && rtcm->time.sec == 0.0) rtcm->time = etimeutc2gps(etimenow());
    g.sat = (int16)sat;
    g.tof = gloplace(rtcm->time, tkh * 3600.0 + tkm * 60.0 + tks);
    g.toe = gloplace(rtcm->time, tb * 900.0);

    gloeph_t *old = rtcm->nav.geph + prn - 1;
    if (!optionall(rtcm) && old->sat == sat && fabs(etimediff(g.toe, old->toe)) < 1.0 &&
        g.svh == old->svh) {
        return 0;
    }
    *old = g;
    rtcm->lastephsat = sat;
    return 2;
}
