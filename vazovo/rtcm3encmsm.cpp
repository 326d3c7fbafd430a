/*
 * RTCM 3 multiple signal message encoder (RTCM 10403.3, 3.5.12): MSM1 to
 * MSM7 of GPS, GLONASS, Galileo, SBAS, QZSS, BeiDou and NavIC from the
 * state's observation set. An epoch whose satellites and signals need more
 * than 64 cells is sent as several messages: each call writes the next
 * satellites that fit, with the multiple-message bit set on all but the
 * last; the split flag (epochcomplete) is 0 while parts remain.
 */
#include "vazovo/rtcm3enc_internal.h"
#include "vazovo/vazovo.h"

#include <cstddef>
#include <cstring>

namespace
{

const double kRangeMs = RTCM3_LIGHTMS; /* one light-millisecond (m) */
const double kP2_10 = 1.0 / 1024.0;
const double kP2_24 = 1.0 / 16777216.0;
const double kP2_29 = 1.0 / 536870912.0;
const double kP2_31 = 1.0 / 2147483648.0;
const double kMaxFineRange = 292.7;  /* DF400/DF405 range (m) */
const double kMaxFinePhase = 1171.0; /* DF401/DF406 range (m) */
const double kMaxFineRate = 1.6384;  /* DF404 range (m/s) */
const int kMaxRoughMs = 255;         /* DF397: 255 = no value */
const int kMaxRoughRate = 8191;      /* DF399 */
const int kUnknownInfo = 15;         /* DF419: channel unknown */
const double kCnrUnit = 0.25;        /* signal-strength byte (dB-Hz) */
const double kCnrExtUnit = 0.0625;   /* DF408 (dB-Hz) */

/* Satellite id 1..64 of a satellite of sys, else 0. */
int msmsatid(int sys, int sat)
{
    int prn = 0;
    if (satindexsys(sat, &prn) != sys) return 0;
    int id = sys == SYS_QZS ? prn - 192 : sys == SYS_SBS ? prn - 119 : prn;
    return id >= 1 && id <= RTCM3_MAXMSMSAT ? id : 0;
}

/* The lowest MSM signal id of each code number per system, built once
 * from the decoder's signal tables (a search of those tables by text for
 * every cell made MSM encoding string-compare bound), and the code number
 * GPS P(Y), M and codeless signals are sent as. */
const int kMaxCodeNum = 64;
struct sigidtable {
    uint8 id[8][kMaxCodeNum];
    uint8 gpscode[256];
};

int sysindex(int sys)
{
    switch (sys) {
    case SYS_GPS: return 1;
    case SYS_GLO: return 2;
    case SYS_GAL: return 3;
    case SYS_SBS: return 4;
    case SYS_QZS: return 5;
    case SYS_BDS: return 6;
    case SYS_IRN: return 7;
    default: return 0;
    }
}

const sigidtable &sigids()
{
    static const sigidtable table = [] {
        sigidtable t;
        memset(&t, 0, sizeof(t));
        static const char *const l1p[] = { "1Y", "1M", "1N" };
        static const char *const l2p[] = { "2D", "2Y", "2M", "2N" };
        for (int code = 0; code < 256; code++) t.gpscode[code] = (uint8)code;
        for (const char *c : l1p)
            t.gpscode[obscodeparse(c, NULL)] = (uint8)obscodeparse("1P", NULL);
        for (const char *c : l2p)
            t.gpscode[obscodeparse(c, NULL)] = (uint8)obscodeparse("2P", NULL);
        static const int systems[] = {
            SYS_GPS, SYS_GLO, SYS_GAL, SYS_SBS, SYS_QZS, SYS_BDS, SYS_IRN
        };
        for (int sys : systems) {
            for (int id = RTCM3_MAXMSMSIG; id >= 1; id--) {
                int code = msmsigcode(sys, id);
                if (code > 0 && code < kMaxCodeNum) t.id[sysindex(sys)][code] = (uint8)id;
            }
        }
        return t;
    }();
    return table;
}

/* The first and last satellite index of each system (by sysindex), so
 * that clearing a system's sent marks does not look at every index. */
struct satspan {
    int first, last;
};
struct satspans {
    satspan of[8];
};

const satspans &sysspans()
{
    static const satspans spans = [] {
        satspans t;
        memset(&t, 0, sizeof(t));
        for (int sat = 1; sat <= MAXSAT; sat++) {
            int k = sysindex(satindexsys(sat, NULL));
            if (!k) continue;
            if (!t.of[k].first) t.of[k].first = sat;
            t.of[k].last = sat;
        }
        return t;
    }();
    return spans;
}

/* Signal id 1..32 of a code of a satellite (0 none) and the frequency slot
 * 1..3 of the code for the wavelength. GPS P(Y), M and codeless signals
 * share the P signal ids. */
int msmsigid(int sat, int code, int *freqslot)
{
    *freqslot = 0;
    if (!code) return 0;
    const sigidtable &t = sigids();
    int prn = 0, sys = satindexsys(sat, &prn);
    if (sys == SYS_GPS) code = t.gpscode[code & 0xFF];
    int id = code < kMaxCodeNum ? t.id[sysindex(sys)][code] : 0;
    if (id) *freqslot = codefreqslot(sat, code);
    return id;
}

int msmbase(int sys)
{
    switch (sys) {
    case SYS_GPS: return 1070;
    case SYS_GLO: return 1080;
    case SYS_GAL: return 1090;
    case SYS_SBS: return 1100;
    case SYS_QZS: return 1110;
    case SYS_BDS: return 1120;
    case SYS_IRN: return 1130;
    default: return 0;
    }
}

/* What one message carries: masks by position, then the values of its
 * satellites (by position) and cells (by cell number). */
struct msmdata {
    int nsat, nsig, ncell;
    int satpos[RTCM3_MAXMSMSAT + 1]; /* satellite id -> position 1..nsat, 0 */
    int sigpos[RTCM3_MAXMSMSIG + 1]; /* signal id -> position 1..nsig, 0 */
    int cellnum[RTCM3_MAXCELL];      /* cell index -> number 1..ncell, 0 */
    double rrng[RTCM3_MAXMSMSAT];    /* rough range (m), 0 none */
    double rrate[RTCM3_MAXMSMSAT];   /* rough phase-range rate (m/s) */
    /* the fields above are cleared for each message, those below written */
    int info[RTCM3_MAXMSMSAT]; /* extended satellite info */
    double psr[RTCM3_MAXCELL], cp[RTCM3_MAXCELL], rate[RTCM3_MAXCELL];
    uint8 haspsr[RTCM3_MAXCELL], hascp[RTCM3_MAXCELL], hasrate[RTCM3_MAXCELL];
    int lock[RTCM3_MAXCELL]; /* s */
    int half[RTCM3_MAXCELL];
    double cnr[RTCM3_MAXCELL]; /* dB-Hz */
};

/* Satellite id, signal ids and frequency slots of one record's slots,
 * looked up once per message. */
struct recsigs {
    int id;
    int sig[NAV_NFREQ];
    int fs[NAV_NFREQ];
    double lam[NAV_NFREQ];
};

/* Chooses the satellites and signals of this message: those of records not
 * yet sent in this epoch. The sent marks are the encoder's own: the records'
 * receiver number is 1 for a rover and 2 for a base (the receiver server
 * hands its rover records over so), and every epoch is split from the first
 * message after set-up on. When they need more than 64 cells only the first
 * floor(64 / nsig) satellites are taken and marked as sent, and 1 is
 * returned (more messages follow); otherwise the marks of the system are
 * cleared and 0 returned. eligible[i] tells whether record i takes part;
 * rs[i] holds its ids when it does. */
int msmmasks(rtcmdecoder_t *rtcm, int sys, int nrec, uint8 *eligible, recsigs *rs, msmdata *d)
{
    uint8 sats[RTCM3_MAXMSMSAT + 1] = { 0 }, sigs[RTCM3_MAXMSMSIG + 1] = { 0 };
    for (int i = 0; i < nrec; i++) {
        const satobs_t *o = rtcm->obs.records + i;
        int id = msmsatid(sys, o->sat);
        eligible[i] = id && !rtcm->msmsent[o->sat - 1];
        if (!eligible[i]) continue;
        rs[i].id = id;
        for (int k = 0; k < NAV_NFREQ; k++) {
            int sig = rs[i].sig[k] = msmsigid(o->sat, o->code[k], &rs[i].fs[k]);
            if (!sig) continue;
            sats[id] = 1;
            sigs[sig] = 1;
        }
    }
    for (int id = 1; id <= RTCM3_MAXMSMSAT; id++) d->satpos[id] = sats[id] ? ++d->nsat : 0;
    for (int id = 1; id <= RTCM3_MAXMSMSIG; id++) d->sigpos[id] = sigs[id] ? ++d->nsig : 0;

    int split = d->nsat * d->nsig > RTCM3_MAXCELL;
    if (split) {
        d->nsat = RTCM3_MAXCELL / d->nsig;
        for (int id = 1; id <= RTCM3_MAXMSMSAT; id++) {
            if (d->satpos[id] > d->nsat) d->satpos[id] = 0;
        }
    }
    for (int i = 0; i < nrec; i++) {
        const satobs_t *o = rtcm->obs.records + i;
        if (!eligible[i]) continue;
        int p = d->satpos[rs[i].id];
        if (!p) continue;
        for (int k = 0; k < NAV_NFREQ; k++) {
            int sig = rs[i].sig[k];
            if (sig) d->cellnum[(p - 1) * d->nsig + d->sigpos[sig] - 1] = 1;
        }
        if (split) rtcm->msmsent[o->sat - 1] = 1;
    }
    if (!split) {
        const satspan &span = sysspans().of[sysindex(sys)];
        for (int sat = span.first; sat >= 1 && sat <= span.last; sat++) {
            if (satindexsys(sat, NULL) == sys) rtcm->msmsent[sat - 1] = 0;
        }
    }
    for (int c = 0; c < d->nsat * d->nsig; c++) {
        if (d->cellnum[c]) d->cellnum[c] = ++d->ncell;
    }
    return split;
}

/* Epoch time DF004 / DF416+DF034 / DF427 of the current time. */
uint32 msmepoch(const rtcmdecoder_t *rtcm, int sys)
{
    int week = 0;
    if (sys == SYS_GLO) {
        double t = etimetogpsweek(etimeadd(etimegps2utc(rtcm->time), 10800.0), &week);
        double dow = floor(t / 86400.0);
        return ((uint32)fieldint(dow) << 27) +
               (uint32)fieldint(roundhalf(fmod(t, 86400.0) * 1000.0));
    }
    double tow = sys == SYS_BDS ? etimetobdsweek(etimegps2bds(rtcm->time), &week)
                                : etimetogpsweek(rtcm->time, &week);
    double ms = roundhalf(tow * 1000.0);
    return ms >= 604800000.0 ? 0u : (uint32)fieldint(ms); /* the week's end is 0 of the next */
}

/* Satellite values of the chosen records: the first rough range and rate
 * found for each satellite, GLONASS channels as extended info; keeps each
 * signal's wavelength in rs for the cells. */
void msmsatdata(rtcmdecoder_t *rtcm, int sys, int nrec, const uint8 *eligible, recsigs *rs,
                msmdata *d)
{
    for (int k = 0; k < RTCM3_MAXMSMSAT; k++) d->info[k] = sys == SYS_GLO ? kUnknownInfo : 0;
    for (int i = 0; i < nrec; i++) {
        const satobs_t *o = rtcm->obs.records + i;
        int p = eligible[i] ? d->satpos[rs[i].id] : 0;
        if (!p) continue;
        if (sys == SYS_GLO) {
            int ch = glofreqchan(rtcm, o->sat);
            d->info[p - 1] = ch < 0 ? kUnknownInfo : ch;
        }
        for (int k = 0; k < NAV_NFREQ; k++) {
            if (!rs[i].sig[k]) continue;
            double lam = rs[i].lam[k] = satwavelen(o->sat, rs[i].fs[k] - 1, o->code[k], &rtcm->nav);
            if (d->rrng[p - 1] == 0.0 && o->range[k] != 0.0) {
                d->rrng[p - 1] = roundhalf(o->range[k] / kRangeMs / kP2_10) * kRangeMs * kP2_10;
            }
            /* phase-range rate of the Doppler: a positive Doppler is an
             * approaching satellite */
            if (d->rrate[p - 1] == 0.0 && o->doppler[k] != 0.0f) {
                d->rrate[p - 1] = roundhalf(-o->doppler[k] * lam);
            }
        }
    }
}

/* Cell values of the chosen records: residuals to the rough values, the
 * carrier-phase offsets and lock times. */
void msmcelldata(rtcmdecoder_t *rtcm, int nrec, const uint8 *eligible, const recsigs *rs,
                 msmdata *d)
{
    for (int i = 0; i < nrec; i++) {
        const satobs_t *o = rtcm->obs.records + i;
        int p = eligible[i] ? d->satpos[rs[i].id] : 0;
        if (!p) continue;
        for (int k = 0; k < NAV_NFREQ; k++) {
            int sig = rs[i].sig[k];
            if (!sig) continue;
            int c = d->cellnum[(p - 1) * d->nsig + d->sigpos[sig] - 1] - 1;
            if (c < 0) continue;
            double lam = rs[i].lam[k];
            double rr = d->rrng[p - 1];
            uint8 lli = o->lli[k];
            d->haspsr[c] = o->range[k] != 0.0;
            d->psr[c] = d->haspsr[c] ? o->range[k] - rr : 0.0;
            d->hascp[c] = o->phase[k] != 0.0 && lam > 0.0;
            d->cp[c] = 0.0;
            if (d->hascp[c]) {
                /* a whole number of wavelengths is taken out of the phase
                 * at a slip or when it drifts out of the field */
                double cp = o->phase[k] * lam - rr;
                double *off = &rtcm->lastphase[o->sat - 1][k];
                if ((lli & 1) || fabs(cp - *off) > kMaxFinePhase) {
                    *off = roundhalf(cp / lam) * lam;
                    lli |= 1;
                }
                d->cp[c] = cp - *off;
            }
            d->hasrate[c] = o->doppler[k] != 0.0f && lam > 0.0;
            d->rate[c] = d->hasrate[c] ? -o->doppler[k] * lam - d->rrate[p - 1] : 0.0;
            d->lock[c] = locksecs(o->time, &rtcm->locktime[o->sat - 1][k], lli);
            d->half[c] = (o->lli[k] >> 1) & 1;
            d->cnr[c] = o->snr[k] * kCnrUnit;
        }
    }
}

/* One field for every satellite, or for every cell, in turn. */
void roughms(writer *w, const msmdata *d)
{
    for (int k = 0; k < d->nsat; k++) {
        double r = d->rrng[k];
        uint32 v = kMaxRoughMs;
        if (r < 0.0 || r > kMaxRoughMs * kRangeMs) {
            dbgprint(2, "msm rough range overflow rrng=%.3f", r);
        } else if (r != 0.0) {
            v = (uint32)fieldint(floor(roundhalf(r / kRangeMs / kP2_10) / 1024.0));
        }
        w->u(8, v);
    }
}

void roughmod(writer *w, const msmdata *d)
{
    for (int k = 0; k < d->nsat; k++) {
        double r = d->rrng[k];
        uint32 v = 0;
        if (r > 0.0 && r <= kMaxRoughMs * kRangeMs) {
            /* a whole number of 2^-10 ms below 2^18: its remainder in
             * integers is exact */
            v = (uint32)((int64)roundhalf(r / kRangeMs / kP2_10) % 1024);
        }
        w->u(10, v);
    }
}

void extinfo(writer *w, const msmdata *d)
{
    for (int k = 0; k < d->nsat; k++) w->u(4, (uint32)d->info[k]);
}

void roughrate(writer *w, const msmdata *d)
{
    for (int k = 0; k < d->nsat; k++) {
        double r = d->rrate[k];
        int32 v = -(kMaxRoughRate + 1);
        if (!(fabs(r) <= kMaxRoughRate)) {
            dbgprint(2, "msm rough phase-range-rate overflow rrate=%.4f", r);
        } else {
            v = (int32)fieldint(roundhalf(r));
        }
        w->s(14, v);
    }
}

/* A signed cell field: round(x / unit) in bits, the field's invalid value
 * (its most negative) when absent or beyond limit. */
void cellfield(writer *w, const msmdata *d, const double *x, const uint8 *has, int bits,
               double unit, double limit)
{
    int32 invalid = -(int32)(1u << (bits - 1));
    for (int c = 0; c < d->ncell; c++) {
        int32 v = invalid;
        if (has[c] && !(fabs(x[c]) <= limit)) {
            dbgprint(2, "msm fine value overflow bits=%d value=%.4f", bits, x[c]);
        } else if (has[c]) {
            v = (int32)fieldint(roundhalf(x[c] / unit));
        }
        w->s(bits, v);
    }
}

void lockfield(writer *w, const msmdata *d, int ext)
{
    for (int c = 0; c < d->ncell; c++) {
        if (ext) {
            w->u(10, (uint32)msmlockind10(d->lock[c]));
        } else {
            w->u(4, (uint32)msmlockind4(d->lock[c]));
        }
    }
}

void halffield(writer *w, const msmdata *d)
{
    for (int c = 0; c < d->ncell; c++) w->u(1, (uint32)d->half[c]);
}

/* C/N0 clamped to its field (63 dB-Hz, or 1023 x 0.0625). */
void cnrfield(writer *w, const msmdata *d, int ext)
{
    for (int c = 0; c < d->ncell; c++) {
        double v = roundhalf(ext ? d->cnr[c] / kCnrExtUnit : d->cnr[c]);
        double top = ext ? 1023.0 : 63.0;
        w->u(ext ? 10 : 6, (uint32)fieldint(v > top ? top : v));
    }
}

} /* namespace */

int msmlockind4(int seconds)
{
    int64 t = (int64)seconds * 1000;
    if (t < 32) return 0;
    for (int k = 1; k <= 14; k++) {
        if (t < ((int64)1 << (k + 5))) return k;
    }
    return 15;
}

int msmlockind10(int seconds)
{
    int64 t = (int64)seconds * 1000;
    if (t < 0) return 0;
    if (t < 64) return (int)t;
    for (int n = 1; n <= 20; n++) {
        if (t < ((int64)64 << n)) return (int)(t / ((int64)1 << n)) + 32 * n;
    }
    return 704;
}

int encode_msm(rtcmdecoder_t *rtcm, int sys, int level, int sync)
{
    dbgprint(3, "encode_msm%d: sys=%d sync=%d", level, sys, sync);
    int base = msmbase(sys);
    if (!base || level < 1 || level > 7) return 0;

    /* marks of another epoch are stale */
    if (etimediff(rtcm->time, rtcm->msmsenttime) != 0.0) {
        memset(rtcm->msmsent, 0, sizeof(rtcm->msmsent));
        rtcm->msmsenttime = rtcm->time;
    }
    int nrec = rtcm->obs.count < 0             ? 0
               : rtcm->obs.count > RTCM_MAXOBS ? RTCM_MAXOBS
                                               : rtcm->obs.count;
    uint8 eligible[RTCM_MAXOBS];
    recsigs rs[RTCM_MAXOBS];
    msmdata data;
    /* counts, masks and rough values start empty; info and every cell field
     * are written for each satellite and cell the masks number */
    memset(&data, 0, offsetof(msmdata, info));
    msmdata *d = &data;
    int more = msmmasks(rtcm, sys, nrec, eligible, rs, d);
    rtcm->epochcomplete = !more;
    msmsatdata(rtcm, sys, nrec, eligible, rs, d);
    msmcelldata(rtcm, nrec, eligible, rs, d);

    writer w(rtcm->msgbuf, RTCM3_BODYSTART);
    w.u(12, (uint32)(base + level));
    w.u(12, (uint32)rtcm->staid);
    w.u(30, msmepoch(rtcm, sys));
    w.u(1, (uint32)(more ? 1 : sync));
    w.u(3, (uint32)rtcm->seqno);                                         /* issue of data station */
    w.u(7, (uint32)lockind7(locksecs(rtcm->time, &rtcm->starttime, 0))); /* session time */
    w.u(2, 0);                                                           /* clock steering */
    w.u(2, 0);                                                           /* external clock */
    w.u(1, 0);                                                           /* smoothing */
    w.u(3, 0);                                                           /* interval */
    uint64 satmask = 0;
    uint32 sigmask = 0;
    for (int id = 1; id <= RTCM3_MAXMSMSAT; id++)
        satmask = satmask << 1 | (d->satpos[id] ? 1u : 0u);
    for (int id = 1; id <= RTCM3_MAXMSMSIG; id++)
        sigmask = sigmask << 1 | (d->sigpos[id] ? 1u : 0u);
    w.u(32, (uint32)(satmask >> 32));
    w.u(32, (uint32)satmask);
    w.u(32, sigmask);
    /* the cell mask in pieces of up to 32 bits, first cell first */
    for (int c = 0, n = d->nsat * d->nsig; c < n; c += 32) {
        int len = n - c < 32 ? n - c : 32;
        uint32 bits = 0;
        for (int k = 0; k < len; k++) bits = bits << 1 | (d->cellnum[c + k] ? 1u : 0u);
        w.u(len, bits);
    }

    int full = level == 5 || level == 7, ext = level >= 6;
    if (level >= 4) roughms(&w, d);
    if (full) extinfo(&w, d);
    roughmod(&w, d);
    if (full) roughrate(&w, d);
    if (level != 2) {
        if (ext) {
            cellfield(&w, d, d->psr, d->haspsr, 20, kRangeMs * kP2_29, kMaxFineRange);
        } else {
            cellfield(&w, d, d->psr, d->haspsr, 15, kRangeMs * kP2_24, kMaxFineRange);
        }
    }
    if (level >= 2) {
        if (ext) {
            cellfield(&w, d, d->cp, d->hascp, 24, kRangeMs * kP2_31, kMaxFinePhase);
        } else {
            cellfield(&w, d, d->cp, d->hascp, 22, kRangeMs * kP2_29, kMaxFinePhase);
        }
        lockfield(&w, d, ext);
        halffield(&w, d);
    }
    if (level >= 4) cnrfield(&w, d, ext);
    if (full) cellfield(&w, d, d->rate, d->hasrate, 15, 0.0001, kMaxFineRate);
    return finishbody(rtcm, w);
}

int encode_msm1(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_msm(rtcm, sys, 1, sync);
}
int encode_msm2(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_msm(rtcm, sys, 2, sync);
}
int encode_msm3(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_msm(rtcm, sys, 3, sync);
}
int encode_msm4(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_msm(rtcm, sys, 4, sync);
}
int encode_msm5(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_msm(rtcm, sys, 5, sync);
}
int encode_msm6(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_msm(rtcm, sys, 6, sync);
}
int encode_msm7(rtcmdecoder_t *rtcm, int sys, int sync)
{
    return encode_msm(rtcm, sys, 7, sync);
}
