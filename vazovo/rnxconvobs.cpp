/*
 * Conversion of decoded messages into RINEX records: observation epochs with
 * time screening, slips carried over dropped epochs, half-cycle resolution
 * and two receiver-specific phase corrections (QZSS L2C quarter cycle,
 * GLONASS phase bias), RINEX 3.04 event records (flag 3) for a station
 * change, broadcast ephemerides by system and SBAS message 9 ephemerides
 * (RTCA DO-229).
 */
#include "vazovo/rnxconvobs.h"

#include "vazovo/rnx_internal.h"
#include "vazovo/rnxnavout.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Set by qzsl2phasefix from the RTCM station's receiver type and read by rcvglophbias; it keeps
// its value when a later station matches no known type.
int rnxrcvkind = 0;

namespace
{

const double kNavMargin = 7200.0;    /* ephemerides kept this far outside the span */
const double kGloNavMargin = 1800.0; /* GLONASS */
// GLONASS carriers are the base frequency plus channel times step, in Hz; e.g. channel 1 on L1 is
// 1602.5625 MHz.
const double kGloL1 = 1602e6, kGloL1Step = 562500.0;
const double kGloL2 = 1246e6, kGloL2Step = 437500.0;
// Time tolerance in seconds, the default for screening and for matching half-cycle spans.
const double kTimeTol = 0.005;

int navseparate(const rnxopts_t *opt)
{
    // RINEX 2 always gets one navigation file per system; later versions only when splitnav asks
    // for it.
    return opt->version <= 2.99 || opt->splitnav;
}

/* Screen of an ephemeris time against the span widened by a margin. */
int navscreen(epochtime_t t, const rnxopts_t *opt, double margin)
{
    // Only ends that are set are widened; an unset end stays zero.
    epochtime_t ts = opt->start, te = opt->end;
    if (ts.time) ts = etimeadd(ts, -margin);
    if (te.time) te = etimeadd(te, margin);
    return etimescreen(t, ts, te, 0.0);
}

} // namespace

float rcvglophbias(void)
{
    switch (rnxrcvkind) {
    case 1: return -71.94f;
    case 2: return -14.98f;
    default: return 0.0f;
    }
}

int convscreen(epochtime_t t, epochtime_t ts, epochtime_t te, double tint, double ttol)
{
    // A tolerance of zero or less falls back to 5 ms.
    double margin = ttol > 0.0 ? ttol : kTimeTol;
    // Interval check on the time of week: t is kept when (tow + 0.005) mod tint is at most 2 *
    // margin. With tint 30 and margin 0.005, tow 59.998 gives 0.003 and is kept; tow 45.0 gives
    // 15.005 and is dropped.
    if (tint > 0.0 && fmod(etimetogpsweek(t, NULL) + kTimeTol, tint) > 2.0 * margin) return 0;
    if (ts.time && etimediff(t, ts) < -margin) return 0;
    // Start admits epochs up to margin early; the end drops epochs from margin past te on.
    if (te.time && etimediff(t, te) >= margin) return 0;
    return 1;
}

void keepslips(uint8 slips[][3], const satobs_t *data, int n)
{
    for (int i = 0; i < n; i++) {
        if (data[i].sat < 1 || data[i].sat > MAXSAT) continue;
        for (int k = 0; k < 3; k++) {
            // Only the slip bit (value 1) of each of the three frequency slots is accumulated, per
            // satellite.
            if (data[i].lli[k] & 1) slips[data[i].sat - 1][k] |= 1;
        }
    }
}

void putslips(uint8 slips[][3], satobs_t *data, int n)
{
    for (int i = 0; i < n; i++) {
        if (data[i].sat < 1 || data[i].sat > MAXSAT) continue;
        for (int k = 0; k < 3; k++) {
            if (slips[data[i].sat - 1][k] & 1) data[i].lli[k] |= 1;
            // Each written satellite takes any slip from dropped epochs, and its stored bits are
            // then cleared; satellites absent from the epoch keep theirs for later.
            slips[data[i].sat - 1][k] = 0;
        }
    }
}

void halfcyc_track(halfcyctable_t *halfc, const satobs_t *data)
{
    if (data->sat < 1 || data->sat > MAXSAT) return;
    for (int k = 0; k < 3; k++) {
        int *tracking = &halfc->tracking[data->sat - 1][k];
        halfcycspan_t **head = &halfc->spans[data->sat - 1][k];
        // A slip ends the current ambiguity span, so the next half-cycle flag opens a new one.
        if (data->lli[k] & 1) *tracking = 0;
        if (data->lli[k] & 2) {
            // While tracking, a half-cycle flag stretches the newest span to this epoch; otherwise
            // a new unresolved span opens at this time.
            if (*tracking && *head) {
                (*head)->te = data->time;
            } else {
                halfcycspan_t *p = (halfcycspan_t *)calloc(1, sizeof(halfcycspan_t));
                if (!p) return;
                p->ts = p->te = data->time;
                p->stat = 0;
                p->next = *head;
                *head = p;
                *tracking = 1;
            }
        } else if (*tracking && *head && data->phase[k] != 0.0) {
            (*head)->stat = (data->lli[k] & 64) ? 2 : (data->lli[k] & 128) ? 3 : 1;
        }
    }
}

void halfcyc_fix(const halfcyctable_t *halfc, satobs_t *data)
{
    if (data->sat < 1 || data->sat > MAXSAT) return;
    for (int k = 0; k < 3; k++) {
        for (halfcycspan_t *p = halfc->spans[data->sat - 1][k]; p; p = p->next) {
            // Unresolved spans, and spans not covering the epoch within 5 ms, are skipped.
            if (p->stat == 0 || etimediff(data->time, p->ts) < -kTimeTol ||
                etimediff(data->time, p->te) > kTimeTol) {
                continue;
            }
            if (p->stat == 2)
                data->phase[k] -= 0.5;
            else if (p->stat == 3)
                data->phase[k] += 0.5;
            // The half-cycle flag is cleared for every resolved span covering the epoch, including
            // status 1, where the phase is unchanged.
            data->lli[k] &= (uint8)~2;
        }
    }
}

void halfcyc_dump(const halfcyctable_t *halfc)
{
    for (int i = 0; i < MAXSAT; i++) {
        for (int k = 0; k < 3; k++) {
            for (halfcycspan_t *p = halfc->spans[i][k]; p; p = p->next) {
                char ts[32], te[32];
                etimetostr(p->ts, ts, 2);
                etimetostr(p->te, te, 2);
                dbgprint(2, "%s L%d : %s - %s : %d\n", satidtext(i + 1), k + 1, ts, te, p->stat);
            }
        }
    }
}

void halfcyc_free(halfcyctable_t *halfc)
{
    for (int i = 0; i < MAXSAT; i++) {
        for (int k = 0; k < 3; k++) {
            halfcycspan_t *p = halfc->spans[i][k];
            while (p) {
                halfcycspan_t *next = p->next;
                free(p);
                p = next;
            }
            // Heads are reset so the table can be filled again after freeing.
            halfc->spans[i][k] = NULL;
        }
    }
}

void qzsl2phasefix(satobs_t *data, int n, const station_t *sta)
{
    // a and b hold the first two distinct GPS L2 codes, and c the first QZSS L2 code, from records
    // not yet marked by rcv.
    int a = 0, b = 0, c = 0;
    for (int i = 0; i < n; i++) {
        int code = data[i].code[1], sys = satindexsys(data[i].sat, NULL);
        if (!code || data[i].rcv) continue;
        if (sys == SYS_GPS) {
            if (!a)
                a = code;
            else if (code != a && !b)
                b = code;
            else if (code != a && code != b)
                dbgprint(3, "~~~gps RTCM L2 code: %d %d %d;\n", a, b, code);
        } else if (sys == SYS_QZS) {
            if (!c)
                c = code;
            else if (code != c)
                dbgprint(3, "~~~qzss RTCM L2 code: %d %d;\n", c, code);
        }
    }
    double quarter;
    // OEM7 always gets minus a quarter cycle; MB-TWO gets plus a quarter only above firmware 3.66,
    // with GPS codes exactly 2W and 2L and QZSS on 2L. rnxrcvkind is set before that test, so the
    // GLONASS bias applies even when the QZSS shift does not.
    if (!strncmp(sta->rectype, "NOV OEM7", 8)) {
        rnxrcvkind = 1;
        quarter = -0.25;
    } else if (!strncmp(sta->rectype, "ASHTECH MB-TWO", 14)) {
        rnxrcvkind = 2;
        int w = obscodeparse("2W", NULL), l = obscodeparse("2L", NULL);
        int pair = (a == w && b == l) || (a == l && b == w);
        if (!(atof(sta->recver) > 3.66 && pair && c == l)) return;
        quarter = 0.25;
    } else {
        return;
    }
    // rcv marks a record as handled, so a record passed again gets no second quarter cycle; every
    // record is marked, QZSS or not.
    for (int i = 0; i < n; i++) {
        if (data[i].rcv) continue;
        data[i].rcv = 1;
        // Only nonzero L2 phases are shifted.
        if (satindexsys(data[i].sat, NULL) == SYS_QZS && fabs(data[i].phase[1]) > 1e-9) {
            data[i].phase[1] += quarter;
        }
    }
}

void outrnxevent(FILE *fp, const rnxopts_t *opt, int staid, const stationrec_t *stas)
{
    (void)opt;
    dbgprint(2, "outrnxevent: staid=%d\n", staid);
    const stationrec_t *p = stas;
    while (p && p->staid != staid) p = p->next;

    // Event flag 3 with the count of header lines that follow: 6 when the station is in the list,
    // 2 (comment and marker name) when not.
    fprintf(fp, "%31s%d%3d\n", "", 3, p ? 6 : 2);
    fprintf(fp, "station ID: %4d%44s%-20s\n", staid, "", "COMMENT");
    fprintf(fp, "%04d%-56s%-20s\n", staid, "", "MARKER NAME");
    if (!p) return;
    const station_t *s = &p->sta;
    fprintf(fp, "%-20.20s%-20.20s%-20.20s%-20s\n", s->recsno, s->rectype, s->recver,
            "REC # / TYPE / VERS");
    fprintf(fp, "%-20.20s%-20.20s%-20.20s%-20s\n", s->antsno, s->antdes, "", "ANT # / TYPE");
    fprintf(fp, "%14.4f%14.4f%14.4f%-18s%-20s\n", s->pos[0], s->pos[1], s->pos[2], "",
            "APPROX POSITION XYZ");
    double enu[3] = { s->del[0], s->del[1], s->del[2] }, hen[3] = { 0.0, 0.0, 0.0 };
    // Same height fallback and rotation as the option copy, except that an XYZ delta without a
    // station position is written as zero.
    if (s->del[0] == 0.0 && s->del[1] == 0.0 && s->del[2] == 0.0) {
        hen[0] = s->hgt;
    } else {
        if (s->deltype != 0) {
            enu[0] = enu[1] = enu[2] = 0.0;
            if (s->pos[0] != 0.0 || s->pos[1] != 0.0 || s->pos[2] != 0.0) {
                double geo[3];
                xyztogeo(s->pos, geo);
                enufromxyz(geo, s->del, enu);
            }
        }
        hen[0] = enu[2];
        hen[1] = enu[0];
        hen[2] = enu[1];
    }
    fprintf(fp, "%14.4f%14.4f%14.4f%-18s%-20s\n", hen[0], hen[1], hen[2], "",
            "ANTENNA: DELTA H/E/N");
}

void convobs(FILE **out, rnxopts_t *opt, convinput_t *in, int *staid, const stationrec_t *stas,
             halfcyctable_t *halfc, int *counts, uint8 slips[][3], int antenna)
{
    dbgprint(3, "convobs :\n");
    // The secondary antenna writes to output slot 8 and the main one to slot 0; counts uses the
    // same index.
    int slot = antenna ? 8 : 0;
    obs_t *obs = in->obs[antenna ? 1 : 0];
    if (!out[slot] || !obs || obs->count <= 0) return;
    epochtime_t t = obs->records[0].time;

    // Epochs earlier than the start by more than the tolerance are dropped before their slips are
    // kept.
    if (opt->start.time && etimediff(t, opt->start) < -opt->tolerance) return;
    keepslips(slips, obs->records, obs->count);
    if (!convscreen(t, opt->start, opt->end, opt->interval, opt->tolerance)) return;
    // Slips are kept for every epoch past the start but put back only into the epochs that are
    // written.
    putslips(slips, obs->records, obs->count);

    if (in->format == CONV_RTCM2 || in->format == CONV_RTCM3) {
        // A change of RTCM station writes an event record, except for the first station seen
        // (staid still negative), which only sets it.
        if (in->rtcm.staid != *staid) {
            if (*staid >= 0) outrnxevent(out[slot], opt, in->rtcm.staid, stas);
            *staid = in->rtcm.staid;
        }
    }
    if (opt->halfcycle) {
        for (int i = 0; i < obs->count; i++) halfcyc_fix(halfc, obs->records + i);
    }
    // The RTCM station is passed for every format; for other input it is the zero-filled
    // decoder's, whose empty receiver type matches neither known type.
    qzsl2phasefix(obs->records, obs->count, &in->rtcm.station);

    double bias = rcvglophbias();
    // The bias in meters becomes cycles by dividing by the wavelength: kind 1 with channel 1 on L1
    // (about 0.18707 m) adds about -384.6 cycles to each nonzero phase.
    for (int i = 0; bias != 0.0 && i < obs->count; i++) {
        satobs_t *r = obs->records + i;
        if (satindexsys(r->sat, NULL) != SYS_GLO) continue;
        for (int k = 0; k < 3; k++) {
            if (r->phase[k] == 0.0) continue;
            double f = k == 0 ? kGloL1 + kGloL1Step * r->freq_channel
                              : kGloL2 + kGloL2Step * r->freq_channel;
            r->phase[k] += bias / (VZ_CLIGHT / f);
        }
    }
    sortobs(obs);
    outrnxobsb(out[slot], opt, obs->records, obs->count, 0);

    // firstobs is set once, from the first written epoch; rtcm2opt compares station times with it.
    if (opt->firstobs.time == 0) opt->firstobs = t;
    opt->lastobs = t;
    counts[slot]++;
}

void convnav(FILE **out, rnxopts_t *opt, const convinput_t *in, int *counts)
{
    dbgprint(3, "convnav :\n");
    // Output slots: 1 GPS or all systems, and with separate files 2 GLONASS, 3 SBAS, 4 QZSS, 5
    // Galileo, 6 BeiDou, 7 NavIC.
    int prn, sep = navseparate(opt);
    int sys = satindexsys(in->sat, &prn) & opt->systems;
    if (!sys || opt->excluded[in->sat - 1]) return;
    // GLONASS ephemerides are kept within 30 minutes of the span, others within 2 hours.
    if (!navscreen(in->time, opt, sys == SYS_GLO ? kGloNavMargin : kNavMargin)) return;

    int slot;
    switch (sys) {
    case SYS_GPS: slot = 1; break;
    case SYS_SBS: slot = sep ? 3 : 1; break;
    case SYS_GLO: slot = sep ? 2 : 1; break;
    case SYS_GAL: slot = sep ? 5 : 1; break;
    case SYS_QZS: slot = sep ? 4 : 1; break;
    case SYS_BDS: slot = sep ? 6 : 1; break;
    case SYS_IRN: slot = sep ? 7 : 1; break;
    default: return;
    }
    if (!out[slot]) return;
    int ok;
    if (sys == SYS_GLO) {
        // GLONASS records are indexed by PRN, SBAS ones by PRN - 120 and the rest by satellite
        // number; each index is checked against its table's count.
        if (prn < 1 || prn > in->nav->ng) return;
        ok = outrnxgnavb(out[slot], opt, in->nav->geph + prn - 1);
    } else if (sys == SYS_SBS) {
        if (prn - 120 < 0 || prn - 120 >= in->nav->ns) return;
        ok = outrnxhnavb(out[slot], opt, in->nav->seph + prn - 120);
    } else {
        if (in->sat > in->nav->n) return;
        ok = outrnxephnavb(out[slot], opt, in->nav->eph + in->sat - 1);
    }
    // counts grows only when the writer reports a record written.
    if (ok) counts[slot]++;
}

void convsbs(FILE **out, rnxopts_t *opt, convinput_t *in, int *counts)
{
    dbgprint(3, "convsbs :\n");
    if (in->format < RAWFMT_OEM4 || in->format > RAWFMT_LEXR) return;
    const sbasframe_t *msg = &in->raw[0].sbas_frame;
    // Corrections are updated from every message before any filter, so a message that is not
    // written still feeds the navigation data.
    int type = sbsupdatecorr(msg, in->nav);
    int prn = msg->prn, sat;
    // PRN 120..142 are SBAS and 193..202 QZSS; other PRNs are reported and dropped.
    if (prn >= 120 && prn <= 142)
        sat = satindex(SYS_SBS, prn);
    else if (prn >= 193 && prn <= 202)
        sat = satindex(SYS_QZS, prn);
    else {
        dbgprint(2, "sbas message satellite error: prn=%d\n", prn);
        return;
    }
    if (!sat || opt->excluded[sat - 1]) return;
    // Only message type 9 from an SBAS PRN is written, and only when SBAS is selected.
    if (type != 9 || !(opt->systems & SYS_SBS) || prn > 142) return;
    if (!navscreen(in->time, opt, kNavMargin)) return;
    int slot = navseparate(opt) ? 3 : 1;
    // seph is indexed by PRN - 120 and bounded by ns.
    if (!out[slot] || prn - 120 >= in->nav->ns) return;
    if (outrnxhnavb(out[slot], opt, in->nav->seph + prn - 120)) counts[slot]++;
}

void convlex(FILE **out, rnxopts_t *opt, const convinput_t *in, int *counts)
{
    /* LEX messages have no RINEX form and no file of their own. */
    (void)out;
    (void)opt;
    (void)in;
    (void)counts;
    dbgprint(3, "convlex :\n");
}
