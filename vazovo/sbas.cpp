/*
 * SBAS messages and corrections after RTCA DO-229: the message log formats
 * (this library's own line, receiver logs with calendar times, the
 * "#RAWWAASFRAMEA" ASCII log and "$FRMA" sentences), the assembly of a
 * message from a receiver's eight 32-bit words with its CRC-24Q, the update
 * of the corrections in navdata_t by message type (PRN mask, fast and
 * long-term corrections, integrity, degradation, GEO navigation message,
 * ionospheric grid mask and delays), and their use: satellite corrections,
 * grid ionospheric delay and the DO-229 tropospheric model.
 */
#include "vazovo/sbas.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Upper bounds for the paths that sbsreadmsgt expands: at most kMaxFiles paths of kPathLen bytes
// each, all carved out of one block.
const int kMaxFiles = 1024;
const int kPathLen = 1024;
// Capacity given to an empty message list on its first append; addmsg doubles it after that.
const int kFirstList = 1024;
// A message is 226 bits (8 preamble, 6 type, 212 data), so it fills 28 whole bytes plus the top
// two bits of a 29th.
const int kMsgBytes = 29;
const int kMaskBits = 210;
// Each of types 2..5 carries 13 fast corrections, so type 2 feeds mask slots 0..12, type 3 slots
// 13..25, type 5 slots 39..51; type 6 picks its IODF and type 24 its block by the same grouping.
const int kFastPerMsg = 13;
// storefast derives a range-rate only when two fast corrections for a slot are at most this far
// apart.
const double kFastMaxDt = 18.0;  /* s between fast corrections for a rate */
const double kFastMaxAge = 30.0; /* s */
const double kLongMaxAge = 1800.0;
// Two GEO navigation messages whose reference times differ by less than this (s) count as the same
// message, and the second is refused.
const double kSameT0 = 0.001;
// Earth radius and ionospheric shell height handed to ionpiercepoint for the pierce point and
// obliquity factor.
const double kIonoRe = 6378.1363; /* km */
const double kIonoHgt = 350.0;    /* km */

/* Variances (m^2) by stored UDRE (received + 1), degradation factors by
 * indicator and variances by stored GIVE (received + 1). */
const double kUdreVar[15] = { 0.0,    0.052,  0.0924, 0.1444, 0.283,  0.4678,   0.8315,  1.2992,
                              1.8709, 2.5465, 3.326,  5.1968, 20.787, 230.9661, 2078.695 };
// Indexed by the received degradation indicator 1..15; the value at index 0 is also what degfactor
// returns for an indicator 0 or one outside that range.
const double kDegFactor[16] = {
    0.0058, 0.00005, 0.00009, 0.00012, 0.00015, 0.0002, 0.0003, 0.00045,
    0.0006, 0.0009,  0.0015,  0.0021,  0.0027,  0.0033, 0.0046, 0.0058
};
const double kGiveVar[16] = { 0.0,    0.0084, 0.0333, 0.0749, 0.1331, 0.2079, 0.2994, 0.4075,
                              0.5322, 0.6735, 0.8315, 1.1974, 1.8709, 3.326,  20.787, 187.0826 };

// Takes the stored UDRE, which is the received indicator plus one: stored 1..14 picks its
// variance, anything else gives 0.
double udrevar(int udre)
{
    return udre >= 1 && udre <= 14 ? kUdreVar[udre] : 0.0;
}

// For example ai = 0 gives 0.0058, the same factor as ai = 15.
double degfactor(int ai)
{
    return ai >= 1 && ai <= 15 ? kDegFactor[ai] : kDegFactor[0];
}

double givevar(int give)
{
    return give >= 1 && give <= 15 ? kGiveVar[give] : 0.0;
}

uint32 getu(const uint8 *msg, int pos, int len)
{
    return rdbitsu(msg, pos, len);
}

int32 gets(const uint8 *msg, int pos, int len)
{
    return rdbitss(msg, pos, len);
}

// A time whose seconds and fraction are both zero marks a correction or grid point that was never
// received.
int timeset(epochtime_t t)
{
    return t.time != 0 || t.sec != 0.0;
}

epochtime_t msgtime(const sbasframe_t *m)
{
    return gpsweektoetime(m->week, m->tow);
}

/* A time of day of 13 bits (16 s units) placed within +-12 h of the
 * message's time. */
epochtime_t placetod(const sbasframe_t *m, int value)
{
    // Example: tow 172900 is 100 s into its day; value 5396 gives 86336 s, so d = 86236 > 43200
    // and becomes -164, placing the time 164 s before the message, late on the previous day.
    double d = 16.0 * value - fmod((double)m->tow, 86400.0);
    if (d < -43199.0) {
        d += 86400.0;
    } else if (d > 43200.0) {
        d -= 86400.0;
    }
    return gpsweektoetime(m->week, m->tow + d);
}

/* ---- message logs ------------------------------------------------------ */

/* Text after the n-th comma of s (n >= 1); null when there are fewer. */
const char *afterfield(const char *s, int n)
{
    // Example: for "a,b,c" and n = 2 the walk stops past the second comma and returns "c".
    for (int i = 0; i < n; i++) {
        s = strchr(s, ',');
        if (!s) return NULL;
        s++;
    }
    return s;
}

int addmsg(sbasframelist_t *sbs, const sbasframe_t *m)
{
    // Grows the array by doubling (1024, 2048, ...) so repeated appends stay cheap.
    if (sbs->n >= sbs->nmax) {
        int cap = sbs->nmax <= 0 ? kFirstList : sbs->nmax * 2;
        sbasframe_t *p = (sbasframe_t *)realloc(sbs->msgs, sizeof(sbasframe_t) * (size_t)cap);
        // On failure the whole list is released and left empty (n and nmax 0), so a caller never
        // sees a partial list.
        if (!p) {
            dbgprint(1, "readsbsmsg malloc error: nmax=%d", cap);
            free(sbs->msgs);
            sbs->msgs = NULL;
            sbs->n = sbs->nmax = 0;
            return 0;
        }
        sbs->msgs = p;
        sbs->nmax = cap;
    }
    sbs->msgs[sbs->n++] = *m;
    return 1;
}

/* Reads one log file; 0 when memory ran out. */
int readmsgs(const char *file, int sel, epochtime_t ts, epochtime_t te, sbasframelist_t *sbs)
{
    dbgprint(3, "readmsgs: file=%s sel=%d", file, sel);
    // A file that cannot be opened only logs and returns 1, so sbsreadmsgt goes on with its next
    // file.
    FILE *fp = fopen(file, "r");
    if (!fp) {
        dbgprint(2, "sbas message file open error: %s", file);
        return 1;
    }
    char line[1024];
    while (fgets(line, sizeof(line), fp)) {
        int week = 0, prn = 0, ch = 0, type = 0;
        double tow = 0.0, ep[6];
        const char *p = NULL;
        // This library's own line, as written by sbsoutmsg: week, time of week, PRN, then the hex
        // after ": ".
        if (sscanf(line, "%d %lf %d", &week, &tow, &prn) == 3 && (p = strstr(line, ": "))) {
            p += 2;
        } else if (sscanf(line, "%d %lf %lf %lf %lf %lf %lf %d", &prn, ep, ep + 1, ep + 2, ep + 3,
                          ep + 4, ep + 5, &type) == 8) {
            // A two-digit year below 70 is taken as 20xx, otherwise as 19xx.
            ep[0] += ep[0] < 70.0 ? 2000.0 : 1900.0;
            tow = etimetogpsweek(caltoetime(ep), &week);
            // In this receiver log the hex starts at a fixed column, one further when the message
            // type has two digits.
            size_t at = type >= 10 ? 25 : 24;
            if (strlen(line) <= at) continue;
            p = line + at;
        } else if (!strncmp(line, "#RAWWAASFRAMEA", 14)) {
            // Week and time of week follow the fifth comma of the header; after the ';' come
            // channel and PRN, and the hex follows three more commas.
            const char *q = afterfield(line, 5);
            const char *s = strchr(line, ';');
            if (!q || !s || sscanf(q, "%d,%lf", &week, &tow) < 2) continue;
            if (sscanf(s + 1, "%d,%d", &ch, &prn) < 2) continue;
            if (!(p = afterfield(s + 1, 3))) continue;
        } else if (!strncmp(line, "$FRMA", 5)) {
            const char *q = afterfield(line, 1);
            if (!q || sscanf(q, "%d,%lf,%d", &week, &tow, &prn) < 3) continue;
            if (!(p = afterfield(q, 6))) continue;
            // Example: a week of 900 read from the sentence becomes 1924.
            if (week < 1024) week += 1024; /* a week number modulo 1024 */
        } else {
            continue;
        }
        /* a time of week outside the week is a broken line (and would not fit
         * the record's whole seconds) */
        if (!(tow >= 0.0 && tow <= 604800.0)) continue;
        // sel 0 keeps every PRN; any other value keeps only that PRN.
        if (sel != 0 && sel != prn) continue;
        epochtime_t t = gpsweektoetime(week, tow);
        if (!etimescreen(t, ts, te, 0.0)) continue;

        sbasframe_t m;
        memset(&m, 0, sizeof(m));
        m.week = week;
        // The record holds whole seconds, so the time of week is rounded to the nearest second.
        m.tow = (int)(tow + 0.5);
        m.prn = prn;
        // Parsing stops at the first pair that is not hex; the bytes after it keep the zeros from
        // the memset.
        for (int i = 0; i < kMsgBytes; i++) {
            unsigned b;
            if (sscanf(p, "%2X", &b) < 1) break;
            m.msg[i] = (uint8)b;
            p += 2;
        }
        // Only the top two bits of the last byte belong to the 226-bit message, so the rest is
        // cleared.
        m.msg[kMsgBytes - 1] &= 0xC0;
        if (!addmsg(sbs, &m)) {
            fclose(fp);
            return 0;
        }
    }
    fclose(fp);
    return 1;
}

// Orders by week, then time of week, then PRN; equal records are all kept.
int cmpmsgs(const void *a, const void *b)
{
    const sbasframe_t *p = (const sbasframe_t *)a, *q = (const sbasframe_t *)b;
    if (p->week != q->week) return p->week < q->week ? -1 : 1;
    if (p->tow != q->tow) return p->tow < q->tow ? -1 : 1;
    return p->prn - q->prn;
}

/* ---- corrections by message type -------------------------------------- */

/* Type 1: PRN mask. */
int decode_sbstype1(const sbasframe_t *m, sbassatcorr_t *sbssat)
{
    dbgprint(4, "decode_sbstype1:");
    int n = 0;
    // Each set mask bit from 14 to 223 appends one entry, so entry n is the n-th set bit; the
    // fast, integrity and degradation data of later messages are laid out in this same order.
    for (int i = 1; i <= kMaskBits && n < MAXSAT; i++) {
        if (!getu(m->msg, 13 + i, 1)) continue;
        int sat = 0;
        // Mask slots 1..37 map to GPS PRNs, 38..61 to GLONASS slots 1..24, 120..138 to SBAS PRNs
        // and 193..202 to QZSS PRNs.
        if (i <= 37) {
            sat = satindex(SYS_GPS, i);
        } else if (i <= 61) {
            sat = satindex(SYS_GLO, i - 37);
        } else if (i <= 119) {
            sat = 0;
        } else if (i <= 138) {
            sat = satindex(SYS_SBS, i);
        } else if (i <= 182) {
            sat = 0;
        } else if (i <= 192) {
            sat = satindex(SYS_SBS, i + 10);
        } else if (i <= 202) {
            sat = satindex(SYS_QZS, i);
        }
        // A set bit whose system is not numbered here still takes its place with sat 0, keeping
        // the later slots aligned with the mask.
        sbssat->sat[n++].sat = sat;
    }
    sbssat->iodp = (int)getu(m->msg, 224, 2);
    sbssat->nsat = n;
    dbgprint(5, "decode_sbstype1: nprn=%d iodp=%d", n, sbssat->iodp);
    return 1;
}

/* One fast correction into an entry, with its rate against the last one. */
void storefast(sbassatentry_t *e, epochtime_t t0, double prc, int udre, int iodf, int withrate)
{
    sbasfastcorr_t *f = &e->fcorr;
    double dt = etimediff(t0, f->t0);
    // Example: a PRC of 2.0 m followed 6 s later by 2.6 m gives rrc 0.1 m/s; without rate (type
    // 24), a gap above 18 s, a non-increasing time, no previous time or ai 0, rate and gap are
    // zeroed.
    if (!withrate || !timeset(f->t0) || dt <= 0.0 || dt > kFastMaxDt || f->ai == 0) {
        f->rrc = 0.0;
        f->dt = 0.0;
    } else {
        f->rrc = (prc - f->prc) / dt;
        f->dt = dt;
    }
    f->t0 = t0;
    f->prc = prc;
    // Stored as received indicator plus one, the convention udrevar and sbsfastcorr expect.
    f->udre = (int16)(udre + 1);
    f->iodf = iodf;
}

/* Types 0 and 2..5: fast corrections. */
int decode_sbstype2(const sbasframe_t *m, sbassatcorr_t *sbssat)
{
    dbgprint(4, "decode_sbstype2:");
    // The type is the 6 bits after the 8-bit preamble; type 0 is decoded with the layout of type
    // 2.
    int type = m->msg[1] >> 2;
    if (type == 0) type = 2;
    int iodf = (int)getu(m->msg, 14, 2);
    // Corrections built against another PRN mask issue would land on the wrong satellites, so the
    // message is refused.
    if ((int)getu(m->msg, 16, 2) != sbssat->iodp) return 0;
    int first = kFastPerMsg * (type - 2);
    for (int i = 0; i < kFastPerMsg; i++) {
        int j = first + i;
        if (j >= sbssat->nsat || j >= MAXSAT) break;
        int udre = (int)getu(m->msg, 174 + 4 * i, 4);
        // 12-bit signed value in 0.125 m units: a raw -40 gives -5.0 m, and the range is about
        // +-256 m.
        double prc = gets(m->msg, 18 + 12 * i, 12) * 0.125;
        storefast(sbssat->sat + j, msgtime(m), prc, udre, iodf, 1);
    }
    dbgprint(5, "decode_sbstype2: type=%d iodf=%d", type, iodf);
    return 1;
}

/* Type 6: integrity information. */
int decode_sbstype6(const sbasframe_t *m, sbassatcorr_t *sbssat)
{
    dbgprint(4, "decode_sbstype6:");
    int iodf[4];
    for (int k = 0; k < 4; k++) iodf[k] = (int)getu(m->msg, 14 + 2 * k, 2);
    for (int i = 0; i < sbssat->nsat && i < 51; i++) {
        // A UDRE is replaced only where the stored fast correction carries the IODF given for its
        // block of 13.
        if (sbssat->sat[i].fcorr.iodf != iodf[i / kFastPerMsg]) continue;
        sbssat->sat[i].fcorr.udre = (int16)(getu(m->msg, 22 + 4 * i, 4) + 1);
    }
    dbgprint(5, "decode_sbstype6: iodf=%d %d %d %d", iodf[0], iodf[1], iodf[2], iodf[3]);
    return 1;
}

/* Type 7: fast correction degradation factors. */
int decode_sbstype7(const sbasframe_t *m, sbassatcorr_t *sbssat)
{
    dbgprint(4, "decode_sbstype7");
    if ((int)getu(m->msg, 18, 2) != sbssat->iodp) return 0;
    // The system latency is kept here and added to every fast correction's age in sbsfastcorr.
    sbssat->tlat = (int)getu(m->msg, 14, 4);
    for (int i = 0; i < sbssat->nsat && i < 51; i++) {
        sbssat->sat[i].fcorr.ai = (int16)getu(m->msg, 22 + 4 * i, 4);
    }
    return 1;
}

/* Type 9: GEO navigation message. */
int decode_sbstype9(const sbasframe_t *m, navdata_t *nav)
{
    dbgprint(4, "decode_sbstype9:");
    int sat = satindex(SYS_SBS, m->prn);
    if (!sat) {
        dbgprint(2, "invalid prn in sbas type 9: prn=%3d", m->prn);
        return 0;
    }
    const uint8 *b = m->msg;
    sbaseph_t e;
    memset(&e, 0, sizeof(e));
    e.sat = sat;
    // The 13-bit reference time of day is placed in the day around the message's own time.
    e.t0 = placetod(m, (int)getu(b, 22, 13));
    e.tof = msgtime(m);
    e.sva = (int)getu(b, 35, 4);
    // An accuracy indicator of 15 marks the GEO as unhealthy.
    e.svh = e.sva == 15 ? 1 : 0;
    e.pos[0] = gets(b, 39, 30) * 0.08;
    e.pos[1] = gets(b, 69, 30) * 0.08;
    e.pos[2] = gets(b, 99, 25) * 0.4;
    e.vel[0] = gets(b, 124, 17) * 0.000625;
    e.vel[1] = gets(b, 141, 17) * 0.000625;
    e.vel[2] = gets(b, 158, 18) * 0.004;
    e.acc[0] = gets(b, 176, 10) * 0.0000125;
    e.acc[1] = gets(b, 186, 10) * 0.0000125;
    e.acc[2] = gets(b, 196, 10) * 0.0000625;
    e.af0 = gets(b, 206, 12) * (1.0 / 2147483648.0);
    e.af1 = gets(b, 218, 8) * (1.0 / 1099511627776.0);

    int slot = m->prn - 120;
    // seph holds the current message of PRN 120..142 at PRN - 120 and the one before at PRN - 120
    // + 23, so at least 46 entries are required.
    if (!nav->seph || nav->ns < 2 * 23 || slot < 0 || slot >= 23) return 0;
    if (fabs(etimediff(nav->seph[slot].t0, e.t0)) < kSameT0) return 0;
    // The current message moves to the second half before the new one takes its place.
    nav->seph[slot + 23] = nav->seph[slot];
    nav->seph[slot] = e;
    return 1;
}

/* IGP band definitions of DO-229: latitude (bands 0..8) or longitude (bands
 * 9, 10) of the n-th point of a meridian or parallel. */
int meridianlats(int lon, int *lats)
{
    int n = 0;
    // Latitudes of one DO-229 meridian: -85 only where lon - 40 is a multiple of 90, +85 only
    // where lon is, +-65 and +-75 where lon is a multiple of 10. Example: lon -180 gives 28
    // points, -175 gives 23, and band 0's eight meridians -180..-145 hold 201.
    int north85 = ((lon % 90) + 90) % 90 == 0;
    int south85 = (((lon - 40) % 90) + 90) % 90 == 0;
    int even10 = ((lon % 10) + 10) % 10 == 0;
    if (south85) lats[n++] = -85;
    if (even10) {
        lats[n++] = -75;
        lats[n++] = -65;
    }
    // The 23 latitudes -55..55 appear on every meridian.
    for (int l = -55; l <= 55; l += 5) lats[n++] = l;
    if (even10) {
        lats[n++] = 65;
        lats[n++] = 75;
    }
    if (north85) lats[n++] = 85;
    return n;
}

/* Latitude and longitude of mask bit j (1..201) of a band; 0 when the bit
 * names no point. */
int igppoint(int band, int j, int *lat, int *lon)
{
    int first = 1;
    if (band <= 8) {
        for (int k = 0; k < 8; k++) {
            // Band b covers the eight meridians 5 degrees apart starting at -180 + 40b, and the
            // mask bits count through their points in order.
            int mlon = -180 + 40 * band + 5 * k;
            int lats[32];
            int n = meridianlats(mlon, lats);
            if (j < first + n) {
                *lat = lats[j - first];
                *lon = mlon;
                return 1;
            }
            first += n;
        }
        return 0;
    }
    // Bands 9 (north) and 10 (south) list parallels 60, 65, 70, 75 and 85 degrees with 72, 36, 36,
    // 36 and 12 points, 192 in all.
    static const int plat[5] = { 60, 65, 70, 75, 85 };
    static const int pcount[5] = { 72, 36, 36, 36, 12 };
    static const int pstep[5] = { 5, 10, 10, 10, 30 };
    for (int k = 0; k < 5; k++) {
        if (j < first + pcount[k]) {
            // At -85 degrees the points start at -170 instead of -180.
            int start = (band == 10 && k == 4) ? -170 : -180;
            *lat = band == 9 ? plat[k] : -plat[k];
            *lon = start + pstep[k] * (j - first);
            return 1;
        }
        first += pcount[k];
    }
    return 0;
}

/* Type 18: ionospheric grid point mask of one band. */
int decode_sbstype18(const sbasframe_t *m, sbasionband_t *bands)
{
    dbgprint(4, "decode_sbstype18:");
    int band = (int)getu(m->msg, 18, 4);
    // A band outside the table is refused before anything is written.
    if (band < 0 || band >= NAV_SBSMAXBAND) return 0;
    sbasionband_t *b = bands + band;
    b->iodi = (int)getu(m->msg, 22, 2);
    int n = 0;
    // Mask bit j is message bit 23 + j; each set bit that names a point appends it, so igp[n] is
    // the n-th point of the band.
    for (int j = 1; j <= NAV_SBSMAXIGP && n < NAV_SBSMAXIGP; j++) {
        if (!getu(m->msg, 23 + j, 1)) continue;
        int lat = 0, lon = 0;
        if (!igppoint(band, j, &lat, &lon)) continue;
        b->igp[n].lat = (int16)lat;
        b->igp[n].lon = (int16)lon;
        n++;
    }
    b->nigp = n;
    dbgprint(5, "decode_sbstype18: band=%d nigp=%d", band, n);
    return 1;
}

/* Long-term correction half message, velocity code 0: two satellites. */
int decode_longcorr0(const sbasframe_t *m, int p, sbassatcorr_t *sbssat)
{
    dbgprint(4, "decode_longcorr0:");
    for (int k = 0; k < 2; k++, p += 51) {
        int n = (int)getu(m->msg, p, 6);
        // A mask number of 0 or above MAXSAT stops with 0; a satellite decoded before it stays
        // stored.
        if (n == 0 || n > MAXSAT) return 0;
        sbaslongcorr_t *c = &sbssat->sat[n - 1].lcorr;
        c->iode = (int)getu(m->msg, p + 6, 8);
        for (int i = 0; i < 3; i++) {
            // 9-bit position corrections in 0.125 m units; this layout has no velocity or clock
            // drift, so those are zeroed.
            c->dpos[i] = gets(m->msg, p + 14 + 9 * i, 9) * 0.125;
            c->dvel[i] = 0.0;
        }
        c->daf0 = gets(m->msg, p + 41, 10) * (1.0 / 2147483648.0);
        c->daf1 = 0.0;
        // Without a time of day of its own, this layout uses the message time.
        c->t0 = msgtime(m);
    }
    return 1;
}

/* Long-term correction half message, velocity code 1: one satellite. */
int decode_longcorr1(const sbasframe_t *m, int p, sbassatcorr_t *sbssat)
{
    dbgprint(4, "decode_longcorr1:");
    int n = (int)getu(m->msg, p, 6);
    if (n == 0 || n > MAXSAT) return 0;
    sbaslongcorr_t *c = &sbssat->sat[n - 1].lcorr;
    c->iode = (int)getu(m->msg, p + 6, 8);
    for (int i = 0; i < 3; i++) {
        // 11-bit positions (0.125 m) and 8-bit velocities (1/2048 m/s); example: a raw velocity of
        // 4 gives about 0.002 m/s.
        c->dpos[i] = gets(m->msg, p + 14 + 11 * i, 11) * 0.125;
        c->dvel[i] = gets(m->msg, p + 58 + 8 * i, 8) * (1.0 / 2048.0);
    }
    c->daf0 = gets(m->msg, p + 47, 11) * (1.0 / 2147483648.0);
    c->daf1 = gets(m->msg, p + 82, 8) * (1.0 / 549755813888.0);
    // Unlike velocity code 0, this layout carries its own 13-bit time of day.
    c->t0 = placetod(m, (int)getu(m->msg, p + 90, 13));
    return 1;
}

/* A long-term half message from bit p: velocity code, then its layout. */
int decode_longcorrh(const sbasframe_t *m, int p, sbassatcorr_t *sbssat)
{
    dbgprint(4, "decode_longcorrh:");
    // The first bit of a half selects its layout; the IODP sits after the body, at a different
    // offset in each layout.
    if (getu(m->msg, p, 1) == 0) {
        if ((int)getu(m->msg, p + 103, 2) != sbssat->iodp) return 0;
        return decode_longcorr0(m, p + 1, sbssat);
    }
    if ((int)getu(m->msg, p + 104, 2) != sbssat->iodp) return 0;
    return decode_longcorr1(m, p + 1, sbssat);
}

/* Type 24: mixed fast and long-term corrections. */
int decode_sbstype24(const sbasframe_t *m, sbassatcorr_t *sbssat)
{
    dbgprint(4, "decode_sbstype24:");
    // IODP, block id and IODF follow the six fast corrections, which occupy bits 14..109.
    if ((int)getu(m->msg, 110, 2) != sbssat->iodp) return 0;
    int block = (int)getu(m->msg, 112, 2);
    int iodf = (int)getu(m->msg, 114, 2);
    for (int i = 0; i < 6; i++) {
        // Block b addresses mask slots 13b..13b+5, the same grouping types 2..5 use.
        int j = kFastPerMsg * block + i;
        if (j >= sbssat->nsat || j >= MAXSAT) break;
        double prc = gets(m->msg, 14 + 12 * i, 12) * 0.125;
        int udre = (int)getu(m->msg, 86 + 4 * i, 4);
        // No rate is derived here: the last argument 0 zeroes it.
        storefast(sbssat->sat + j, msgtime(m), prc, udre, iodf, 0);
    }
    // The second half of the message, bits 120 onward, is a long-term half.
    return decode_longcorrh(m, 120, sbssat);
}

/* Type 25: two long-term half messages. */
int decode_sbstype25(const sbasframe_t *m, sbassatcorr_t *sbssat)
{
    dbgprint(4, "decode_sbstype25:");
    // The second half is only decoded when the first succeeded.
    return decode_longcorrh(m, 14, sbssat) && decode_longcorrh(m, 120, sbssat);
}

/* Type 26: ionospheric delays of 15 grid points. */
int decode_sbstype26(const sbasframe_t *m, sbasionband_t *bands)
{
    dbgprint(4, "decode_sbstype26:");
    int band = (int)getu(m->msg, 14, 4);
    if (band < 0 || band >= NAV_SBSMAXBAND) return 0;
    sbasionband_t *b = bands + band;
    // Delays sent against another grid mask issue of this band are refused.
    if ((int)getu(m->msg, 217, 2) != b->iodi) return 0;
    int block = (int)getu(m->msg, 18, 4);
    for (int i = 0; i < 15; i++) {
        int j = 15 * block + i;
        if (j >= b->nigp) break;
        // Each of the 15 entries is 13 bits: a 9-bit delay then a 4-bit GIVE indicator.
        int give = (int)getu(m->msg, 22 + 13 * i + 9, 4);
        int delay = (int)getu(m->msg, 22 + 13 * i, 9);
        b->igp[j].t0 = msgtime(m);
        // Example: a raw 80 gives 10.0 m; the all-ones value 511 is stored as 0.
        b->igp[j].delay = delay == 0x1FF ? 0.0f : (float)(delay * 0.125);
        b->igp[j].give = (int16)(give + 1);
        // A received indicator of 15 becomes 16 and is stored as 0, which findigp skips.
        if (b->igp[j].give >= 16) b->igp[j].give = 0; /* not monitored */
    }
    dbgprint(5, "decode_sbstype26: band=%d block=%d", band, block);
    return 1;
}

/* ---- ionosphere -------------------------------------------------------- */

const sbasigp_t *findigp(const navdata_t *nav, int lat, int lon)
{
    // Grid points are stored with longitudes -180..175, so 180 and above are folded back.
    if (lon >= 180) lon -= 360;
    for (int b = 0; b < NAV_SBSMAXBAND; b++) {
        const sbasionband_t *band = nav->sbsion + b;
        for (int i = 0; i < band->nigp && i < NAV_SBSMAXIGP; i++) {
            const sbasigp_t *p = band->igp + i;
            if (p->lat != lat || p->lon != lon) continue;
            // Points never filled by a type 26 message or marked not monitored are passed over;
            // the first usable match in band order wins.
            if (!timeset(p->t0) || p->give <= 0) continue;
            return p;
        }
    }
    return NULL;
}

/* ---- troposphere ------------------------------------------------------- */

struct tropcache {
    double pos[3];
    double doy;
    double zh, zw;
};
// One cache per thread, so each thread keeps its own last position and day; zh == 0 marks it
// empty.
thread_local tropcache g_trop = { { 0, 0, 0 }, -1.0, 0.0, 0.0 };

/* DO-229 meteorological parameters at latitudes 15, 30, 45, 60, 75 degrees:
 * pressure (mbar), temperature (K), water vapour pressure (mbar), lapse
 * rate beta (K/m), lambda; then their seasonal variations. */
const double kMet[10][5] = {
    { 1013.25, 1017.25, 1015.75, 1011.75, 1013.00 },
    { 299.65, 294.15, 283.15, 272.15, 263.65 },
    { 26.31, 21.79, 11.66, 6.78, 4.11 },
    { 6.30e-3, 6.05e-3, 5.58e-3, 5.39e-3, 4.53e-3 },
    { 2.77, 3.15, 2.57, 1.81, 1.55 },
    { 0.00, -3.75, -2.25, -1.75, -0.50 },
    { 0.00, 7.00, 11.00, 15.00, 14.50 },
    { 0.00, 8.85, 7.24, 5.36, 3.39 },
    { 0.00e-3, 0.25e-3, 0.32e-3, 0.81e-3, 0.62e-3 },
    { 0.00, 0.33, 0.46, 0.74, 0.30 },
};

double metvalue(int row, double alat)
{
    // Example: alat 37.5 gives i = 1 and a = 0.5, the mean of the 30 and 45 degree columns, e.g. a
    // pressure of 1016.5 mbar.
    if (alat <= 15.0) return kMet[row][0];
    if (alat >= 75.0) return kMet[row][4];
    int i = (int)(alat / 15.0) - 1;
    double a = (alat - 15.0 * (i + 1)) / 15.0;
    return kMet[row][i] * (1.0 - a) + kMet[row][i + 1] * a;
}

} /* namespace */

int sbsreadmsgt(const char *path, int sel, epochtime_t ts, epochtime_t te, sbasframelist_t *sbs)
{
    dbgprint(3, "sbsreadmsgt: file=%s sel=%d", path, sel);
    // Path strings live in one block and paths points into it, so both are freed together at the
    // end.
    char **paths = (char **)malloc(sizeof(char *) * kMaxFiles);
    char *store = (char *)malloc((size_t)kMaxFiles * kPathLen);
    if (!paths || !store) {
        free(paths);
        free(store);
        return 0;
    }
    for (int i = 0; i < kMaxFiles; i++) paths[i] = store + (size_t)i * kPathLen;
    // expath fills at most kMaxFiles of the paths.
    int n = expath(path, paths, kMaxFiles);
    for (int i = 0; i < n; i++) {
        const char *ext = strrchr(paths[i], '.');
        // Only files ending in .sbs, .SBS, .ems or .EMS are read; others are skipped.
        if (!ext || (strcmp(ext, ".sbs") && strcmp(ext, ".SBS") && strcmp(ext, ".ems") &&
                     strcmp(ext, ".EMS"))) {
            continue;
        }
        // Running out of memory stops reading further files; the list was already emptied by
        // addmsg.
        if (!readmsgs(paths[i], sel, ts, te, sbs)) break;
    }
    free(store);
    free(paths);
    // Messages from several files, and any already in the list, end up sorted by week, time of
    // week and PRN.
    if (sbs->n > 1) qsort(sbs->msgs, (size_t)sbs->n, sizeof(sbasframe_t), cmpmsgs);
    return sbs->n;
}

int sbsreadmsg(const char *path, int sel, sbasframelist_t *sbs)
{
    dbgprint(3, "sbsreadmsg: file=%s sel=%d", path, sel);
    // Both window bounds are zero times, passed on as ts and te.
    epochtime_t open = { 0, 0.0 };
    return sbsreadmsgt(path, sel, open, open, sbs);
}

void sbsoutmsg(FILE *fp, const sbasframe_t *msg)
{
    dbgprint(4, "sbsoutmsg:");
    // Writes week, time of week, PRN and type, then 58 hex digits: the line readmsgs reads as its
    // first format.
    fprintf(fp, "%4d %6d %3d %2d : ", msg->week, msg->tow, msg->prn, msg->msg[1] >> 2);
    for (int i = 0; i < kMsgBytes; i++) fprintf(fp, "%02X", msg->msg[i]);
    fprintf(fp, "\n");
}

int sbsdecodemsg(epochtime_t time, int prn, const uint32 *words, sbasframe_t *msg)
{
    dbgprint(5, "sbsdecodemsg: prn=%d", prn);
    // A zero time gives no message and 0.
    if (time.time == 0) return 0;
    double tow = etimetogpsweek(time, &msg->week);
    // Example: a time of week of 100.998 s becomes 101; 100.5 becomes 100.
    msg->tow = (int)(tow + 0.005);
    msg->prn = prn;
    // Words 0..6 fill bytes 0..27, 224 message bits.
    for (int i = 0; i < 7; i++) putbe32(msg->msg + 4 * i, words[i]);
    // Bits 25 and 24 of the eighth word are the last two message bits, kept as the top of byte 28;
    // its low 24 bits are the CRC.
    msg->msg[28] = (uint8)(words[7] >> 18) & 0xC0;
    /* CRC-24Q over the 226 message bits behind 6 zero bits */
    uint8 f[kMsgBytes];
    // f holds the 226 message bits shifted right by 6, so they end exactly at the last byte,
    // behind 6 zero bits.
    f[0] = msg->msg[0] >> 2;
    for (int i = 1; i < kMsgBytes; i++) f[i] = (uint8)((msg->msg[i - 1] << 6) | (msg->msg[i] >> 2));
    // 1 when the computed CRC matches the received one, else 0.
    return rtk_crc24q(f, kMsgBytes) == (words[7] & 0xFFFFFF);
}

int sbsupdatecorr(const sbasframe_t *msg, navdata_t *nav)
{
    int type = msg->msg[1] >> 2;
    dbgprint(3, "sbsupdatecorr: type=%d", type);
    // A week of 0 means the message has no time and is refused.
    if (msg->week == 0) return -1;
    int ok = 0;
    switch (type) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 5: ok = decode_sbstype2(msg, &nav->sbssat); break;
    case 1: ok = decode_sbstype1(msg, &nav->sbssat); break;
    case 6: ok = decode_sbstype6(msg, &nav->sbssat); break;
    case 7: ok = decode_sbstype7(msg, &nav->sbssat); break;
    case 9: ok = decode_sbstype9(msg, nav); break;
    case 18: ok = decode_sbstype18(msg, nav->sbsion); break;
    case 24: ok = decode_sbstype24(msg, &nav->sbssat); break;
    case 25: ok = decode_sbstype25(msg, &nav->sbssat); break;
    case 26: ok = decode_sbstype26(msg, nav->sbsion); break;
    default: return -1;
    }
    // The message type on success; -1 for an unknown type or a decoder that refused the message.
    return ok ? type : -1;
}

int sbslongcorr(epochtime_t time, int sat, const sbassatcorr_t *sbssat, double *drs, double *ddts)
{
    dbgprint(3, "sbslongcorr: sat=%2d", sat);
    int n = sbssat->nsat < MAXSAT ? sbssat->nsat : MAXSAT;
    for (int i = 0; i < n; i++) {
        const sbassatentry_t *e = sbssat->sat + i;
        // Entries whose long-term correction was never received are passed over.
        if (e->sat != sat || !timeset(e->lcorr.t0)) continue;
        double t = etimediff(time, e->lcorr.t0);
        // A correction more than 1800 s from the time, either way, gives 0 without looking
        // further.
        if (fabs(t) > kLongMaxAge) {
            dbgprint(2, "sbas long-term correction expired: %s sat=%2d t=%5.0f", etimetext(time, 0),
                     sat, t);
            return 0;
        }
        // Example: dpos 1.0 m, dvel 0.002 m/s and t 300 s give 1.6 m.
        for (int k = 0; k < 3; k++) drs[k] = e->lcorr.dpos[k] + e->lcorr.dvel[k] * t;
        *ddts = e->lcorr.daf0 + e->lcorr.daf1 * t;
        dbgprint(5, "sbslongcorr: sat=%2d drs=%7.2f%7.2f%7.2f ddts=%7.2f", sat, drs[0], drs[1],
                 drs[2], *ddts * VZ_CLIGHT);
        return 1;
    }
    /* an SBAS satellite's own orbit needs no long-term correction */
    if (satindexsys(sat, NULL) == SYS_SBS) {
        drs[0] = drs[1] = drs[2] = *ddts = 0.0;
        return 1;
    }
    dbgprint(2, "no sbas long-term correction: %s sat=%2d", etimetext(time, 0), sat);
    return 0;
}

int sbsfastcorr(epochtime_t time, int sat, const sbassatcorr_t *sbssat, double *prc, double *var)
{
    dbgprint(3, "sbsfastcorr: sat=%2d", sat);
    int n = sbssat->nsat < MAXSAT ? sbssat->nsat : MAXSAT;
    for (int i = 0; i < n; i++) {
        const sbassatentry_t *e = sbssat->sat + i;
        if (e->sat != sat) continue;
        // The first mask entry of the satellite decides: no fast correction yet means none at all.
        if (!timeset(e->fcorr.t0)) break;
        // The age includes the system latency from type 7.
        double t = etimediff(time, e->fcorr.t0) + sbssat->tlat;
        // Example: stored UDRE 5 (variance 0.4678) with ai 0 and t 10 s gives 0.4678 + 0.0058 *
        // 100 / 2 = 0.7578 m^2; ages over 30 s or stored UDRE 15 and above are skipped.
        if (fabs(t) > kFastMaxAge || e->fcorr.udre >= 15) continue;
        /* the range-rate correction is not applied */
        *prc = e->fcorr.prc;
        *var = udrevar(e->fcorr.udre) + degfactor(e->fcorr.ai) * t * t / 2.0;
        dbgprint(5, "sbsfastcorr: sat=%3d prc=%7.2f sig=%7.2f t=%5.0f", sat, *prc, sqrt(*var), t);
        return 1;
    }
    dbgprint(2, "no sbas fast correction: %s sat=%2d", etimetext(time, 0), sat);
    return 0;
}

int sbssatcorr(epochtime_t time, int sat, const navdata_t *nav, double *rs, double *dts,
               double *var)
{
    dbgprint(3, "sbssatcorr : sat=%2d", sat);
    double drs[3] = { 0, 0, 0 }, ddts = 0.0, prc = 0.0;
    // Both corrections are needed; rs and dts are left untouched when either is missing.
    if (!sbslongcorr(time, sat, &nav->sbssat, drs, &ddts) ||
        !sbsfastcorr(time, sat, &nav->sbssat, &prc, var)) {
        return 0;
    }
    for (int i = 0; i < 3; i++) rs[i] += drs[i];
    // The fast correction enters the clock as prc / c; the variance comes from the fast correction
    // alone.
    dts[0] += ddts + prc / VZ_CLIGHT;
    dbgprint(5, "sbssatcorr: sat=%2d drs=%6.3f %6.3f %6.3f dclk=%.3f %.3f var=%.3f", sat, drs[0],
             drs[1], drs[2], ddts, prc / VZ_CLIGHT, *var);
    return 1;
}

int sbsioncorr(epochtime_t time, const navdata_t *nav, const double *pos, const double *azel,
               double *delay, double *var)
{
    dbgprint(4, "sbsioncorr: pos=%.3f %.3f azel=%.3f %.3f", pos[0] * VZ_R2D, pos[1] * VZ_R2D,
             azel[0] * VZ_R2D, azel[1] * VZ_R2D);
    *delay = *var = 0.0;
    // Below -100 m or at or under the horizon, the result is no delay and 1.
    if (pos[2] < -100.0 || azel[1] <= 0.0) return 1;

    double posp[2];
    // fs is the obliquity factor that scales the vertical grid delay to the slant and its variance
    // by fs squared.
    double fs = ionpiercepoint(pos, azel, kIonoRe, kIonoHgt, posp);
    double lat = posp[0] * VZ_R2D, lon = posp[1] * VZ_R2D;
    // Folds the longitude into -180..180; example: 190 becomes -170.
    lon = fmod(lon + 180.0, 360.0);
    if (lon < 0.0) lon += 360.0;
    lon -= 180.0;
    dbgprint(5, "searchigp: pos=%.3f %.3f", lat, lon);

    /* the cell's corners: south/north latitudes, west/east longitudes (deg) */
    int latn[2], lonw[2][2]; /* [south, north], per latitude [west, east] */
    double x, y;
    // Between +-55 degrees the cell is 5 by 5 degrees, with x and y the fractions east and north
    // of its south-west corner.
    if (fabs(lat) < 55.0) {
        latn[0] = (int)(floor(lat / 5.0) * 5.0);
        latn[1] = latn[0] + 5;
        int w = (int)(floor(lon / 5.0) * 5.0);
        lonw[0][0] = lonw[1][0] = w;
        lonw[0][1] = lonw[1][1] = w + 5;
        x = (lon - w) / 5.0;
        y = (lat - latn[0]) / 5.0;
    } else {
        // Example: lat 62 gives corners at 55 and 65 on a 10-degree grid.
        latn[0] = (int)(floor((lat - 5.0) / 10.0) * 10.0 + 5.0);
        latn[1] = latn[0] + 10;
        int w = (int)(floor(lon / 10.0) * 10.0);
        lonw[0][0] = lonw[1][0] = w;
        lonw[0][1] = lonw[1][1] = w + 10;
        x = (lon - w) / 10.0;
        y = (lat - latn[0]) / 10.0;
        // Near the poles the corners follow the 90-degree spacing of the 85-degree points: north
        // on multiples of 90, south on -140, -50, 40, 130; example: lon -100 gives -140 and -50 in
        // the south.
        int w90 = (int)(floor(lon / 90.0) * 90.0);
        int s90 = (int)(floor((lon - 50.0) / 90.0) * 90.0 + 40.0);
        if (lat >= 75.0 && lat < 85.0) {
            lonw[1][0] = w90, lonw[1][1] = w90 + 90;
        } else if (lat <= -75.0 && lat > -85.0) {
            lonw[0][0] = s90, lonw[0][1] = s90 + 90;
        } else if (lat >= 85.0) {
            for (int k = 0; k < 2; k++) lonw[k][0] = w90, lonw[k][1] = w90 + 90;
        } else if (lat <= -85.0) {
            for (int k = 0; k < 2; k++) lonw[k][0] = s90, lonw[k][1] = s90 + 90;
        }
    }
    for (int k = 0; k < 2; k++) {
        for (int m = 0; m < 2; m++) {
            // Corner longitudes are folded to the -180..175 range the grid points use.
            if (lonw[k][m] >= 180) lonw[k][m] -= 360;
        }
    }
    /* SW, NW, SE, NE */
    const sbasigp_t *igp[4] = { findigp(nav, latn[0], lonw[0][0]),
                                findigp(nav, latn[1], lonw[1][0]),
                                findigp(nav, latn[0], lonw[0][1]),
                                findigp(nav, latn[1], lonw[1][1]) };
    double w[4] = { 0, 0, 0, 0 };
    // Four points are interpolated bilinearly; three points use the triangle without the missing
    // corner.
    int have = (igp[0] != NULL) + (igp[1] != NULL) + (igp[2] != NULL) + (igp[3] != NULL);
    if (have == 4) {
        w[0] = (1.0 - x) * (1.0 - y);
        w[1] = (1.0 - x) * y;
        w[2] = x * (1.0 - y);
        w[3] = x * y;
    } else if (have == 3 && !igp[3]) {
        w[1] = y;
        w[2] = x;
        w[0] = 1.0 - x - y;
    } else if (have == 3 && !igp[1]) {
        w[0] = 1.0 - x;
        w[3] = y;
        w[2] = 1.0 - w[0] - w[3];
    } else if (have == 3 && !igp[2]) {
        w[0] = 1.0 - y;
        w[3] = x;
        w[1] = 1.0 - w[0] - w[3];
    } else if (have == 3 && !igp[0]) {
        w[1] = 1.0 - x;
        w[2] = 1.0 - y;
        w[3] = 1.0 - w[1] - w[2];
    } else {
        have = 0;
    }
    // Fewer than three points, or a point outside the triangle that shows as a negative weight,
    // gives 0 with delay and variance left at 0.
    if (have < 3 || w[0] < 0.0 || w[1] < 0.0 || w[2] < 0.0 || w[3] < 0.0) {
        dbgprint(2, "no sbas iono correction: lat=%3.0f lon=%4.0f", lat, lon);
        return 0;
    }
    for (int i = 0; i < 4; i++) {
        if (!igp[i]) continue;
        // Each point's variance grows by 9e-8 m^2 per second of its age.
        double t = etimediff(time, igp[i]->t0);
        *delay += w[i] * igp[i]->delay;
        /* GIVE variance plus its growth with the point's age */
        *var += w[i] * (givevar(igp[i]->give) + 9e-8 * fabs(t));
    }
    *delay *= fs;
    *var *= fs * fs;
    dbgprint(5, "sbsioncorr: dion=%7.2f sig=%7.2f", *delay, sqrt(*var));
    return 1;
}

double sbstropcorr(epochtime_t time, const double *pos, const double *azel, double *var)
{
    const double k1 = 77.604, k2 = 382000.0, rd = 287.054, gm = 9.784, g = 9.80665;
    dbgprint(4, "sbstropcorr: pos=%.3f %.3f azel=%.3f %.3f", pos[0] * VZ_R2D, pos[1] * VZ_R2D,
             azel[0] * VZ_R2D, azel[1] * VZ_R2D);
    *var = 0.0;
    // Heights outside -100..10000 m or a satellite at or under the horizon give no delay and
    // variance 0.
    if (pos[2] < -100.0 || pos[2] > 10000.0 || azel[1] <= 0.0) return 0.0;

    // The whole day of year is part of the cache key; the fractional day still drives the seasonal
    // term.
    double doy = floor(etimedoy(time));
    tropcache &c = g_trop;
    // The zenith delays are reused while latitude and longitude move less than 1e-7 rad, height
    // less than 1 m and the day stays the same.
    if (c.zh == 0.0 || fabs(pos[0] - c.pos[0]) > 1e-7 || fabs(pos[1] - c.pos[1]) > 1e-7 ||
        fabs(pos[2] - c.pos[2]) > 1.0 || doy != c.doy) {
        // The seasonal minimum is day 28 in the north and day 211 in the south; each parameter is
        // its mean minus its variation times the cosine.
        double dmin = pos[0] >= 0.0 ? 28.0 : 211.0;
        double season = cos(2.0 * VZ_PI * (etimedoy(time) - dmin) / 365.25);
        double alat = fabs(pos[0] * VZ_R2D), met[5];
        for (int i = 0; i < 5; i++) met[i] = metvalue(i, alat) - metvalue(i + 5, alat) * season;
        double h = pos[2], p = met[0], t = met[1], e = met[2], beta = met[3], lam = met[4];
        // Zenith dry (zh) and wet (zw) delays in metres, scaled from sea level to height h through
        // the lapse rate beta.
        c.zh = 1e-6 * k1 * rd * p / gm * pow(1.0 - beta * h / t, g / (rd * beta));
        c.zw = 1e-6 * k2 * rd / (gm * (lam + 1.0) - beta * rd) * e / t *
               pow(1.0 - beta * h / t, (lam + 1.0) * g / (rd * beta) - 1.0);
        for (int i = 0; i < 3; i++) c.pos[i] = pos[i];
        c.doy = doy;
    }
    // Example: at 90 degrees elevation m = 1.001 / sqrt(1.002001), about 1.0, and the variance is
    // 0.0144 m^2; at lower elevations both grow.
    double m = 1.001 / sqrt(0.002001 + sin(azel[1]) * sin(azel[1]));
    *var = 0.12 * 0.12 * m * m;
    return (c.zh + c.zw) * m;
}

void sbstropreset(void)
{
    // Clears the calling thread's cache, so the next call recomputes the zenith delays.
    g_trop = tropcache{ { 0, 0, 0 }, -1.0, 0.0, 0.0 };
}
