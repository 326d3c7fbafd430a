/*
 * RTCM 3 encoder (RTCM 10403.3): the dispatch by message number with the
 * message counters, the legacy observation header and lock-time bookkeeping,
 * the legacy observation messages 1001-1004 and 1009-1012, the maker's
 * BeiDou observation message 1104 (requested as 2104), and the station
 * messages 1005-1008, 1033 and 1230; the ephemeris, MSM and SSR families are
 * in rtcm3enceph.cpp, rtcm3encmsm.cpp and rtcm3encssr.cpp. Every body is written from bit 24 of
 * the state's message buffer; gen_rtcm3 frames it.
 */
#include "vazovo/rtcm3enc_internal.h"
#include "vazovo/vazovo.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{

// Bodies start at bit 24, after the preamble, the reserved bits and the 10-bit length that
// gen_rtcm3 fills in when it frames the body.
const int kBodyStart = RTCM3_BODYSTART;
// Field resolutions: a field's integer times its unit gives metres, and a value is divided by the
// unit and rounded to get the integer.
const double kPrUnit = 0.02;           /* DF011, DF041 (m) */
const double kPhaseUnit = 0.0005;      /* DF012, DF018 (m) */
// -524288 is -2^19, the most negative 20-bit value, written by w.s(20, ...) when a phase-range
// field has no value.
const int kNoPhase = -524288;          /* DF012/DF018: no phase */
// -8192 is -2^13, the most negative 14-bit value; kL2DiffMax is 8191 * 0.02 m, the largest
// difference the 14-bit field holds.
const int kNoL2Diff = -8192;           /* DF017: no L2 range */
const double kL2DiffMax = 163.82;      /* DF017 range (m) */
const double kGloAmbUnit = 599584.916; /* DF044: two light-milliseconds (m) */
const double kEcefUnit = 0.0001;       /* DF025..DF028 (m) */
const double kGloBiasUnit = 0.02;      /* DF423..DF426 (m) */

// Carrier wavelengths (m) that turn phase ranges into cycles for phasewrap and back into metres
// for the fields.
const double kLamL1 = 0.19029367279836487, kLamL2 = 0.24421021342456825;
const double kLamB1 = 0.19203948631027648, kLamB2 = 0.2483493695843067, kLamB3 = 0.2363324646044209;

// obscodetext also reports a frequency index, which is thrown away here; only the code text is
// used.
const char *codetext(int code)
{
    int freq = 0;
    return obscodetext(code, &freq);
}

// Compares the code's text with each entry of a NULL-terminated list; 1 on the first match, 0 when
// none matches.
int codeis(int code, const char *const *list)
{
    const char *t = codetext(code);
    for (; *list; list++) {
        if (!strcmp(t, *list)) return 1;
    }
    return 0;
}

/* The code indicators DF010/DF016 (GPS) and DF039/DF046 (GLONASS) of every
 * code number, found once by text. */
struct legacycodes {
    // One entry per code number 0..255, indexed by code & 0xFF.
    uint8 gpsp1[256], gpsl2[256], glo1p[256], glo2p[256];
};

// The lambda runs once, on the first call, and fills the static table, so codetext's string
// lookups are not repeated per record. gpsl2 maps 2P/2Y to 1, 2D to 2, 2W/2N to 3 and every other
// code (C/A) to 0. The GLONASS tables flag P codes only.
const legacycodes &legacycodetable()
{
    static const legacycodes table = [] {
        static const char *const p1codes[] = { "1P", "1W", "1Y", "1N", NULL };
        static const char *const l2p[] = { "2P", "2Y", NULL };
        static const char *const l2w[] = { "2W", "2N", NULL };
        static const char *const l2d[] = { "2D", NULL };
        static const char *const glo1p[] = { "1P", NULL };
        static const char *const glo2p[] = { "2P", NULL };
        legacycodes t;
        for (int c = 0; c < 256; c++) {
            t.gpsp1[c] = (uint8)codeis(c, p1codes);
            t.gpsl2[c] = (uint8)(codeis(c, l2p) ? 1 : codeis(c, l2d) ? 2 : codeis(c, l2w) ? 3 : 0);
            t.glo1p[c] = (uint8)codeis(c, glo1p);
            t.glo2p[c] = (uint8)codeis(c, glo2p);
        }
        return t;
    }();
    return table;
}

/* Brings the phase within 1500 cycles of the pseudorange (DF012 range). */
double phasewrap(double cp, double prcycles)
{
    // The result is cp - prcycles moved by whole 3000-cycle steps into about ±1500 cycles; it is
    // the difference from the pseudorange, not the full phase. With x = 2000: fmod(3500, 3000) -
    // 1500 = -1000. With x = -2000: fmod(-3500, 3000) = -500, and -500 + 1500 = 1000.
    double x = cp - prcycles;
    double c = x > 0.0 ? 1500.0 : -1500.0;
    return fmod(x + c, 3000.0) - c;
}

/* The legacy header (DF002..DF008 or DF002, DF003, DF034..DF037); returns
 * the bit after it. */
int encode_head(int type, rtcmdecoder_t *rtcm, int sys, int sync, int nsat, writer *w)
{
    dbgprint(4, "encode_head: type=%d sync=%d sys=%d nsat=%d", type, sync, sys, nsat);
    w->u(12, (uint32)type);
    w->u(12, (uint32)rtcm->staid);
    int week = 0;
    if (sys == SYS_GLO) {
        // GLONASS epoch time is the time of day of UTC plus 3 h, in ms (27 bits); the week number
        // is not used.
        double tow = etimetogpsweek(etimeadd(etimegps2utc(rtcm->time), 10800.0), &week);
        double tod = fmod(tow, 86400.0);
        w->u(27, (uint32)fieldint(roundhalf(tod / 0.001)));
    } else {
        // BeiDou records use BDT week time; every other system uses GPS week time.
        double tow = sys == SYS_BDS ? etimetobdsweek(etimegps2bds(rtcm->time), &week)
                                    : etimetogpsweek(rtcm->time, &week);
        double ms = roundhalf(tow / 0.001);
        /* DF004 ends at 604799999; a time before the BeiDou epoch is 0 */
        if (!(ms >= 0.0 && ms < 604800000.0)) ms = 0.0;
        w->u(30, (uint32)ms);
    }
    // Sync flag, then the satellite count in 5 bits (the writer keeps only the low 5 bits), then
    // smoothing indicator and smoothing interval, both written as 0.
    w->u(1, (uint32)sync);
    w->u(5, (uint32)nsat);
    w->u(1, 0);
    w->u(3, 0);
    return w->pos;
}

} /* namespace */

// The ephemeris is looked up in slot prn - 1. The sat check returns -1 when that slot holds
// another satellite or is empty, so a record is never given another satellite's channel.
int glofreqchan(const rtcmdecoder_t *rtcm, int sat)
{
    int prn = 0;
    if (satindexsys(sat, &prn) != SYS_GLO || prn < 1 || prn > rtcm->nav.ng) return -1;
    const gloeph_t *g = rtcm->nav.geph + prn - 1;
    if (g->sat != sat) return -1;
    return g->frq + 7;
}

int locksecs(epochtime_t time, epochtime_t *start, uint8 lli)
{
    // A zero start time counts as unset. Bit 0 of lli restarts the lock count, so the seconds
    // start again at 0 on a loss of lock.
    if (start->time == 0 || (lli & 1)) *start = time;
    /* clamped to int; NaN as fmax/fmin take it (the lower bound) */
    double t = etimediff(time, *start);
    t = !(t >= -2147483648.0) ? -2147483648.0 : t > 2147483647.0 ? 2147483647.0 : t;
    return (int)t;
}

// Piecewise mapping with a step of 1, 2, 4, 8, 16 and then 32 s, continuous at each boundary: 23
// -> 23, 24 -> 24, 72 -> 48, 100 -> 55, 936 -> 126, and anything from 937 on saturates at 127.
int lockind7(int t)
{
    if (t < 0) return 0;
    if (t < 24) return t;
    if (t < 72) return (t + 24) / 2;
    if (t < 168) return (t + 120) / 4;
    if (t < 360) return (t + 408) / 8;
    if (t < 744) return (t + 1176) / 16;
    if (t < 937) return (t + 3096) / 32;
    return 127;
}

namespace
{

/* Values of one satellite block of the legacy messages. */
struct legacyfields {
    // Integer field values: pr1 is the L1 range modulo the ambiguity unit, amb is the count of
    // units, pr21 is L2 minus the reconstructed L1 range, and ppr1/ppr2 are phase ranges minus
    // that L1 range.
    int code1, code2, fcn;
    int pr1, ppr1, lock1, amb, cnr1;
    int pr21, ppr2, lock2, cnr2;
};

// Fills every legacy field of one record and, as a side effect, updates both lock start times in
// rtcm->locktime[sat - 1].
void obsfields(rtcmdecoder_t *rtcm, const satobs_t *o, int glonass, legacyfields *f)
{
    memset(f, 0, sizeof(*f));
    int sat = o->sat;
    // GPS defaults: L1/L2 wavelengths and an ambiguity unit of one light-millisecond.
    double lam1 = kLamL1, lam2 = kLamL2, unit = RTCM3_LIGHTMS;
    if (glonass) {
        int ch = glofreqchan(rtcm, sat);
        f->fcn = ch < 0 ? 0 : ch;
        // An unknown frequency channel zeroes both wavelengths, so the lam > 0 tests below write
        // kNoPhase, and fcn is written as 0.
        if (ch < 0) {
            lam1 = lam2 = 0.0;
        } else {
            // FDMA carriers: 1602 MHz + 0.5625 MHz * k on L1 and 1246 MHz + 0.4375 MHz * k on L2,
            // with k = ch - 7.
            lam1 = VZ_CLIGHT / (1602e6 + 562500.0 * (ch - 7));
            lam2 = VZ_CLIGHT / (1246e6 + 437500.0 * (ch - 7));
        }
        unit = kGloAmbUnit;
    }
    double p1 = o->range[0], p2 = o->range[1], l1 = o->phase[0], l2 = o->phase[1];
    int c1 = o->code[0], c2 = o->code[1];
    double pr1c = 0.0;
    // GPS needs a nonzero L1 code; GLONASS does not test the code. Example with the GPS unit: p1 =
    // 21000000 m gives amb = 70 and 70 units = 20985472.06 m, so pr1 = 14527.94 / 0.02 = 726397.
    // pr1c is the range a decoder rebuilds from these fields, and it is the reference for the
    // phase and L2 fields.
    if (p1 != 0.0 && (glonass || c1 != 0)) {
        double amb = floor(p1 / unit);
        f->amb = (int)fieldint(amb);
        f->pr1 = (int)fieldint(roundhalf((p1 - amb * unit) / kPrUnit));
        pr1c = f->pr1 * kPrUnit + amb * unit;
    }
    // The L1 phase also needs the L1 range, because ppr1 is measured against pr1c.
    int l1ok = p1 != 0.0 && l1 != 0.0 && (glonass || c1 != 0) && lam1 > 0.0;
    f->ppr1 =
        l1ok ? (int)fieldint(roundhalf(phasewrap(l1, pr1c / lam1) * lam1 / kPhaseUnit)) : kNoPhase;
    // An L2 range farther than 163.82 m from pr1c would not fit DF017, so it is written as
    // kNoL2Diff.
    int l2rok = p1 != 0.0 && p2 != 0.0 && (glonass || (c1 != 0 && c2 != 0)) &&
                fabs(p2 - pr1c) <= kL2DiffMax;
    f->pr21 = l2rok ? (int)fieldint(roundhalf((p2 - pr1c) / kPrUnit)) : kNoL2Diff;
    // L2 phase is referenced to pr1c, not to the L2 range, so it needs p1 but not p2.
    int l2ok = p1 != 0.0 && l2 != 0.0 && (glonass || (c1 != 0 && c2 != 0)) && lam2 > 0.0;
    f->ppr2 =
        l2ok ? (int)fieldint(roundhalf(phasewrap(l2, pr1c / lam2) * lam2 / kPhaseUnit)) : kNoPhase;
    // The lock indicators are computed for both slots at every level, so start times keep
    // advancing even when a level does not write lock2.
    f->lock1 = lockind7(locksecs(o->time, &rtcm->locktime[sat - 1][0], o->lli[0]));
    f->lock2 = lockind7(locksecs(o->time, &rtcm->locktime[sat - 1][1], o->lli[1]));
    f->cnr1 = o->snr[0];
    f->cnr2 = o->snr[1];
    // Code numbers are masked to 8 bits so that any value indexes inside the 256-entry tables.
    const legacycodes &lc = legacycodetable();
    if (glonass) {
        f->code1 = lc.glo1p[c1 & 0xFF];
        f->code2 = lc.glo2p[c2 & 0xFF];
    } else {
        f->code1 = lc.gpsp1[c1 & 0xFF];
        f->code2 = lc.gpsl2[c2 & 0xFF];
    }
}

/* The values of one record in a GPS (1001-1004) or a GLONASS (1009-1012)
 * block; both lock start times of the satellite are brought up to date. */
void gpsobsfields(rtcmdecoder_t *rtcm, const satobs_t *o, legacyfields *f)
{
    obsfields(rtcm, o, 0, f);
}

void gloobsfields(rtcmdecoder_t *rtcm, const satobs_t *o, legacyfields *f)
{
    obsfields(rtcm, o, 1, f);
}

// The 1009-1012 messages take only GLONASS satellites (id = slot number). The 1001-1004 messages
// take GPS satellites and SBAS satellites with id = prn - 80, so PRN 120 is written as 40 in the
// 6-bit id.
int legacysys(int sat, int glonass, int *id)
{
    int prn = 0, sys = satindexsys(sat, &prn);
    if (glonass) {
        *id = prn;
        return sys == SYS_GLO;
    }
    if (sys == SYS_GPS) {
        *id = prn;
        return 1;
    }
    if (sys == SYS_SBS) {
        *id = prn - 80;
        return 1;
    }
    return 0;
}

/* 1001..1004 (level 1..4) and 1009..1012. The count field keeps the low 5
 * bits of the number of records; 64 records (the most an epoch holds) are
 * counted but none is written. */
int encode_legacyobs(rtcmdecoder_t *rtcm, int type, int sync)
{
    // Level 1..4 comes from the type: 1001 and 1009 give level 1, 1004 and 1012 give level 4.
    int glonass = type >= 1009;
    int level = type - (glonass ? 1008 : 1000);
    int n = 0, id = 0;
    // The count stops at RTCM_MAXOBS, and reaching it makes count 0 below, so that header-only
    // case is the one the function comment describes.
    for (int i = 0; i < rtcm->obs.count && n < RTCM_MAXOBS; i++) {
        if (legacysys(rtcm->obs.records[i].sat, glonass, &id)) n++;
    }
    writer w(rtcm->msgbuf, kBodyStart);
    encode_head(type, rtcm, glonass ? SYS_GLO : SYS_GPS, sync, n, &w);
    int count = n < RTCM_MAXOBS ? rtcm->obs.count : 0;
    // The loop stops as soon as a field fails to fit; finishbody then returns 0 and bitcount is
    // left as it was.
    for (int i = 0; i < count && !w.over; i++) {
        const satobs_t *o = rtcm->obs.records + i;
        if (!legacysys(o->sat, glonass, &id)) continue;
        legacyfields f;
        if (glonass) {
            gloobsfields(rtcm, o, &f);
        } else {
            gpsobsfields(rtcm, o, &f);
        }
        // Block layout: id, code flag, (GLONASS: channel), L1 range (24 or 25 bits), phase, lock.
        // Levels 2 and 4 add the ambiguity (GPS 8 bits, GLONASS 7 bits) and L1 strength. Levels 3
        // and 4 add the L2 fields, and level 4 adds the L2 strength.
        w.u(6, (uint32)id);
        w.u(1, (uint32)f.code1);
        if (glonass) w.u(5, (uint32)f.fcn);
        w.u(glonass ? 25 : 24, (uint32)f.pr1);
        w.s(20, f.ppr1);
        w.u(7, (uint32)f.lock1);
        if (level == 2 || level == 4) {
            w.u(glonass ? 7 : 8, (uint32)f.amb);
            w.u(8, (uint32)f.cnr1);
        }
        if (level >= 3) {
            w.u(2, (uint32)f.code2);
            w.s(14, f.pr21);
            w.s(20, f.ppr2);
            w.u(7, (uint32)f.lock2);
        }
        if (level == 4) w.u(8, (uint32)f.cnr2);
    }
    return finishbody(rtcm, w);
}

/* Band of a BeiDou code for 1104: 0 B1, 1 B2, 2 B3, -1 none. */
int bdsband(int code)
{
    const char *t = codetext(code);
    if (!strcmp(t, "1I") || !strcmp(t, "1Q")) return 0;
    if (!strcmp(t, "7I") || !strcmp(t, "7Q")) return 1;
    if (!strcmp(t, "6I") || !strcmp(t, "6Q")) return 2;
    return -1;
}

/* Values of one 1104 signal block. */
struct bdssigfields {
    int code, pr, ppr, lock, amb, cnr;
};

/* The block of band b (0 B1, 1 B2, 2 B3, wavelength lam) of a BeiDou record
 * from the slot of this record that holds the band's code, if any. */
void bds1104sigfields(rtcmdecoder_t *rtcm, const satobs_t *o, int b, double lam, bdssigfields *f)
{
    // The 2-bit code field is 1 when the slot's code text is one of pcodes, else 0.
    static const char *const pcodes[] = { "1P", "7Q", "6Q", "1Q", NULL };
    int k = -1;
    // When more than one slot holds a code of band b, the last of slots 0..2 is used.
    for (int j = 0; j < 3; j++) {
        if (o->code[j] && bdsband(o->code[j]) == b) k = j;
    }
    double p = k >= 0 ? o->range[k] : 0.0, l = k >= 0 ? o->phase[k] : 0.0;
    int code = k >= 0 ? o->code[k] : 0;
    f->amb = f->pr = 0;
    f->ppr = kNoPhase;
    // Same ambiguity scheme as GPS, one light-millisecond per unit; without a range or code the
    // block keeps a zero range and kNoPhase.
    if (p != 0.0 && code != 0) {
        double a = floor(p / RTCM3_LIGHTMS);
        f->amb = (int)fieldint(a);
        f->pr = (int)fieldint(roundhalf((p - a * RTCM3_LIGHTMS) / kPrUnit));
        double prc = f->pr * kPrUnit + a * RTCM3_LIGHTMS;
        if (l != 0.0) f->ppr = (int)fieldint(roundhalf(phasewrap(l, prc / lam) * lam / kPhaseUnit));
    }
    f->lock = f->cnr = 0;
    // Lock and strength come from the matched slot even when its range is zero; with no matched
    // slot both are 0.
    if (k >= 0) {
        f->lock = lockind7(locksecs(o->time, &rtcm->locktime[o->sat - 1][k], o->lli[k]));
        f->cnr = o->snr[k];
    }
    f->code = code && codeis(code, pcodes);
}

/* The maker's 1104: BeiDou observations, one block per present band. Its
 * count field keeps the low 5 bits as 1001-1012 do. */
int encode_type1104(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1104: sync=%d", sync);
    // A band is present when any BeiDou record has a nonzero range for a code of it. Every
    // satellite then writes a block for each present band, with empty values where it lacks that
    // band.
    int n = 0, present[3] = { 0, 0, 0 };
    for (int i = 0; i < rtcm->obs.count && n < RTCM_MAXOBS; i++) {
        const satobs_t *o = rtcm->obs.records + i;
        if (satindexsys(o->sat, NULL) != SYS_BDS) continue;
        n++;
        for (int k = 0; k < 3; k++) {
            int b = o->code[k] && o->range[k] != 0.0 ? bdsband(o->code[k]) : -1;
            if (b >= 0) present[b] = 1;
        }
    }
    static const double lam[3] = { kLamB1, kLamB2, kLamB3 };
    writer w(rtcm->msgbuf, kBodyStart);
    encode_head(1104, rtcm, SYS_BDS, sync, n, &w);
    // Band mask, B1 in the high bit: B1 and B3 present gives 4 + 1 = 5.
    w.u(3, (uint32)(present[0] * 4 + present[1] * 2 + present[2]));
    int count = n < RTCM_MAXOBS ? rtcm->obs.count : 0;
    for (int i = 0; i < count && !w.over; i++) {
        const satobs_t *o = rtcm->obs.records + i;
        int prn = 0;
        if (satindexsys(o->sat, &prn) != SYS_BDS) continue;
        w.u(6, (uint32)prn);
        for (int b = 0; b < 3; b++) {
            if (!present[b]) continue;
            bdssigfields f;
            bds1104sigfields(rtcm, o, b, lam[b], &f);
            w.u(2, (uint32)f.code);
            w.u(24, (uint32)f.pr);
            w.s(20, f.ppr);
            w.u(7, (uint32)f.lock);
            w.u(8, (uint32)f.amb);
            w.u(8, (uint32)f.cnr);
        }
    }
    return finishbody(rtcm, w);
}

/* x / unit; a quotient within a few rounding steps of a whole number is
 * that number, so that a value read from a field (-0.06 m of 0.02 m units
 * is -2.9999999999999996) is written back unchanged by the truncations
 * below. */
double quotient(double x, double unit)
{
    // The tolerance scales with the quotient: 8 * DBL_EPSILON for |v| <= 1, and 8 * DBL_EPSILON *
    // |v| above that.
    double v = x / unit, r = floor(v + 0.5);
    return fabs(v - r) <= 8.0 * DBL_EPSILON * (fabs(v) > 1.0 ? fabs(v) : 1.0) ? r : v;
}

/* 1005 and 1006: station position (and antenna height). */
int encode_stationpos(rtcmdecoder_t *rtcm, int type)
{
    const station_t *sta = &rtcm->station;
    writer w(rtcm->msgbuf, kBodyStart);
    w.u(12, (uint32)type);
    w.u(12, (uint32)rtcm->staid);
    w.u(6, 0); /* ITRF realization year */
    w.u(1, 1); /* GPS */
    w.u(1, 1); /* GLONASS */
    w.u(1, 0); /* Galileo */
    w.u(1, 0); /* reference station */
    // floor of the snapped quotient gives the 0.0001 m integer; wrbits38 then splits it into 32 +
    // 6 bits.
    wrbits38(&w, floor(quotient(sta->pos[0], kEcefUnit)));
    w.u(1, 1); /* single receiver oscillator */
    w.u(1, 0);
    wrbits38(&w, floor(quotient(sta->pos[1], kEcefUnit)));
    w.u(2, 0); /* quarter cycle */
    wrbits38(&w, floor(quotient(sta->pos[2], kEcefUnit)));
    if (type == 1006) {
        double h = sta->hgt;
        uint32 v = 0;
        // DF028 is 16 unsigned bits of 0.0001 m, so 65535 units = 6.5535 m is the largest height.
        // Heights outside 0..6.5535 m, and NaN, are written as 0 with a debug message.
        if (h >= 0.0 && h <= 6.5535) {
            v = (uint32)roundhalf(h / kEcefUnit);
        } else {
            dbgprint(2, "antenna height error: h=%.4f", h);
        }
        w.u(16, v);
    }
    return finishbody(rtcm, w);
}

void text(writer *w, const char *s)
{
    // A length byte, then at most 31 characters; longer strings are cut to their first 31 bytes.
    int n = (int)strlen(s);
    if (n > 31) n = 31;
    w->u(8, (uint32)n);
    for (int i = 0; i < n; i++) w->u(8, (uint8)s[i]);
}

/* 1007, 1008, 1033: antenna and receiver descriptors. */
int encode_descriptor(rtcmdecoder_t *rtcm, int type)
{
    const station_t *sta = &rtcm->station;
    writer w(rtcm->msgbuf, kBodyStart);
    w.u(12, (uint32)type);
    w.u(12, (uint32)rtcm->staid);
    text(&w, sta->antdes);
    w.u(8, (uint32)sta->antsetup);
    // 1008 adds the antenna serial number; 1033 (also >= 1008) adds it too and then the receiver
    // type, version and serial.
    if (type >= 1008) text(&w, sta->antsno);
    if (type == 1033) {
        text(&w, sta->rectype);
        text(&w, sta->recver);
        text(&w, sta->recsno);
    }
    return finishbody(rtcm, w);
}

/* 1230: GLONASS code-phase biases. */
int encode_type1230(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1230: sync=%d", sync);
    const double *bias = rtcm->station.glocpbias;
    writer w(rtcm->msgbuf, kBodyStart);
    w.u(12, 1230);
    w.u(12, (uint32)rtcm->staid);
    // Alignment flag, 3 reserved bits, then a 4-bit mask whose bit 3 - k marks bias[k] as present.
    w.u(1, (uint32)rtcm->station.glocpalign);
    w.u(3, 0);
    int mask = 0;
    for (int k = 0; k < 4; k++) {
        // A bias within 1e-9 m of zero counts as absent and takes no 16-bit field.
        if (fabs(bias[k]) > 1e-9) mask |= 1 << (3 - k);
    }
    w.u(4, (uint32)mask);
    for (int k = 0; k < 4; k++) {
        /* truncated toward zero */
        if (mask & (1 << (3 - k))) w.s(16, (int32)fieldint(trunc(quotient(bias[k], kGloBiasUnit))));
    }
    return finishbody(rtcm, w);
}

// Each of these wrappers fixes the message number for its family encoder and returns that
// encoder's 1 or 0.
int encode_type1001(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1001: sync=%d", sync);
    return encode_legacyobs(rtcm, 1001, sync);
}

int encode_type1002(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1002: sync=%d", sync);
    return encode_legacyobs(rtcm, 1002, sync);
}

int encode_type1003(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1003: sync=%d", sync);
    return encode_legacyobs(rtcm, 1003, sync);
}

int encode_type1004(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1004: sync=%d", sync);
    return encode_legacyobs(rtcm, 1004, sync);
}

int encode_type1009(rtcmdecoder_t *rtcm, int sync)
{
    return encode_legacyobs(rtcm, 1009, sync);
}

int encode_type1010(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1010: sync=%d", sync);
    return encode_legacyobs(rtcm, 1010, sync);
}

int encode_type1011(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1011: sync=%d", sync);
    return encode_legacyobs(rtcm, 1011, sync);
}

int encode_type1012(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1012: sync=%d", sync);
    return encode_legacyobs(rtcm, 1012, sync);
}

int encode_type1005(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1005: sync=%d", sync);
    return encode_stationpos(rtcm, 1005);
}

int encode_type1006(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1006: sync=%d", sync);
    return encode_stationpos(rtcm, 1006);
}

int encode_type1007(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1007: sync=%d", sync);
    return encode_descriptor(rtcm, 1007);
}

int encode_type1008(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1008: sync=%d", sync);
    return encode_descriptor(rtcm, 1008);
}

int encode_type1033(rtcmdecoder_t *rtcm, int sync)
{
    dbgprint(3, "encode_type1033: sync=%d", sync);
    return encode_descriptor(rtcm, 1033);
}

void countmsg(rtcmdecoder_t *rtcm, int type)
{
    // 1001..1299 count at index 1..299 and 2000..2099 at 300..399; any other number, such as 63 or
    // 2104, counts at index 0.
    int idx = 0;
    if (type >= 1001 && type <= 1299) {
        idx = type - 1000;
    } else if (type >= 2000 && type <= 2099) {
        idx = type - 1700;
    }
    rtcm->msgcount3[idx]++;
}

} /* namespace */

// Returns 1 when a body was written to msgbuf and bitcount set; only then is the message counted.
// 0 means nothing was encoded, and that includes an unknown number.
int encode_rtcm3(rtcmdecoder_t *rtcm, int type, int sync)
{
    dbgprint(3, "encode_rtcm3: type=%d sync=%d", type, sync);
    int ret = 0;
    switch (type) {
    case 1001: ret = encode_type1001(rtcm, sync); break;
    case 1002: ret = encode_type1002(rtcm, sync); break;
    case 1003: ret = encode_type1003(rtcm, sync); break;
    case 1004: ret = encode_type1004(rtcm, sync); break;
    case 1005: ret = encode_type1005(rtcm, sync); break;
    case 1006: ret = encode_type1006(rtcm, sync); break;
    case 1007: ret = encode_type1007(rtcm, sync); break;
    case 1008: ret = encode_type1008(rtcm, sync); break;
    case 1009: ret = encode_type1009(rtcm, sync); break;
    case 1010: ret = encode_type1010(rtcm, sync); break;
    case 1011: ret = encode_type1011(rtcm, sync); break;
    case 1012: ret = encode_type1012(rtcm, sync); break;
    case 1019: ret = encode_type1019(rtcm, sync); break;
    case 1020: ret = encode_type1020(rtcm, sync); break;
    case 1033: ret = encode_type1033(rtcm, sync); break;
    case 1042: ret = encode_type1042(rtcm, sync); break;
    case 63: ret = encode_type63(rtcm, sync); break;
    case 1044: ret = encode_type1044(rtcm, sync); break;
    case 1045: ret = encode_type1045(rtcm, sync); break;
    case 1046: ret = encode_type1046(rtcm, sync); break;
    case 1047: ret = encode_type1047(rtcm, sync); break;
    case 1048: ret = encode_type1048(rtcm, sync); break;
    case 1230: ret = encode_type1230(rtcm, sync); break;
    // 2104 asks for the 1104 encoder, whose body carries 1104 as its message number.
    case 2104: ret = encode_type1104(rtcm, sync); break;
    default:
        // MSM numbers: the last digit is the level and (type - 1070) / 10 the system. 1077 gives
        // GPS MSM7, 1124 gives BeiDou MSM4 and 1137 gives NavIC MSM7.
        if (type >= 1071 && type <= 1137 && type % 10 >= 1 && type % 10 <= 7) {
            static const int msmsys[7] = { SYS_GPS, SYS_GLO, SYS_GAL, SYS_SBS,
                                           SYS_QZS, SYS_BDS, SYS_IRN };
            static int (*const msm[7])(rtcmdecoder_t *, int,
                                       int) = { encode_msm1, encode_msm2, encode_msm3, encode_msm4,
                                                encode_msm5, encode_msm6, encode_msm7 };
            ret = msm[type % 10 - 1](rtcm, msmsys[(type - 1070) / 10], sync);
        } else {
            // The SSR result is reduced to 0 or 1, so -1 for a number that is not an SSR message
            // becomes 0.
            ret = encode_ssrtype(rtcm, type, sync) > 0;
        }
        break;
    }
    if (ret > 0) countmsg(rtcm, type);
    return ret;
}
