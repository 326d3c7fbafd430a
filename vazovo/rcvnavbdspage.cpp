/*
 * BeiDou pages other than the ephemeris (BeiDou ICD B1I, version 3.0): D1
 * subframes 4 and 5 and D2 subframe 5 (almanac, health, almanac week and
 * reference time, UTC parameters, extended almanac of PRN 31 to 63, the D2
 * ionosphere grid) and the D2 integrity pages of subframes 2 and 3 (UDREI,
 * RURAI and equivalent clock correction per satellite, voted over repeated
 * copies of a page).
 *
 * A subframe is 300 bits as broadcast, parity bits in place; positions are
 * relative to its start. The page number of D1 subframes 4 and 5 and of D2
 * subframe 5 is the 7-bit field at bit 43.
 */
#include "vazovo/rcvnav_internal.h"

#include <cmath>
#include <cstring>

using rcvnav::p2;
using rcvnav::sc;

namespace
{

// The almanac inclination of non-GEO satellites is broadcast as an offset from 0.3 semicircles.
// GEO satellites take the field as is (see decode_almanac_bds).
const double kI0Ref = 0.3 * rcvnav::kPiIcd; /* MEO/IGSO inclination reference */
// Unless the stored AmEpID of the broadcasting PRN equals this value, its extended subframe 5
// pages are ignored.
const int kExtAlmFlag = 3;                  /* AmEpID of an extended almanac broadcast */

/* Health words H0..H18: {first piece position, its width, second piece
 * position (0: none)}; a whole word is 9 bits. */
struct HealthField {
    int pos1, len1, pos2;
};
// A word whose first piece ends at a parity block continues 8 bits later: H0 takes 2 bits at 50 to
// 51, skips 52 to 59, then takes 7 bits at 60.
const HealthField kHealth[19] = {
    { 50, 2, 60 },   { 67, 9, 0 },  { 76, 6, 90 },   { 93, 9, 0 },  { 102, 9, 0 },
    { 111, 1, 120 }, { 128, 9, 0 }, { 137, 5, 150 }, { 154, 9, 0 }, { 163, 9, 0 },
    { 180, 9, 0 },   { 189, 9, 0 }, { 198, 4, 210 }, { 215, 9, 0 }, { 224, 8, 240 },
    { 241, 9, 0 },   { 250, 9, 0 }, { 259, 3, 270 }, { 276, 9, 0 },
};

/* The 13 items of an ionosphere grid page: same layout, 13 bits each. */
const HealthField kGridItem[13] = {
    { 50, 2, 60 },   { 71, 11, 90 },   { 92, 13, 0 },  { 105, 7, 120 }, { 126, 13, 0 },
    { 139, 3, 150 }, { 160, 12, 180 }, { 181, 13, 0 }, { 194, 8, 210 }, { 215, 13, 0 },
    { 228, 4, 240 }, { 249, 13, 0 },   { 270, 13, 0 },
};

/* GIVE of the BeiDou ICD GIVEI table (m). */
const double kGive[16] = { 0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1,  2.4,
                           2.7, 3.0, 3.6, 4.5, 6.0, 9.0, 15.0, 45.0 };

// dtau is in units of 0.125 m, so the largest monitored delay is 509 x 0.125 = 63.625 m.
const int kGridDelayMax = 509; /* larger dtau values mean "not monitored" */

// The second piece has width - len1 bits: the 13-bit item {71, 11, 90} takes 11 bits at 71 and 2
// bits at 90.
uint32 split_field(const uint8 *buff, const HealthField &f, int width)
{
    if (!f.pos2) return rdbitsu(buff, f.pos1, width);
    return readbits_split(buff, f.pos1, f.len1, f.pos2, width - f.len1);
}

bool valid_prn(int prn)
{
    return prn >= 1 && prn <= BDS_NPRN;
}

bool geo_prn(int prn)
{
    // Integrity pages are taken only from these PRNs, and their almanac inclination gets no
    // offset.
    return (prn >= 1 && prn <= 5) || (prn >= 59 && prn <= BDS_NPRN);
}

/* Health words H0..H(n-1) to the almanac slots of PRN first, first+1, ... */
void health_words(const uint8 *buff, almanac_t *alm, int first, int n)
{
    for (int k = 0; k < n; k++) {
        int sat = satindex(SYS_BDS, first + k);
        if (sat) alm[sat - 1].svh = (int16)split_field(buff, kHealth[k], 9);
    }
}

/* Almanac of a PRN, its AmEpID to the flag of the broadcasting satellite
 * (when one is given). */
void almanac_of(const uint8 *buff, int almprn, almanac_t *alm, uint8 *amepid, int prn)
{
    // AmEpID reaches the broadcaster's flag only when a flag array and a valid PRN are given.
    // Otherwise it lands in this local byte and is dropped.
    uint8 scratch = 0;
    uint8 *flag = (amepid && valid_prn(prn)) ? &amepid[prn - 1] : &scratch;
    decode_almanac_bds(buff, satindex(SYS_BDS, almprn), alm, flag);
}

/* Almanac week page: the health of PRN 20 to 30, WNa and toa. */
int almanac_week_page(const uint8 *buff, almanac_t *alm)
{
    if (!alm) return 0;
    health_words(buff, alm, 20, 11);
    int wna = (int)rdbitsu(buff, 189, 8);
    double toa = readbits_split(buff, 197, 5, 210, 3) * p2(12);
    // A slot gets WNa only when it holds an almanac (A > 0) whose toa equals this page's toa;
    // every other slot gets week -1. So a slot gets a week only when its almanac page was decoded
    // before this page.
    for (int prn = 1; prn <= BDS_NPRN; prn++) {
        almanac_t *a = &alm[satindex(SYS_BDS, prn) - 1];
        a->week = (a->A > 0.0 && a->toas == toa) ? wna : -1;
    }
    return 104;
}

int utc_page(const uint8 *buff, double *utc)
{
    if (!utc) return 0;
    // Two signed 8-bit leap second counts, two unsigned 8-bit fields, a 32-bit offset at 2^-30 and
    // a 24-bit drift at 2^-50.
    utc[4] = readbits_split_s(buff, 50, 2, 60, 6);
    utc[5] = rdbitss(buff, 66, 8);
    utc[6] = rdbitsu(buff, 74, 8);
    utc[0] = readbits_split_s(buff, 90, 22, 120, 10) * p2(-30);
    utc[1] = readbits_split_s(buff, 130, 12, 150, 12) * p2(-50);
    utc[7] = rdbitsu(buff, 162, 8);
    // Either leap second count at zero gives 0, although utc has already been written.
    if (std::fabs(utc[4]) < 1e-6 || std::fabs(utc[5]) < 1e-6) {
        dbgprint(3, "bds utc page: zero leap seconds");
        return 0;
    }
    return 9;
}

/* Extended almanac page of D1 subframe 5 page p (11..23): AmID picks the
 * PRN group. */
void extended_almanac(const uint8 *buff, int p, almanac_t *alm)
{
    // Page p (11 to 23) maps to PRN p + 20 (31 to 43), p + 33 (44 to 56) or, for p up to 17, p +
    // 46 (57 to 63). AmID 0 decodes nothing, and no AmEpID flag is set here.
    int amid = (int)rdbitsu(buff, 290, 2);
    int almprn = 0;
    if (amid == 1)
        almprn = p + 20;
    else if (amid == 2)
        almprn = p + 33;
    else if (amid == 3 && p <= 17)
        almprn = p + 46;
    if (almprn) almanac_of(buff, almprn, alm, nullptr, 0);
}

/* Extended health page (D1 subframe 5 page 24). */
int extended_health(const uint8 *buff, almanac_t *alm)
{
    int amid = (int)rdbitsu(buff, 215, 2);
    if (amid == 0 || !alm) return 0;
    if (amid == 1) health_words(buff, alm, 31, 13);
    if (amid == 2) health_words(buff, alm, 44, 13);
    if (amid == 3) health_words(buff, alm, 57, 7);
    return 104;
}

int grid_page(const uint8 *buff, int p, bdsiongrid_t *grid)
{
    // Each half of the 320 points spans 13 pages: 12 x 13 + 4 = 160. Pages 61 to 73 hold points
    // 161 to 320; p = 62, j = 1 gives n = 174.
    int items = (p == 13 || p == 73) ? 4 : 13;
    for (int j = 1; j <= items; j++) {
        int n = p <= 13 ? 13 * (p - 1) + j : 13 * (p - 61) + j + 160;
        uint32 item = split_field(buff, kGridItem[j - 1], 13);
        int dtau = (int)(item >> 4);
        int givei = (int)(item & 0xF);
        int idx = bds_igpindex(n);
        if (idx < 0 || idx >= BDS_NGRIDPT) continue;
        if (dtau <= kGridDelayMax) {
            // The delay is in metres and GIVE is stored divided by 3. An unmonitored point gets
            // delay 0 and GIVE 45 / 3 = 15.
            grid->delay[idx] = dtau * 0.125;
            grid->give[idx] = (float)(kGive[givei] / 3.0);
        } else {
            grid->delay[idx] = 0.0;
            grid->give[idx] = (float)(kGive[15] / 3.0);
        }
    }
    return 101;
}

/* Shared entry of the two integrity pages: 1 when the page may be used,
 * with *repeat set. */
int integrity_entry(int prn, int a, const uint8 *buff, bdsintegrity_t *store, int kind, int *repeat)
{
    // A page is a repeat when the same GEO last sent the same page number of the same subframe.
    // Repeats feed the votes; a fresh page resets them.
    if (!buff || !store || a < 1 || a > 6 || !geo_prn(prn)) return 0;
    int k = prn - 1;
    *repeat = store->lastpage[k] == a && store->lastkind[k] == kind;
    store->lastpage[k] = (uint8)a;
    store->lastkind[k] = (uint8)kind;
    return 1;
}

/* Positions of the UDREI of list entries 0..17: {position, high bits,
 * position of the rest (0: whole)}. */
const HealthField kUdrei[BDS_NBDID] = {
    { 171, 1, 180 }, { 183, 4, 0 }, { 187, 4, 0 }, { 191, 4, 0 }, { 195, 4, 0 },   { 199, 3, 210 },
    { 211, 4, 0 },   { 215, 4, 0 }, { 219, 4, 0 }, { 223, 4, 0 }, { 227, 4, 0 },   { 231, 1, 240 },
    { 243, 4, 0 },   { 247, 4, 0 }, { 251, 4, 0 }, { 255, 4, 0 }, { 259, 3, 270 }, { 271, 4, 0 },
};

int bdid_bit_pos(int k)
{
    // BDID flags for PRN 1 to 30 skip the parity blocks at 52 to 59 and 82 to 89: k = 4 lands on
    // 60 and k = 26 on 90.
    if (k <= 3) return 48 + k;      /* 49, 50, 51 */
    if (k <= 25) return 60 + k - 4; /* 60 .. 81 */
    return 90 + k - 26;             /* 90 .. 94 */
}

/* RURAI/dt of list entry i (when it names a PRN): 1 taken or no PRN, 0 rejected. */
int vote_entry(bdsintegrity_t *store, int i, int repeat, int rurai, double dt)
{
    // An entry outside the list, or one without a PRN (as in a list cleared by bds_bdid_keep),
    // gives 1, so the page goes on.
    if (i < 0 || i >= BDS_NBDID) return 1;
    int prn = store->bdid[i];
    if (!valid_prn(prn)) return 1;
    return decode_bds_d2_subfrm(prn, repeat, rurai, dt, store);
}

} // namespace

int decode_almanac_bds(const uint8 *buff, int sat, almanac_t *alm, uint8 *amepid)
{
    int prn = 0;
    // Only BeiDou indices with PRN below 64 are written, into alm[sat - 1].
    if (!alm || !buff || satindexsys(sat, &prn) != SYS_BDS || prn >= 64) return 0;
    almanac_t *a = &alm[sat - 1];
    a->sat = (int16)sat;
    a->sys = SYS_BDS;
    a->prn = (uint8)prn;
    double sqrt_a = readbits_split(buff, 50, 2, 60, 22) * p2(-11);
    a->f1 = rdbitss(buff, 90, 11) * p2(-38);
    a->f0 = rdbitss(buff, 101, 11) * p2(-20);
    a->OMG0 = sc(readbits_split_s(buff, 120, 22, 150, 2), -23);
    a->e = rdbitsu(buff, 152, 17) * p2(-21);
    double di = sc(readbits_split_s(buff, 169, 3, 180, 13), -19);
    a->toas = rdbitsu(buff, 193, 8) * p2(12);
    a->OMGd = sc(readbits_split_s(buff, 201, 1, 210, 16), -38);
    a->omg = sc(readbits_split_s(buff, 226, 6, 240, 18), -23);
    a->M0 = sc(readbits_split_s(buff, 258, 4, 270, 20), -23);
    if (amepid) *amepid = (uint8)rdbitsu(buff, 290, 2);
    a->A = sqrt_a * sqrt_a;
    // A is squared only after every field has been read. toa is 8 bits in units of 4096 s.
    a->i0 = geo_prn(prn) ? di : di + kI0Ref;
    return 0;
}

int bds_extalm_enabled(const uint8 *amepid, int prn)
{
    if (!amepid || !valid_prn(prn)) return 0;
    return amepid[prn - 1] == kExtAlmFlag ? 3 : 0;
}

int bds_igpindex(int n)
{
    // The first 160 points get even indices and the rest odd ones, descending by 2 within a group
    // of ten. n = 1 gives 18, n = 10 gives 0, n = 11 gives 38 and n = 161 gives 680 - 322 - 339 =
    // 19.
    int tens = (n + 9) / 10; /* ceil(n / 10) for n > 0 */
    return n <= 160 ? 40 * tens - 2 * n - 20 : 40 * tens - 2 * n - 339;
}

int decode_bds_d1_subfrm4(const uint8 *buff, almanac_t *alm)
{
    if (!buff) return 0;
    int p = (int)rdbitsu(buff, 43, 7);
    // Pages 1 to 24 hold the almanac of PRN 1 to 24. A null alm writes nothing.
    if (p >= 1 && p <= 24) decode_almanac_bds(buff, satindex(SYS_BDS, p), alm, nullptr);
    return 0;
}

int decode_bds_d1_subfrm5(const uint8 *buff, almanac_t *alm, double *utc, uint8 *amepid, int prn)
{
    if (!buff) return 0;
    int p = (int)rdbitsu(buff, 43, 7);
    // Pages 1 to 6 hold PRN 25 to 30 and set the AmEpID flag that the extended pages below depend
    // on.
    if (p >= 1 && p <= 6) {
        almanac_of(buff, p + 24, alm, amepid, prn);
        return 0;
    }
    if (p == 7) {
        if (!alm) return 100;
        health_words(buff, alm, 1, 19);
        return 100;
    }
    if (p == 8) return almanac_week_page(buff, alm);
    if (p == 10) return utc_page(buff, utc);
    // Pages 11 to 24 are read only after an almanac page from this broadcaster has set its flag to
    // 3. Page 9 gives 0.
    if (bds_extalm_enabled(amepid, prn) != kExtAlmFlag) return 0;
    if (p >= 11 && p <= 23) {
        extended_almanac(buff, p, alm);
        return 0;
    }
    if (p == 24) return extended_health(buff, alm);
    return 0;
}

int decode_bds_d2_subfrm5(const uint8 *buff, almanac_t *alm, double *utc, bdsiongrid_t *grid,
                          int gridon, uint8 *amepid, int prn)
{
    if (!buff) return 0;
    int p = (int)rdbitsu(buff, 43, 7);
    if (p >= 37 && p <= 60) {
        almanac_of(buff, p - 36, alm, amepid, prn);
        return 0;
    }
    if (p >= 95 && p <= 100) {
        almanac_of(buff, p - 70, alm, amepid, prn);
        return 0;
    }
    if (p == 35) {
        if (alm) health_words(buff, alm, 1, 19);
        return 100;
    }
    if (p == 36) return almanac_week_page(buff, alm);
    if (p == 102) return utc_page(buff, utc);
    // The ionosphere grid is written only with gridon set and the grid and both of its arrays
    // present.
    if ((p >= 1 && p <= 13) || (p >= 61 && p <= 73)) {
        if (!gridon || !grid || !grid->delay || !grid->give) return 0;
        return grid_page(buff, p, grid);
    }
    if (bds_extalm_enabled(amepid, prn) != kExtAlmFlag) return 0;
    if (p >= 103 && p <= 115) {
        extended_almanac(buff, p - 92, alm);
        return 0;
    }
    if (p == 116) return extended_health(buff, alm);
    return 0;
}

/* ---- D2 integrity ------------------------------------------------------- */

int bds_allset63(const uint8 *bytes)
{
    // On vote counters, this gives 1 once every PRN has gained a vote.
    for (int i = 0; i < BDS_NPRN; i++) {
        if (bytes[i] == 0) return 0;
    }
    return 1;
}

int bds_bdid_keep(int a, uint8 *list, const uint8 *incoming)
{
    // Page 1 starts a new list, and pages 2 to 6 must repeat it. A mismatch clears the list, so
    // entries are skipped until the next page 1.
    if (a == 1) {
        std::memcpy(list, incoming, BDS_NBDID);
        return 1;
    }
    if (std::memcmp(list, incoming, BDS_NBDID) == 0) return 1;
    dbgprint(3, "bds_bdid_keep: list changed on page %d", a);
    std::memset(list, 0, BDS_NBDID);
    return 0;
}

int bds_udre_vote(int prn, int repeat, int udrei, bdsintegrity_t *store)
{
    if (!store || !valid_prn(prn)) return 1;
    // A change between 15 (not monitored) and another value is held off: 31 such pages in a row
    // are only counted, and the 32nd is taken.
    const int kNotMonitored = 15;
    const int kHoldMax = 30;
    int k = prn - 1;
    if (udrei == kNotMonitored && store->udrei[k] != kNotMonitored &&
        store->udrehold15[k] <= kHoldMax) {
        store->udrehold15[k]++;
        return 1;
    }
    if (udrei != kNotMonitored && store->udrei[k] == kNotMonitored &&
        store->udreholdx[k] <= kHoldMax) {
        store->udreholdx[k]++;
        return 1;
    }
    // A fresh page or the end of a hold replaces both candidates and clears their votes.
    if (!repeat || store->udrehold15[k] || store->udreholdx[k]) {
        store->udrei[k] = store->udrei2[k] = (uint8)udrei;
        store->udrevotes[k] = store->udrevotes2[k] = 0;
    } else {
        if (udrei == store->udrei[k]) {
            if (store->udrevotes[k] < 255) store->udrevotes[k]++;
        } else if (udrei == store->udrei2[k]) {
            if (store->udrevotes2[k] < 255) store->udrevotes2[k]++;
        } else if (store->udrevotes2[k] < store->udrevotes[k]) {
            store->udrei2[k] = (uint8)udrei;
            store->udrevotes2[k] = 0;
        } else {
            store->udrei[k] = (uint8)udrei;
            store->udrevotes[k] = 0;
        }
        // The swap keeps the leading value in udrei.
        if (store->udrevotes[k] < store->udrevotes2[k]) {
            uint8 v = store->udrei[k], c = store->udrevotes[k];
            store->udrei[k] = store->udrei2[k];
            store->udrevotes[k] = store->udrevotes2[k];
            store->udrei2[k] = v;
            store->udrevotes2[k] = c;
        }
    }
    store->udrehold15[k] = store->udreholdx[k] = 0;
    return 1;
}

int decode_bds_d2_subfrm(int prn, int repeat, int rurai, double dt, bdsintegrity_t *store)
{
    if (!store || !valid_prn(prn)) return 0;
    const double kTol = 0.001;
    const double kVoteTol = 0.05;
    const int kZeroMax = 15;
    int k = prn - 1;
    // These two exact RURAI/dt pairs are rejected as a fill pattern.
    if ((rurai == 10 && std::fabs(dt + 273.1) < kTol) ||
        (rurai == 5 && std::fabs(dt - 273.0) < kTol)) {
        dbgprint(3, "decode_bds_d2_subfrm: fill pattern prn=%d", prn);
        return 0;
    }
    // A zero dt over a non-zero stored one is ignored 16 times in a row; the 17th is taken.
    if (std::fabs(store->dt[k]) > kTol && std::fabs(dt) < kTol && store->dtzeros[k] <= kZeroMax) {
        store->dtzeros[k]++;
        return 0;
    }
    store->dtzeros[k] = 0;
    // RURAI is stored only on a fresh page.
    if (!repeat) {
        store->rurai[k] = (uint8)rurai;
        store->dt[k] = store->dt2[k] = dt;
        store->dtvotes[k] = store->dtvotes2[k] = 0;
        return 1;
    }
    // With stored dt 1.2, an incoming 1.23 is within 0.05 and adds a vote.
    if (std::fabs(dt - store->dt[k]) < kVoteTol) {
        if (store->dtvotes[k] < 255) store->dtvotes[k]++;
    } else if (std::fabs(dt - store->dt2[k]) < kVoteTol) {
        if (store->dtvotes2[k] < 255) store->dtvotes2[k]++;
    } else if (store->dtvotes2[k] < store->dtvotes[k]) {
        store->dt2[k] = dt;
        store->dtvotes2[k] = 0;
    } else {
        store->dt[k] = dt;
        store->dtvotes[k] = 0;
    }
    if (store->dtvotes[k] < store->dtvotes2[k]) {
        double v = store->dt[k];
        uint8 c = store->dtvotes[k];
        store->dt[k] = store->dt2[k];
        store->dtvotes[k] = store->dtvotes2[k];
        store->dt2[k] = v;
        store->dtvotes2[k] = c;
    }
    return 1;
}

int decode_bds_d2_subfrm2(int prn, int a, const uint8 *buff, bdsintegrity_t *store)
{
    int repeat = 0;
    if (!integrity_entry(prn, a, buff, store, 2, &repeat)) return 0;
    // SatH2 is stored first, so the subframe 3 pages of this GEO are refused too.
    int sath2 = (int)rdbitsu(buff, 47, 2);
    store->sath2[prn - 1] = (uint8)sath2;
    if (sath2 & 2) {
        dbgprint(3, "decode_bds_d2_subfrm2: SatH2 unusable prn=%d", prn);
        return 0;
    }
    uint8 incoming[BDS_NBDID] = { 0 };
    int n = 0;
    // The first 18 set flags give the list in ascending PRN order.
    for (int k = 1; k <= 30 && n < BDS_NBDID; k++) {
        if (rdbitsu(buff, bdid_bit_pos(k), 1)) incoming[n++] = (uint8)k;
    }
    if (!bds_bdid_keep(a, store->bdid, incoming)) return 0;

    for (int i = 0; i < BDS_NBDID; i++) {
        int id = store->bdid[i];
        if (!valid_prn(id)) continue;
        bds_udre_vote(id, repeat, (int)split_field(buff, kUdrei[i], 4), store);
    }
    bool all10 = true;
    for (int k = 0; k < BDS_NPRN && all10; k++) all10 = store->udrei[k] == 10;
    if (all10) {
        dbgprint(3, "decode_bds_d2_subfrm2: every UDREI is 10");
        return 0;
    }
    int rurai = (int)rdbitsu(buff, 275, 4);
    double dt = rdbitss(buff, 279, 13) * 0.1;
    // Subframe 2 page a carries entry 3a - 3 and subframe 3 entries 3a - 2 and 3a - 1, so pages 1
    // to 6 cover entries 0 to 17.
    if (!vote_entry(store, 3 * a - 3, repeat, rurai, dt)) return 0;
    return bds_allset63(store->udrevotes) ? 102 : 0;
}

int decode_bds_d2_subfrm3(int prn, int a, const uint8 *buff, bdsintegrity_t *store)
{
    int repeat = 0;
    if (!integrity_entry(prn, a, buff, store, 3, &repeat)) return 0;
    if (store->sath2[prn - 1] & 2) return 0;
    int rurai1 = (int)rdbitsu(buff, 43, 4);
    // Two 13-bit signed fields (5 + 8 and 10 + 3 bits) in units of 0.1.
    double dt1 = readbits_split_s(buff, 47, 5, 60, 8) * 0.1;
    if (!vote_entry(store, 3 * a - 2, repeat, rurai1, dt1)) return 0;
    int rurai2 = (int)rdbitsu(buff, 68, 4);
    double dt2 = readbits_split_s(buff, 72, 10, 90, 3) * 0.1;
    if (!vote_entry(store, 3 * a - 1, repeat, rurai2, dt2)) return 0;
    // 102 is given only on page 6, once every PRN has a dt vote.
    if (a == 6 && bds_allset63(store->dtvotes)) return 102;
    return 0;
}
