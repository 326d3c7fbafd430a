/*
 * Native binary format "orvikbin": acceptance checks of new ephemerides and
 * the assembly of ephemerides, almanacs, ionosphere/UTC parameters and the
 * GLONASS frequency table from the satellites' frame rows, through the
 * broadcast decoders of rcvnav.h (IS-GPS-200, GLONASS ICD, BeiDou B1I ICD,
 * Galileo OS SIS ICD, NavIC SPS ICD).
 *
 * A new ephemeris replaces the stored one only when it lies within 9,000 s
 * of the receiver time (once that is valid) and differs from it by issue of
 * data, reference times or health, unless "-EPHALL" asks for every one.
 * An unhealthy ephemeris without orbit gets synthetic times from the
 * receiver time counted as a BeiDou time (fixephtime).
 */
#include "vazovo/rcvorvik.h"
#include "vazovo/rcvorvik_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace
{

// Upper bound on the distance between an ephemeris' toe and the receiver time. It applies only
// while the receiver time is valid, in checkeph and in store_geph when called with full set.
const double kMaxAge = 9000.0; /* s between toe and receiver time */
// Check kinds passed to checkeph as its sys argument. The switch there compares them by equality,
// and kChkGlo is refused outright.
const int kChkGps = 1, kChkGlo = 4, kChkGal = 8, kChkBds = 32, kChkIrn = 64;
// Bytes of one subframe in a frame row: 30 for GPS/QZSS (ten 24-bit words) and 38 for BeiDou (300
// bits).
const int kRowGps = 30, kRowBds = 38;
// Offset of the 30-s frame index in a GLONASS row, stored low byte first in two bytes.
const int kGloFrameIdx = 150;

/* Initial GLONASS frequency table: row k (k + 32 for negative k), two
 * slots each. */
const uint8 kGloFrqInit[32][2] = {
    { 11, 15 }, { 1, 5 },   { 20, 24 }, { 19, 23 }, { 17, 21 }, { 3, 7 },   { 4, 8 },  { 0, 0 },
    { 0, 0 },   { 0, 0 },   { 0, 0 },   { 0, 0 },   { 0, 0 },   { 0, 0 },   { 0, 0 },  { 0, 0 },
    { 0, 0 },   { 0, 0 },   { 0, 0 },   { 0, 0 },   { 0, 0 },   { 0, 0 },   { 0, 0 },  { 0, 0 },
    { 0, 0 },   { 10, 14 }, { 0, 0 },   { 0, 0 },   { 2, 6 },   { 18, 22 }, { 9, 13 }, { 12, 16 },
};
/* The process-wide table in use, the initial one until GlonassSetFrqK
 * replaces it. */
uint8 glofrqtab[32][2];
// Set once glofrqtab holds a table, so the initial table is copied at most once.
bool g_glofrq_set = false;

// A function-local static gives one mutex, built on first use, that guards glofrqtab and
// g_glofrq_set.
std::mutex &glofrq_lock()
{
    static std::mutex m;
    return m;
}

// Caller must hold glofrq_lock(). A table already installed by GlonassSetFrqK or glofrqreset is
// left as it is.
void glofrq_ready()
{
    if (!g_glofrq_set) {
        memcpy(glofrqtab, kGloFrqInit, sizeof glofrqtab);
        g_glofrq_set = true;
    }
}

// BeiDou PRNs 1-5 and 59 upward take the GEO paths: D2 decoding and the GEO page layout.
int bds_geo(int prn)
{
    return prn <= 5 || prn >= 59;
}

bool has_opt(const rawdecoder_t *raw, const char *opt)
{
    // Substring search, so the option is found anywhere in the options text.
    return strstr(raw->options, opt) != nullptr;
}

int status_ok(const rawdecoder_t *raw)
{
    // Receiver time counts as valid from state 2 upward. This gates age checks, synthetic times
    // and almanac/UTC decoding.
    return raw->native_state.rcv_state >= 2;
}

/* Stores an accepted Keplerian ephemeris. */
int store_eph(rawdecoder_t *raw, int sat, keplereph_t *eph)
{
    // aux is cleared and the whole struct overwrites the stored ephemeris. eph_sat names the
    // updated satellite for the caller, and 2 is the "ephemeris stored" result.
    eph->sat = (int16)sat;
    eph->aux[0] = eph->aux[1] = 0;
    raw->nav.eph[sat - 1] = *eph;
    raw->eph_sat = sat;
    return 2;
}

int ephhealthhook(int, int)
{
    return 0;
}
void ephhealthyhook(int) {}

/* Full weeks and reference times of a system's almanacs. */
int almweekfix(rawdecoder_t *raw, int sys)
{
    // Reports the system through its first satellite (QZSS starts at PRN 193). GLONASS stops here
    // because gloalm2alm already set its weeks and toa.
    raw->eph_sat = satindex(sys, sys == SYS_QZS ? 193 : 1);
    if (sys == SYS_GLO) return 0;
    for (int i = 0; i < MAXSAT; i++) {
        almanac_t *a = &raw->nav.alm[i];
        if (a->sat <= 0 || satindexsys(a->sat, nullptr) != sys) continue;
        // A week below 1, or no valid receiver time to resolve it against, marks the almanac week
        // as -1.
        if (a->week < 1 || !status_ok(raw)) {
            a->week = -1;
            continue;
        }
        // adjweek8 widens the truncated week against the receiver time. toa is rebuilt from week
        // and toas, and BeiDou times are moved to GPS time.
        a->week = adjweek8(raw->time, sys, a->week);
        a->toa = sys == SYS_BDS ? etimebds2gps(bdsweektoetime(a->week, a->toas))
                                : gpsweektoetime(a->week, a->toas);
    }
    return 0;
}

int decode_ephem(int sat, rawdecoder_t *raw)
{
    // The row holds subframes 1-3 at offsets 0, 30 and 60. Each must decode as its own id before
    // the three are combined.
    const uint8 *row = raw->subframe[sat - 1];
    keplereph_t eph;
    memset(&eph, 0, sizeof eph);
    if (decodefrm(row, &eph, nullptr, nullptr, nullptr, nullptr) != 1 ||
        decodefrm(row + kRowGps, &eph, nullptr, nullptr, nullptr, nullptr) != 2 ||
        decodefrm(row + 2 * kRowGps, &eph, nullptr, nullptr, nullptr, nullptr) != 3)
        return 0;
    // The 17-bit count at bit 24 of each subframe must step by one, so all three come from one
    // frame. For example 1000, 1001, 1002 passes, while a stale subframe 2 reading 994 is
    // rejected.
    uint32 t1 = rdbitsu(row, 24, 17), t2 = rdbitsu(row + kRowGps, 24, 17),
           t3 = rdbitsu(row + 2 * kRowGps, 24, 17);
    if (t2 != t1 + 1 || t3 != t2 + 1) {
        dbgprint(2, "decode_ephem error: sow=%d %d %d", (int)t1, (int)t2, (int)t3);
        return 0;
    }
    /* QZSS keeps health bits 1-7; masked before the change test, which
     * would otherwise see a health change in every repeated ephemeris */
    if (satindexsys(sat, nullptr) == SYS_QZS) eph.svh = (int16)(eph.svh & 0xFE);
    // kChkGps judges a change by IODE and IODC.
    if (!checkeph(raw, sat, &eph, kChkGps)) return 0;
    return store_eph(raw, sat, &eph);
}

/* Subframe 4 (id 4) or 5 (id 5) of a GPS or QZSS frame row. */
int decode_alm(int sat, rawdecoder_t *raw, int id)
{
    // Almanac and UTC weeks are resolved against the receiver time, so nothing is decoded until
    // that time is valid.
    if (!status_ok(raw)) return 0;
    int sys = satindexsys(sat, nullptr);
    navdata_t *nav = &raw->nav;
    const uint8 *sf = raw->subframe[sat - 1] + (id - 1) * kRowGps;
    int leaps = nav->leaps;
    double *ion = sys == SYS_QZS ? nav->ionqzs : nav->iongps;
    double *utc = sys == SYS_QZS ? nav->utcqzs : nav->utcgps;
    // GPS subframe 5 carries almanacs only, so no ion/UTC/leap outputs are passed. QZSS subframe 5
    // and every subframe 4 pass them. leaps goes through a local and is written back either way.
    int r = (sys == SYS_GPS && id == 5)
                ? decodefrm(sf, nullptr, nav->alm, nullptr, nullptr, nullptr)
                : decodefrm(sf, nullptr, nav->alm, ion, utc, &leaps);
    nav->leaps = leaps;
    // Result 9 means ionosphere/UTC parameters. utc[3] and utc[6] hold 8-bit weeks, widened as GPS
    // weeks for QZSS as well.
    if (r == 9) {
        utc[3] = adjweek8(raw->time, SYS_GPS, (int)utc[3]);
        utc[6] = adjweek8(raw->time, SYS_GPS, (int)utc[6]);
        raw->eph_sat = satindex(sys, sys == SYS_QZS ? 193 : 1);
        return 9;
    }
    // Result 104 means a completed almanac set, whose weeks and reference times are then rebuilt.
    if (r == 104) {
        almweekfix(raw, sys);
        return 104;
    }
    return r;
}

/* Subframe 4: almanacs, and ionosphere/UTC parameters. */
int decode_alm1(int sat, rawdecoder_t *raw)
{
    return decode_alm(sat, raw, 4);
}

/* Subframe 5: almanacs (QZSS also ionosphere/UTC parameters). */
int decode_alm2(int sat, rawdecoder_t *raw)
{
    return decode_alm(sat, raw, 5);
}

int decode_orvikbds_eph(rawdecoder_t *raw, int sat, int fraid)
{
    int prn;
    satindexsys(sat, &prn);
    // Frame ids outside 1-5 are refused with -1, separate from the 0 of "nothing complete".
    if (fraid < 1 || fraid > 5) {
        dbgprint(2, "orvik bds subframe id error: prn=%2d", prn);
        return -1;
    }
    keplereph_t eph;
    memset(&eph, 0, sizeof eph);
    double ion[8] = { 0 };
    const uint8 *row = raw->subframe[sat - 1];
    // GEO satellites decode the whole row as D2, others as D1. The ionosphere parameters go to
    // nav.ionbds only once the ephemeris is accepted.
    int ok = bds_geo(prn) ? decode_bds_d2(row, &eph, ion) : decode_bds_d1(row, &eph, ion);
    if (!ok) return 0;
    if (!checkeph(raw, sat, &eph, kChkBds)) return 0;
    memcpy(raw->nav.ionbds, ion, sizeof ion);
    return store_eph(raw, sat, &eph);
}

uint8 *glo_row(rawdecoder_t *raw, int k)
{
    // Frequency number k selects GLONASS index k + 8, for example k = -7 gives index 1. The result
    // is null when satindex gives 0.
    int sat = satindex(SYS_GLO, k + 8);
    return sat ? raw->subframe[sat - 1] : nullptr;
}

/* Stores a decoded GLONASS ephemeris after the issue-of-data test. */
int store_geph(rawdecoder_t *raw, gloeph_t *g, int k, bool full)
{
    int slot;
    // The slot comes from the decoded satellite, not from k. Outside 1..NAV_MAXGLOSLOT nothing is
    // stored.
    if (satindexsys(g->sat, &slot) != SYS_GLO || slot < 1 || slot > NAV_MAXGLOSLOT) return 0;
    gloeph_t *old = &raw->nav.geph[slot - 1];
    if (!has_opt(raw, "-EPHALL")) {
        // Unless -EPHALL is set, the same iode is dropped. With full set, a health change still
        // passes, and ephhealthchg then records a new unhealthy value in the stored ephemeris.
        if (old->iode == g->iode && (!full || !ephhealthchg(raw, g->sat, g->svh))) return 0;
    }
    // Only full decodes get the age check, so decode_orvikglo_old stores without it.
    if (full && status_ok(raw) && std::fabs(etimediff(raw->time, g->toe)) > kMaxAge) return 0;
    g->slot = (int16)slot;
    g->frq = k;
    *old = *g;
    raw->eph_sat = g->sat;
    // glofreq keeps k offset by 8, matching the index mapping of glo_row.
    raw->nav.glofreq[slot - 1] = (uint8)(k + 8);
    return 2;
}

int decode_orvikglo_eph(rawdecoder_t *raw, int k)
{
    uint8 *row = glo_row(raw, k);
    if (!row) return 0;
    gloeph_t g;
    memset(&g, 0, sizeof g);
    // tof is set before decoding, so decode_glostr can refer its times to the receiver time.
    g.tof = raw->time;
    if (!decode_glostr(row, &g)) return 0;
    return store_geph(raw, &g, k, true);
}

int gloalmslot(int frame, int n)
{
    // Almanac strings are the odd n from 7 to 15 of frames 0-4. For example frame 2, string 9
    // expects slot 2×5 + 2 = 12, and frame 4, string 13 expects slot 24.
    if (frame < 0 || frame > 4 || n < 6 || n > 15 || n % 2 == 0) return 0;
    return frame * 5 + (n - 5) / 2;
}

void gloalmreset(navdata_t *nav)
{
    // Clearing the slots of the first 24 entries means the next cycle's slot-1 test and conversion
    // see only freshly decoded almanacs.
    for (int i = 0; i < 24 && i < nav->ngalm; i++) nav->galm[i].slot = 0;
}

void gloalm2alm(navdata_t *nav)
{
    const glotimeparams_t *gt = &nav->glotime;
    for (int i = 0; i < NAV_MAXGLOSLOT && i < nav->ngalm; i++) {
        const gloalm_t *g = &nav->galm[i];
        // Only entries whose slot equals their position + 1 are converted.
        if (g->slot != i + 1) continue;
        int sat = satindex(SYS_GLO, g->slot);
        if (!sat) continue;
        almanac_t a;
        memset(&a, 0, sizeof a);
        // The almanac's node-crossing time, from tlambda, day na and interval n4, is taken as UTC
        // and moved to GPS time.
        epochtime_t toa =
            etimeutc2gps(glodaytoetime((uint32)g->tlambda, (uint16)gt->na, (uint16)gt->n4, 5));
        int week;
        double toas = etimetogpsweek(toa, &week);
        // Mean motion over the period 43200 s + dT. With dT = 0, n ≈ 1.4544e-4 rad/s, and Kepler's
        // third law below gives A ≈ 26,614 km.
        double n = 2.0 * VZ_PI / (43200.0 + g->dT);
        double A = std::cbrt(3.9860044e14 / (n * n));
        double e = g->eps;
        // Eccentric anomaly at the node crossing from the argument of perigee. Kepler's equation
        // then turns it into M0 at toa.
        double E = 2.0 * std::atan(std::tan(-g->omega / 2.0) * std::sqrt((1.0 - e) / (1.0 + e)));
        a.sat = (int16)sat;
        a.sys = SYS_GLO;
        a.prn = (uint8)g->slot;
        // Health 1 maps to svh 0 (usable) and any other value to 1. f1 stays zero because only
        // taua is given.
        a.svh = (int16)(g->health == 1 ? 0 : 1);
        a.svconf = g->frq;
        a.week = week;
        a.toa = toa;
        a.toas = toas;
        a.A = A;
        a.e = e;
        a.i0 = g->inc;
        a.M0 = E - e * std::sin(E);
        a.omg = g->omega;
        // The node longitude is advanced by the Earth rotation rate over the seconds of week of
        // toa.
        a.OMG0 = g->lambda + toas * 7.292115e-5;
        a.OMGd = -0.001623945 * n * 6378136.0 * 6378136.0 * std::cos(a.i0) /
                 (A * A * (1.0 - e * e) * (1.0 - e * e));
        a.f0 = g->taua;
        a.f1 = 0.0;
        nav->alm[sat - 1] = a;
    }
}

} // namespace

/* ---- acceptance checks --------------------------------------------------- */

int fixephtime(rawdecoder_t *raw, int sat, keplereph_t *eph)
{
    // |A| ≥ 1 means the ephemeris carries an orbit, so its own times stand. Without an orbit, a
    // healthy ephemeris, or one met before the receiver time is valid, is refused.
    if (std::fabs(eph->A) >= 1.0) return 1;
    if (eph->svh == 0 || !status_ok(raw)) return 0;
    /* The synthetic times count from the receiver time as a BeiDou time:
     * taken as it is for BeiDou, moved on by 14 s to GPS time for GPS and
     * QZSS (the system of check 1). */
    int sys = satindexsys(sat, nullptr), week;
    if (sys == SYS_BDS) {
        // BeiDou toe is the receiver hour, floored. For example sow 7,385 gives toes 7,200.
        double sow = etimetobdsweek(raw->time, &week);
        eph->week = week;
        eph->toes = std::floor(sow / 3600.0) * 3600.0;
        eph->toe = etimebds2gps(bdsweektoetime(week, eph->toes));
    } else if (sys == SYS_GPS || sys == SYS_QZS) {
        double sow = etimetogpsweek(etimebds2gps(raw->time), &week);
        eph->week = week;
        // GPS/QZSS toe is the next two-hour boundary. For example sow 7,385 floors to 7,200 and
        // becomes 14,400.
        eph->toes = std::floor(sow / 7200.0) * 7200.0 + 7200.0;
        eph->toe = gpsweektoetime(week, eph->toes);
    } else {
        // Orbitless ephemerides of any other system are refused.
        return 0;
    }
    eph->ttr = eph->toe;
    return 1;
}

int ephsathook(int)
{
    return 0;
}

int ephrechook(int, const keplereph_t *)
{
    return 0;
}

int ephhealthchg(rawdecoder_t *raw, int sat, int health)
{
    int slot;
    // Returns 1 when the given health differs from the stored one. Only an unhealthy value is
    // written back; a return to health is reported through the hook but not stored.
    if (satindexsys(sat, &slot) == SYS_GLO) {
        if (slot < 1 || slot > NAV_MAXGLOSLOT) return 0;
        gloeph_t *g = &raw->nav.geph[slot - 1];
        if (g->svh == health) return 0;
        if (health) {
            ephhealthhook(sat, health);
            g->svh = health;
        } else {
            ephhealthyhook(sat);
        }
        return 1;
    }
    if (sat < 1 || sat > MAXSAT) return 0;
    keplereph_t *e = &raw->nav.eph[sat - 1];
    if (e->svh == (int16)health) return 0;
    if (health) {
        ephhealthhook(sat, health);
        e->svh = (int16)health;
    } else {
        ephhealthyhook(sat);
    }
    return 1;
}

int checkeph(rawdecoder_t *raw, int sat, keplereph_t *eph, int sys)
{
    // Null input, the GLONASS check kind or an out-of-range satellite index refuses the ephemeris.
    if (!raw || !eph || sys == kChkGlo || sat < 1 || sat > MAXSAT) return 0;
    if (status_ok(raw) && std::fabs(etimediff(raw->time, eph->toe)) > kMaxAge) {
        dbgprint(2, "check eph time diff %.3f %s", etimediff(raw->time, eph->toe),
                 etimetext(eph->toe, 0));
        return 0;
    }
    // Orbitless unhealthy ephemerides get synthetic times here, after the age test.
    if (!fixephtime(raw, sat, eph)) return 0;
    if (has_opt(raw, "-EPHALL")) return 1;
    const keplereph_t *old = &raw->nav.eph[sat - 1];
    bool changed;
    // Each check kind uses its own change test: BeiDou toe/toc within 1 s, GPS by IODE/IODC,
    // Galileo by IODE and exact toe/toc, NavIC by exact toe with IODE/IODC. Any other kind always
    // counts as changed.
    switch (sys) {
    case kChkBds:
        changed = !(std::fabs(etimediff(eph->toe, old->toe)) < 1.0 &&
                    std::fabs(etimediff(eph->toc, old->toc)) < 1.0);
        break;
    case kChkGps: changed = !(eph->iode == old->iode && eph->iodc == old->iodc); break;
    case kChkGal:
        changed = !(eph->iode == old->iode && etimediff(eph->toe, old->toe) == 0.0 &&
                    etimediff(eph->toc, old->toc) == 0.0);
        break;
    case kChkIrn:
        changed = !(etimediff(eph->toe, old->toe) == 0.0 && eph->iode == old->iode &&
                    eph->iodc == old->iodc);
        break;
    default: changed = true; break;
    }
    // An unchanged ephemeris still passes on a health change, and ephhealthchg records an
    // unhealthy value as a side effect.
    if (changed || ephhealthchg(raw, sat, eph->svh)) return 1;
    dbgprint(3, "check eph %s no change", satidtext(sat));
    return 0;
}

int ephsame(const keplereph_t *a, const keplereph_t *b)
{
    if (!a || !b) return 1;
    if (a->A > 1.0 && b->A > 1.0 && std::fabs(a->toes - b->toes) > 1.0) return 1;
    // Angles must agree within π·2⁻³¹ rad and rates within π·2⁻⁴³ rad/s. A must agree within 1, e
    // and f0 within 2⁻³³, f1 within 2⁻⁵⁰ and f2 within 2⁻⁶⁶.
    const double sc = std::ldexp(VZ_PI, -31), rate = std::ldexp(VZ_PI, -43);
    return std::fabs(a->A - b->A) < 1.0 && std::fabs(a->e - b->e) < std::ldexp(1.0, -33) &&
           std::fabs(a->i0 - b->i0) < sc && std::fabs(a->OMG0 - b->OMG0) < sc &&
           std::fabs(a->omg - b->omg) < sc && std::fabs(a->M0 - b->M0) < sc &&
           std::fabs(a->deln - b->deln) < rate && std::fabs(a->OMGd - b->OMGd) < rate &&
           std::fabs(a->idot - b->idot) < rate && std::fabs(a->f0 - b->f0) < std::ldexp(1.0, -33) &&
           std::fabs(a->f1 - b->f1) < std::ldexp(1.0, -50) &&
           std::fabs(a->f2 - b->f2) < std::ldexp(1.0, -66);
}

namespace
{

double dist3(const double *a, const double *b)
{
    // Euclidean distance of the first three components (the positions).
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

int compare(const char *tag, int sat, double ti, const double *ra, double ca, const double *rb,
            double cb, double maxrs, double maxdts, bool clock)
{
    // The clock difference is turned into metres by the speed of light. A position or (when clock
    // is set) clock difference over its limit is logged and gives 0.
    double rs = dist3(ra, rb), dts = (ca - cb) * VZ_CLIGHT;
    if (rs > maxrs || (clock && std::fabs(dts) > maxdts)) {
        TavLog(2, "%s%02d, diff | ti: %.3f rs: %.3f dts: %.3f", tag, sat, ti, rs, dts);
        return 0;
    }
    return 1;
}

} // namespace

int cmpeph(const keplereph_t *newer, const keplereph_t *older)
{
    // 2 means "not compared": null input, different satellites or an unhealthy older ephemeris.
    if (!newer || !older || newer->sat != older->sat || older->svh != 0) return 2;
    double ti = etimediff(newer->toe, older->toe);
    // Only a newer toe from 0 to 14,400 s after the older one is compared, with both evaluated at
    // the newer toe. The limits are 1 km in position and 200 km in clock.
    if (!(ti > 0.0 && ti < 14400.0)) return 2;
    double ra[6], rb[6], ca[2], cb[2], v;
    eph2pos(newer->toe, newer, ra, ca, &v);
    eph2pos(newer->toe, older, rb, cb, &v);
    return compare("EPH", newer->sat, ti, ra, ca[0], rb, cb[0], 1000.0, 200000.0, true);
}

int cmpgeph(const gloeph_t *newer, const gloeph_t *older)
{
    if (!newer || !older || newer->slot != older->slot || older->svh != 0) return 2;
    double ti = etimediff(newer->toe, older->toe);
    // Unlike cmpeph, the window is symmetric: |ti| under 14,400 s.
    if (std::fabs(ti) >= 14400.0) return 2;
    double ra[6], rb[6], ca[2], cb[2], v;
    gloeph2pos(newer->toe, newer, ra, ca, &v);
    gloeph2pos(newer->toe, older, rb, cb, &v);
    return compare("GEPH", newer->sat, ti, ra, ca[0], rb, cb[0], 1000.0, 200000.0, true);
}

int cmpalmeph(const almanac_t *alm, const keplereph_t *eph)
{
    if (!alm || !eph || alm->sat != eph->sat || eph->svh != 0) return 2;
    double ti = etimediff(eph->toe, alm->toa);
    // Almanac and ephemeris are compared within two weeks (1,209,600 s), each at the ephemeris
    // toe, with 20 km limits.
    if (std::fabs(ti) >= 1209600.0) return 2;
    double ra[6], rb[6], ca[2], cb[2], v;
    eph2pos(eph->toe, eph, ra, ca, &v);
    alm2pos(eph->toe, alm, rb, cb);
    return compare("ALM", eph->sat, ti, ra, ca[0], rb, cb[0], 20000.0, 20000.0, true);
}

int cmpalmgeph(const almanac_t *alm, const gloeph_t *geph)
{
    if (!alm || !geph || alm->sat != geph->sat || geph->svh != 0) return 2;
    double ti = etimediff(geph->toe, alm->toa);
    if (std::fabs(ti) >= 1209600.0) return 2;
    double ra[6], rb[6], ca[2], cb[2], v;
    gloeph2pos(geph->toe, geph, ra, ca, &v);
    alm2pos(geph->toe, alm, rb, cb);
    // The GLONASS almanac check compares position only.
    return compare("ALM", geph->sat, ti, ra, ca[0], rb, cb[0], 20000.0, 0.0, false);
}

/* ---- GLONASS frequency table --------------------------------------------- */

int glofrqlookup(int slot)
{
    std::lock_guard<std::mutex> lock(glofrq_lock());
    glofrq_ready();
    // Rows 25-31 stand for negative numbers, so a slot found in row 28 gives -4. Slot 0 or below,
    // or a slot not in the table, gives 0.
    for (int r = 0; r < 32; r++)
        if (slot > 0 && (glofrqtab[r][0] == slot || glofrqtab[r][1] == slot))
            return r >= 25 ? r - 32 : r;
    return 0;
}

int GlonassSetFrqK(const navdata_t *nav)
{
    // -2 when there is no almanac array or it has fewer than NAV_MAXGLOSLOT entries.
    if (!nav || !nav->galm || nav->ngalm < NAV_MAXGLOSLOT) return -2;
    uint8 tab[32][2];
    memset(tab, 0, sizeof tab);
    for (int i = 0; i < NAV_MAXGLOSLOT; i++) {
        const gloalm_t *g = &nav->galm[i];
        // -1 when an entry's slot is not its position + 1, its number is outside -32..31, or a
        // third slot shares one number. The table then stays untouched.
        if (g->slot != i + 1) return -1;
        int k = g->frq;
        if (k < -32 || k > 31) return -1;
        int row = k < 0 ? k + 32 : k;
        if (!tab[row][0]) {
            tab[row][0] = (uint8)g->slot;
        } else if (!tab[row][1]) {
            tab[row][1] = (uint8)g->slot;
        } else {
            dbgprint(1, "~~~GlonassSetFrqK Fail: FrqK=%d, NewSatId=%d, Sat1=%d, Sat2=%d", k,
                     g->slot, tab[row][0], tab[row][1]);
            return -1;
        }
    }
    // The table is built outside the lock and compared and swapped under it. An identical table
    // returns 0 without logging.
    std::lock_guard<std::mutex> lock(glofrq_lock());
    glofrq_ready();
    if (memcmp(tab, glofrqtab, sizeof tab) == 0) return 0;
    dbgprint(2, "Glonass Frq K Change:");
    for (int r = 0; r < 32; r++) dbgprint(2, "%02d %02d", tab[r][0], tab[r][1]);
    memcpy(glofrqtab, tab, sizeof tab);
    return 0;
}

void glofrqreset(void)
{
    std::lock_guard<std::mutex> lock(glofrq_lock());
    // Restores the initial table and marks it set, so glofrq_ready will not copy it again.
    memcpy(glofrqtab, kGloFrqInit, sizeof glofrqtab);
    g_glofrq_set = true;
}

/* ---- assembly ------------------------------------------------------------ */

int decode_gpssubfrm(rawdecoder_t *raw, int sat, int id)
{
    // Subframes 1 and 2 only fill the row. The ephemeris is assembled when subframe 3 arrives.
    switch (id) {
    case 3: return decode_ephem(sat, raw);
    case 4: return decode_alm1(sat, raw);
    case 5: return decode_alm2(sat, raw);
    default: return 0;
    }
}

int decode_bdssubfrm(rawdecoder_t *raw, int sat, int fraid)
{
    int prn;
    satindexsys(sat, &prn);
    navdata_t *nav = &raw->nav;
    uint8 *row = raw->subframe[sat - 1];
    int r = 0;
    if (bds_geo(prn)) {
        // A GEO ephemeris comes with subframe 1. The other GEO subframes need valid time and read
        // the last page, kept at 10 × 38 bytes.
        if (fraid == 1) return decode_orvikbds_eph(raw, sat, fraid);
        if (!status_ok(raw)) return 0;
        const uint8 *page = row + 10 * kRowBds;
        // The page number comes from the 20-bit seconds of week split over the first two words.
        // For example sow 3,611 gives 3,611/3 = 1,203, 1,203 mod 6 = 3, so page 4.
        int pnum = (int)(readbits_split(page, 18, 8, 30, 12) / 3 % 6) + 1;
        if (fraid == 2) {
            r = decode_bds_d2_subfrm2(prn, pnum, page, &nav->bdsinteg);
            if (r == 102) raw->eph_sat = sat;
        } else if (fraid == 3) {
            r = decode_bds_d2_subfrm3(prn, pnum, page, &nav->bdsinteg);
        } else if (fraid == 5) {
            // Grid decoding stays on while bit 0 of the PRN's flag is clear.
            int gridon = !(raw->native_state.bdsflags[prn & 63] & 1);
            r = decode_bds_d2_subfrm5(page, nav->alm, nav->utcbds, nav->bdsgrid, gridon,
                                      nav->bdstoff, prn);
        }
    } else {
        // A MEO/IGSO ephemeris is assembled on subframe 3. Subframes 4 and 5 sit at 3 × 38 and 4 ×
        // 38 bytes and need valid time.
        if (fraid == 3) return decode_orvikbds_eph(raw, sat, fraid);
        if (fraid < 4 || !status_ok(raw)) return 0;
        if (fraid == 4)
            r = decode_bds_d1_subfrm4(row + 3 * kRowBds, nav->alm);
        else
            r = decode_bds_d1_subfrm5(row + 4 * kRowBds, nav->alm, nav->utcbds, nav->bdstoff, prn);
    }
    if (r == 104) {
        almweekfix(raw, SYS_BDS);
        return 104;
    }
    if (r == 9) {
        // utcbds[6] holds an 8-bit week, widened against the receiver time.
        nav->utcbds[6] = adjweek8(raw->time, SYS_BDS, (int)nav->utcbds[6]);
        raw->eph_sat = satindex(SYS_BDS, 1);
        return 9;
    }
    return r;
}

int decode_glostring(rawdecoder_t *raw, int k, int n)
{
    // Frequency numbers from -7 upward map into the slot range.
    if (k + 8 < 1 || k + 8 > NAV_MAXGLOSLOT) return 0;
    uint8 *row = glo_row(raw, k);
    if (!row) return 0;
    navdata_t *nav = &raw->nav;
    if (n == 4) return decode_orvikglo_eph(raw, k);
    // String 4 completes strings 1-4 into an ephemeris, and string 5 gives time parameters.
    if (n == 5) return decode_glo_str5(row + 40, &nav->glotime);
    // Almanacs are read only on odd strings 7-15, each from the preceding even string and itself.
    if (n < 7 || n % 2 == 0 || !status_ok(raw) || !nav->galm) return 0;
    // The frame's position 0-4 in the five-frame cycle.
    int frame = (row[kGloFrameIdx] | row[kGloFrameIdx + 1] << 8) % 5;
    // String 15 of frame 4 closes the cycle. With slot 1 decoded, the frequency table, the
    // almanacs and the weeks are updated; the stored entries are cleared either way.
    if (frame == 4 && n == 15) {
        if (nav->ngalm > 0 && nav->galm[0].slot == 1) {
            decode_glo_str14(row + 130, &nav->glotime);
            GlonassSetFrqK(nav);
            gloalm2alm(nav);
            gloalmreset(nav);
            almweekfix(raw, SYS_GLO);
            return 104;
        }
        gloalmreset(nav);
        return 0;
    }
    gloalm_t a;
    memset(&a, 0, sizeof a);
    // An almanac is kept only when its slot matches the one expected from frame and string.
    if (decode_glo_almanac(row + (n - 2) * 10, &a) && a.slot == gloalmslot(frame, n) &&
        a.slot >= 1 && a.slot <= nav->ngalm)
        nav->galm[a.slot - 1] = a;
    return 0;
}

int decode_orvikglo_old(rawdecoder_t *raw, int sat)
{
    gloeph_t g;
    memset(&g, 0, sizeof g);
    g.tof = raw->time;
    if (!decode_glostr(raw->subframe[sat - 1], &g)) return 0;
    int slot;
    satindexsys(g.sat, &slot);
    // The frequency number comes from the process-wide table. Without full set, no age check or
    // health-change test applies.
    return store_geph(raw, &g, glofrqlookup(slot), false);
}

int decode_orvikgal(rawdecoder_t *raw, int sat)
{
    keplereph_t eph;
    memset(&eph, 0, sizeof eph);
    if (!decode_gal_inav(raw->subframe[sat - 1], &eph)) return 0;
    // A satellite id that differs from the row's satellite refuses the page with -1.
    if (eph.sat != sat) {
        dbgprint(2, "gal svid error: sat=%2d %2d", sat, eph.sat);
        return -1;
    }
    if (!checkeph(raw, sat, &eph, kChkGal)) return 0;
    return store_eph(raw, sat, &eph);
}

int decode_orvikgalalm(rawdecoder_t *raw, int sat)
{
    int r = decode_gal_inav_alm(raw->subframe[sat - 1], raw->nav.alm);
    // A completed Galileo almanac set has its weeks and reference times rebuilt.
    if (r == 104) almweekfix(raw, SYS_GAL);
    return r;
}

int decode_orvikirnss(rawdecoder_t *raw, int sat)
{
    keplereph_t eph;
    memset(&eph, 0, sizeof eph);
    if (!decode_irnss_nav(raw->subframe[sat - 1], &eph)) return 0;
    // A change is judged by exact toe with IODE and IODC.
    if (!checkeph(raw, sat, &eph, kChkIrn)) return 0;
    return store_eph(raw, sat, &eph);
}
