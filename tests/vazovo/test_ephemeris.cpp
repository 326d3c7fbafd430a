/*
 * Broadcast ephemerides: GPS positions against the precise orbits of the same
 * day, the selection and age rules, health, GLONASS integration steps,
 * BeiDou GEO, SSR limits and the variance tables.
 */
#include "tests/vazovo/navfile_util.h"
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using navtest::field;
using navtest::readgpsnav;

// Holds one SP3 epoch. The map key is the satindex of a GPS PRN; readsp3 has already scaled the
// values to metres and seconds.
struct PreciseEpoch {
    epochtime_t time;
    std::map<int, std::vector<double>> sat; /* x, y, z (m), clock (s) */
};

/* GPS lines of an SP3 file. */
std::vector<PreciseEpoch> readsp3(const std::string &path)
{
    // Epoch lines ("* ") start a new PreciseEpoch. Each "PG" line goes into the latest epoch, and
    // "PG" lines before the first epoch are dropped. Lines of other systems are ignored.
    std::ifstream in(path);
    // This is EXPECT rather than ASSERT because the function returns a value. An unreadable file
    // gives an empty vector, and the caller's size check of 8 epochs then fails.
    EXPECT_TRUE(in.good()) << path;
    std::vector<PreciseEpoch> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "* ") == 0) {
            // These are year, month, day, hour, minute and seconds, the order caltoetime takes.
            double ep[6] = { field(line, 3, 4),  field(line, 8, 2),  field(line, 11, 2),
                             field(line, 14, 2), field(line, 17, 2), field(line, 20, 11) };
            out.push_back({ caltoetime(ep), {} });
        } else if (line.compare(0, 2, "PG") == 0 && !out.empty()) {
            // The PRN is the two characters after "PG", so "PG05" gives 5.
            int prn = atoi(line.substr(2, 2).c_str());
            // SP3 gives positions in km and clocks in microseconds, so the factors 1e3 and 1e-6
            // give metres and seconds.
            out.back().sat[satindex(SYS_GPS, prn)] = { field(line, 4, 14) * 1e3,
                                                       field(line, 18, 14) * 1e3,
                                                       field(line, 32, 14) * 1e3,
                                                       field(line, 46, 14) * 1e-6 };
        }
    }
    return out;
}

epochtime_t gpst(int week, double tow)
{
    return gpsweektoetime(week, tow);
}

// Builds a minimal Keplerian record: every field is zeroed, then identity, issue, reference times
// and three orbit elements are set. Callers overwrite what a case needs, such as svh, f0, e or A.
keplereph_t kepler(int sat, epochtime_t toe, int iode = 1)
{
    keplereph_t e;
    memset(&e, 0, sizeof(e));
    e.sat = (int16)sat;
    e.iode = iode;
    e.toe = e.toc = toe;
    e.A = 26560e3;
    e.e = 0.01;
    e.i0 = 0.96;
    // etimetogpsweek fills week and returns the time of week, so toe and toes/week describe the
    // same instant.
    e.toes = etimetogpsweek(toe, &e.week);
    return e;
}

} /* namespace */

TEST(BroadcastEphemeris, GpsAgainstPreciseOrbits)
{
    std::vector<keplereph_t> ephs =
        readgpsnav(std::string(MARLITE_TEST_DATA) + "/brdc1180.21n.slice");
    std::vector<PreciseEpoch> precise =
        readsp3(std::string(MARLITE_TEST_DATA) + "/COD0MGXFIN_20211180000_GPS.sp3.slice");
    ASSERT_GT(ephs.size(), 60u);
    ASSERT_EQ(precise.size(), 8u);

    // calloc zeroes every other table, so only the GPS ephemerides are searched. nav only borrows
    // ephs' storage, which is why free(nav) alone is enough.
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    nav->eph = ephs.data();
    nav->n = nav->nmax = (int)ephs.size();

    int compared = 0;
    double worst = 0.0, worstclk = 0.0, sumsq = 0.0;
    for (const PreciseEpoch &ep : precise) {
        for (const auto &kv : ep.sat) {
            int sat = kv.first;
            const std::vector<double> &ref = kv.second;
            double rs[6], dts[2], var;
            int svh;
            uint32 toe = 0;
            // Satellites with no computed position at this epoch are skipped rather than counted
            // as failures.
            if (!satposopt(ep.time, ep.time, sat, 0, nav, rs, dts, &var, &svh, &toe)) continue;
            if (svh != 0) continue;
            // An iode of -1 accepts any issue. The reported reference time must be that of the
            // record the selector picks at the same epoch.
            const keplereph_t *eph = pickkepleph(ep.time, sat, -1, nav);
            ASSERT_NE(eph, nullptr);
            EXPECT_EQ(toe, (uint32)eph->toe.time);
            double d =
                sqrt(pow(rs[0] - ref[0], 2) + pow(rs[1] - ref[1], 2) + pow(rs[2] - ref[2], 2));
            /* broadcast orbits refer to the antenna phase centre, the
             * precise ones to the centre of mass: a metre or two apart */
            EXPECT_LT(d, 6.0) << satidtext(sat) << " " << etimetext(ep.time, 0);
            // This accumulates squared distances for the RMS over every compared satellite and
            // epoch.
            sumsq += d * d;
            /* velocity: the orbit speed of a GPS satellite */
            double v = sqrt(rs[3] * rs[3] + rs[4] * rs[4] + rs[5] * rs[5]);
            EXPECT_GT(v, 2500.0);
            EXPECT_LT(v, 4500.0);
            /* the precise clocks carry no periodic relativistic term */
            double clk = eph2dts(ep.time, eph);
            // SP3 marks a missing clock as 999999.999999 µs, about 1 s after scaling, so the 0.9 s
            // bound drops those entries, as well as exact zeros.
            if (ref[3] != 0.0 && fabs(ref[3]) < 0.9) {
                EXPECT_LT(fabs(clk - ref[3]) * VZ_CLIGHT, 10.0) << satidtext(sat);
                worstclk = std::max(worstclk, fabs(clk - ref[3]) * VZ_CLIGHT);
            }
            worst = std::max(worst, d);
            compared++;
        }
    }
    EXPECT_GT(compared, 150);
    // Taking the max with 1 keeps the division defined if nothing was compared; the earlier EXPECT
    // already flags that case.
    double rms = sqrt(sumsq / std::max(compared, 1));
    EXPECT_LT(rms, 3.0);
    RecordProperty("worst_position_m", std::to_string(worst));
    RecordProperty("worst_clock_m", std::to_string(worstclk));
    printf("GPS broadcast vs precise: %d positions, rms %.2f m, worst %.2f m, worst clock %.2f m\n",
           compared, rms, worst, worstclk);
    free(nav);
}

/* Selection and age rules: one table over the three kinds of records. */
TEST(BroadcastEphemeris, SelectionAndAgeRules)
{
    // Time of week 345600 s is exactly 4 days into GPS week 2155.
    const epochtime_t t0 = gpst(2155, 345600.0);
    const int gps = satindex(SYS_GPS, 5), glo = satindex(SYS_GLO, 3), sbs = satindex(SYS_SBS, 127);

    // Each case builds records of one kind with reference times relative to t0 and asks for the
    // one chosen at t0. Ages of 7201 s (Keplerian), 1800 s (GLONASS) and 360 s (SBAS) pass in
    // either direction, and half a second more fails.
    struct Case {
        const char *name;
        char kind;               /* 'K' Keplerian, 'G' GLONASS, 'S' SBAS */
        std::vector<double> toe; /* record reference times, seconds from t0 */
        int iode;                /* -1 any */
        int want;                /* index of the chosen record, -1 none */
    } cases[] = {
        { "Keplerian 7201 s accepted", 'K', { 7201.0 }, -1, 0 },
        { "Keplerian 7201.5 s refused", 'K', { 7201.5 }, -1, -1 },
        { "Keplerian 7201 s before accepted", 'K', { -7201.0 }, -1, 0 },
        { "GLONASS 1800 s accepted", 'G', { 1800.0 }, -1, 0 },
        { "GLONASS 1800.5 s refused", 'G', { -1800.5 }, -1, -1 },
        { "SBAS 360 s accepted", 'S', { 360.0 }, -1, 0 },
        { "SBAS 360.5 s refused", 'S', { 360.5 }, -1, -1 },
        { "least age wins", 'K', { 600.0, -300.0, 900.0 }, -1, 1 },
        { "equal ages: later wins", 'K', { 300.0, -300.0 }, -1, 1 },
        { "GLONASS equal ages: later wins", 'G', { -60.0, 60.0 }, -1, 1 },
        { "SBAS equal ages: later wins", 'S', { -60.0, 60.0 }, -1, 1 },
        { "iode: first within the limit", 'K', { 3000.0, 10.0 }, 7, 0 },
        { "iode: too old skipped", 'K', { 8000.0, 3000.0 }, 7, 1 },
        { "iode: no match", 'K', { 0.0 }, 8, -1 },
        { "GLONASS iode: first within limit", 'G', { 1000.0, 0.0 }, 7, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
        std::vector<keplereph_t> k;
        std::vector<gloeph_t> g;
        std::vector<sbaseph_t> s;
        // Keplerian and GLONASS records all carry issue 7, so a requested iode of 7 matches every
        // record and 8 matches none.
        for (double dt : c.toe) {
            epochtime_t toe = etimeadd(t0, dt);
            if (c.kind == 'K') {
                k.push_back(kepler(gps, toe, 7));
            } else if (c.kind == 'G') {
                gloeph_t e;
                memset(&e, 0, sizeof(e));
                e.sat = (int16)glo;
                e.iode = 7;
                e.toe = toe;
                g.push_back(e);
            } else {
                sbaseph_t e;
                memset(&e, 0, sizeof(e));
                e.sat = sbs;
                e.t0 = toe;
                s.push_back(e);
            }
        }
        // The tables point into the local vectors, and the two kinds not under test have count 0.
        nav->eph = k.data();
        nav->n = (int)k.size();
        nav->geph = g.data();
        nav->ng = (int)g.size();
        nav->seph = s.data();
        nav->ns = (int)s.size();
        const void *got = nullptr, *base = nullptr;
        size_t size = 0;
        if (c.kind == 'K') {
            got = pickkepleph(t0, gps, c.iode, nav);
            base = k.data();
            size = sizeof(keplereph_t);
        } else if (c.kind == 'G') {
            got = pickgloeph(t0, glo, c.iode, nav);
            base = g.data();
            size = sizeof(gloeph_t);
        } else {
            got = picksbaseph(t0, sbs, nav);
            base = s.data();
            size = sizeof(sbaseph_t);
        }
        // Pointer distance divided by the element size gives the array index. This is valid only
        // because got lies in the array that base starts.
        int index = got ? (int)(((const char *)got - (const char *)base) / (long)size) : -1;
        EXPECT_EQ(index, c.want);
        free(nav);
    }
}

TEST(BroadcastEphemeris, ServerLayoutIndexesDirectly)
{
    const epochtime_t t0 = gpst(2155, 345600.0);
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    // A count of exactly 2*MAXSAT makes pickkepleph look only at slot sat-1. A record that exists
    // only in the second half, at sat-1+MAXSAT, is not found.
    std::vector<keplereph_t> k(2 * MAXSAT);
    memset(k.data(), 0, k.size() * sizeof(keplereph_t));
    int sat = satindex(SYS_GPS, 9);
    k[sat - 1 + MAXSAT] = kepler(sat, t0); /* the second slot only */
    nav->eph = k.data();
    nav->n = 2 * MAXSAT;
    EXPECT_EQ(pickkepleph(t0, sat, -1, nav), nullptr);
    k[sat - 1] = kepler(sat, etimeadd(t0, 100.0));
    // Once slot sat-1 holds a record 100 s old, that slot is returned directly, although the
    // second-half record is fresher.
    EXPECT_EQ(pickkepleph(t0, sat, -1, nav), &k[sat - 1]);
    nav->n = 2 * MAXSAT - 1; /* any other count is searched through */
    // With a full search, the second-half record of age 0 beats the one of age 100.
    EXPECT_EQ(pickkepleph(t0, sat, -1, nav), &k[sat - 1 + MAXSAT]);

    std::vector<gloeph_t> g(2 * NAV_MAXGLOSLOT);
    memset(g.data(), 0, g.size() * sizeof(gloeph_t));
    int glo = satindex(SYS_GLO, 4);
    // With this count the GLONASS record for PRN 4 is expected at slot 3, that is prn-1.
    g[3].sat = (int16)glo;
    g[3].toe = t0;
    g[10].sat = (int16)sat; /* a GPS index in a GLONASS array is never looked at */
    g[10].toe = t0;
    nav->geph = g.data();
    nav->ng = 2 * NAV_MAXGLOSLOT;
    EXPECT_EQ(pickgloeph(t0, glo, -1, nav), &g[3]);
    EXPECT_EQ(pickgloeph(t0, sat, -1, nav), nullptr);
    free(nav);
}

TEST(BroadcastEphemeris, UnhealthyRecord)
{
    const epochtime_t t0 = gpst(2155, 345600.0);
    int sat = satindex(SYS_GPS, 11);
    std::vector<keplereph_t> k = { kepler(sat, t0) };
    // With a nonzero f0, the zero clock below shows the clock was not computed, not merely
    // computed as zero.
    k[0].svh = 0x3F;
    k[0].f0 = 1e-4;
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    nav->eph = k.data();
    nav->n = 1;

    double rs[6], dts[2], var;
    int svh = 0;
    // The record is found, so the call returns 1, but with this health value position, clock and
    // variance all come back zero while svh carries 0x3F out.
    EXPECT_EQ(bcastpos(t0, t0, sat, nav, -1, rs, dts, &var, &svh, nullptr), 1);
    EXPECT_EQ(svh, 0x3F);
    for (double v : rs) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(dts[0], 0.0);
    EXPECT_EQ(var, 0.0);

    satobs_t obs;
    memset(&obs, 0, sizeof(obs));
    obs.time = t0;
    obs.sat = (uint8)sat;
    obs.range[1] = 2.2e7;
    uint32 ref = 0;
    // Through satposs the same satellite gets zero clock bias and drift and a variance of 900 (30
    // m squared).
    satposs(t0, &obs, 1, nav, 0, rs, dts, &var, &svh, &ref);
    EXPECT_EQ(dts[0], 0.0);
    EXPECT_EQ(dts[1], 0.0);
    EXPECT_EQ(var, 900.0);
    free(nav);
}

TEST(BroadcastEphemeris, SatpossTakesAtMost128)
{
    const epochtime_t t0 = gpst(2155, 345600.0);
    int sat = satindex(SYS_GPS, 1);
    std::vector<keplereph_t> k = { kepler(sat, t0) };
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    nav->eph = k.data();
    nav->n = 1;
    const int n = 130;
    std::vector<satobs_t> obs(n);
    memset(obs.data(), 0, n * sizeof(satobs_t));
    for (satobs_t &o : obs) {
        o.time = t0;
        o.sat = (uint8)sat;
        o.range[0] = 2.1e7;
    }
    // The sentinels -1 and -5 show which entries satposs wrote: index 127 changes, while 128 and
    // 129 keep them, so at most 128 observations are processed.
    std::vector<double> rs(6 * n, -1.0), dts(2 * n, -1.0), var(n, -1.0);
    std::vector<int> svh(n, -5);
    satposs(t0, obs.data(), n, nav, 0, rs.data(), dts.data(), var.data(), svh.data(), nullptr);
    EXPECT_NE(rs[6 * 127], 0.0);
    EXPECT_EQ(rs[6 * 128], -1.0);
    EXPECT_EQ(svh[129], -5);
    free(nav);
}

TEST(BroadcastEphemeris, KeplerWithoutConvergenceGivesZeros)
{
    const epochtime_t t0 = gpst(2155, 345600.0);
    /* no real orbits: Newton's method keeps jumping (e = 2), or runs into a
     * NaN (e = 50); neither may leave its last estimate behind */
    for (double ecc : { 2.0, 50.0 }) {
        SCOPED_TRACE(ecc);
        keplereph_t e = kepler(satindex(SYS_GPS, 2), t0);
        e.e = ecc;
        e.M0 = 1.0;
        double rs[3] = { 1, 1, 1 }, dts = 1, var = 1;
        eph2pos(t0, &e, rs, &dts, &var);
        EXPECT_EQ(rs[0], 0.0);
        EXPECT_EQ(rs[1], 0.0);
        EXPECT_EQ(rs[2], 0.0);
        EXPECT_EQ(dts, 0.0);
        EXPECT_EQ(var, 0.0);

        almanac_t a;
        memset(&a, 0, sizeof(a));
        a.sat = e.sat;
        a.week = 2155;
        a.toa = t0;
        a.A = e.A;
        a.e = ecc;
        a.M0 = 1.0;
        double ra[3] = { 1, 1, 1 }, da = 1;
        alm2pos(t0, &a, ra, &da);
        EXPECT_EQ(ra[0], 0.0);
        EXPECT_EQ(da, 0.0);
    }
}

TEST(BroadcastEphemeris, GlonassIntegrationSteps)
{
    gloeph_t g;
    memset(&g, 0, sizeof(g));
    g.sat = (int16)satindex(SYS_GLO, 1);
    g.toe = gpst(2155, 345600.0);
    const double pos[3] = { -14262672.85, 3963453.61, 21798036.13 };
    const double vel[3] = { -2155.84, -2290.64, -1012.43 };
    for (int i = 0; i < 3; i++) {
        g.pos[i] = pos[i];
        g.vel[i] = vel[i];
        g.acc[i] = 1e-6;
    }
    g.taun = 1e-5;
    for (double sign : { 1.0, -1.0 }) {
        double x[6] = { pos[0], pos[1], pos[2], vel[0], vel[1], vel[2] };
        // 60 + 60 + 30 = 150 s is integrated by hand in each direction. gloeph2pos must take the
        // same step sequence, since the comparison below is exact equality, not a tolerance.
        gloorbitstep(60.0 * sign, x, g.acc);
        gloorbitstep(60.0 * sign, x, g.acc);
        gloorbitstep(30.0 * sign, x, g.acc);
        double rs[3], dts, var;
        gloeph2pos(etimeadd(g.toe, 150.0 * sign), &g, rs, &dts, &var);
        for (int i = 0; i < 3; i++) EXPECT_EQ(rs[i], x[i]);
        // The variance is fixed at 25 (5 m squared), and the clock bias is -taun, here -1e-5 s.
        EXPECT_EQ(var, 25.0);
        EXPECT_DOUBLE_EQ(dts, -1e-5);
    }
    // A nonzero svh makes gloeph2pos give a zero position.
    g.svh = 1;
    double rs[3], dts, var;
    gloeph2pos(g.toe, &g, rs, &dts, &var);
    EXPECT_EQ(rs[0], 0.0);
}

TEST(BroadcastEphemeris, BeidouGeostationary)
{
    const epochtime_t t0 = gpst(2155, 345600.0);
    // The same elements are used for each PRN, so any difference in position comes only from how
    // eph2pos treats the PRN.
    auto position = [&](int prn, double *rs) {
        keplereph_t e = kepler(satindex(SYS_BDS, prn), t0);
        e.A = 42164e3;
        e.i0 = 0.05;
        double dts, var;
        eph2pos(etimeadd(t0, 600.0), &e, rs, &dts, &var);
    };
    double p5[3], p59[3], p6[3], p58[3];
    position(5, p5);
    position(59, p59);
    position(6, p6);
    position(58, p58);
    for (int i = 0; i < 3; i++) {
        // PRNs 5 and 59 take one computation path and 6 and 58 another; the two paths differ by
        // more than 1 km yet keep a radius within 1 km of each other.
        EXPECT_DOUBLE_EQ(p5[i], p59[i]);
        EXPECT_DOUBLE_EQ(p6[i], p58[i]);
    }
    double d = sqrt(pow(p5[0] - p6[0], 2) + pow(p5[1] - p6[1], 2) + pow(p5[2] - p6[2], 2));
    EXPECT_GT(d, 1000.0);
    /* both stay on the orbit radius */
    EXPECT_NEAR(sqrt(p5[0] * p5[0] + p5[1] * p5[1] + p5[2] * p5[2]),
                sqrt(p6[0] * p6[0] + p6[1] * p6[1] + p6[2] * p6[2]), 1e3);
}

TEST(BroadcastEphemeris, SsrLimits)
{
    const epochtime_t t0 = gpst(2155, 345600.0);
    int sat = satindex(SYS_GPS, 3);
    std::vector<keplereph_t> k = { kepler(sat, t0, 20) };
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    nav->eph = k.data();
    nav->n = 1;
    // The SSR entry is indexed by sat-1, and its iode of 20 matches the ephemeris built with issue
    // 20.
    ssrcorr_t *ssr = nav->ssr + sat - 1;
    ssr->reftime[0] = ssr->reftime[1] = t0;
    ssr->iode = 20;
    ssr->orbitcorr[0] = 0.5;

    double rs[6], dts[2], var;
    int svh;
    EXPECT_EQ(satposopt(t0, t0, sat, 3, nav, rs, dts, &var, &svh, nullptr), 1);
    // With these corrections the variance equals ssruravar(0), 0.0225.
    EXPECT_EQ(var, ssruravar(0));

    // 91 s after the correction reference time, the position is refused, svh becomes -1 and rs is
    // zeroed.
    EXPECT_EQ(satposopt(etimeadd(t0, 91.0), t0, sat, 3, nav, rs, dts, &var, &svh, nullptr), 0);
    EXPECT_EQ(svh, -1);
    EXPECT_EQ(rs[0], 0.0);

    // A radial orbit correction of 10.5 m is also refused.
    ssr->orbitcorr[0] = 10.5;
    EXPECT_EQ(satposopt(t0, t0, sat, 3, nav, rs, dts, &var, &svh, nullptr), 0);
    EXPECT_EQ(svh, -1);

    ssr->orbitcorr[0] = 0.5;
    // iod[0] stays 0 while iod[1] becomes 3. The mismatch fails both with option 3 and with option
    // 9.
    ssr->iod[1] = 3; /* orbit and clock of different issues */
    EXPECT_EQ(satposopt(t0, t0, sat, 3, nav, rs, dts, &var, &svh, nullptr), 0);
    EXPECT_EQ(satposopt(t0, t0, sat, 9, nav, rs, dts, &var, &svh, nullptr), 0);
    EXPECT_EQ(svh, -1);
    free(nav);
}

TEST(BroadcastEphemeris, HealthAndVariances)
{
    struct {
        int sys;
        uint16 health;
        int bad;
    } health[] = {
        { SYS_GPS, 0x1F, 0 }, { SYS_GPS, 0x20, 1 },  { SYS_QZS, 0x80, 1 }, { SYS_BDS, 0x01, 0 },
        { SYS_BDS, 0x02, 1 }, { SYS_BDS, 0x100, 1 }, { SYS_GAL, 0x01, 1 }, { SYS_GLO, 0, 0 },
    };
    // GPS 0x1F is healthy but 0x20 is not. BeiDou differs between bit 0 and bit 1, and GLONASS 0
    // is healthy.
    for (const auto &h : health)
        EXPECT_EQ(svunhealthy(h.sys, h.health), h.bad) << h.sys << " " << h.health;

    EXPECT_DOUBLE_EQ(uravar(0), 2.4 * 2.4);
    EXPECT_DOUBLE_EQ(uravar(14), 6144.0 * 6144.0);
    // Index 15 and any negative index give 37748736, which is 6144 squared, so they equal the
    // variance of index 14.
    EXPECT_DOUBLE_EQ(uravar(15), 37748736.0);
    EXPECT_DOUBLE_EQ(uravar(-1), 37748736.0);
    // Below 50 the step is 1 cm (49 gives 0.49 m); 50, 75, 100 and 125 give 0.5, 1, 2 and 6 m; 126
    // gives 6144 m squared.
    EXPECT_DOUBLE_EQ(sisavar(49), 0.49 * 0.49);
    EXPECT_DOUBLE_EQ(sisavar(50), 0.5 * 0.5);
    EXPECT_DOUBLE_EQ(sisavar(75), 1.0);
    EXPECT_DOUBLE_EQ(sisavar(100), 4.0);
    EXPECT_DOUBLE_EQ(sisavar(125), 6.0 * 6.0);
    EXPECT_DOUBLE_EQ(sisavar(126), 37748736.0);
    EXPECT_DOUBLE_EQ(ssruravar(0), 0.0225);
    EXPECT_DOUBLE_EQ(ssruravar(63), 29.88262225);
    // Index 9 splits into class 9>>3 = 1 and value 9&7 = 1. That gives (3^1 × 1.25 - 1) mm = 2.75
    // mm, squared in metres.
    EXPECT_DOUBLE_EQ(ssruravar(9), pow((3.0 * 1.25 - 1.0) * 1e-3, 2)); /* class 1, value 1 */
}

/* SBAS message type 9 records: position, velocity and clock polynomials over
 * the time from t0; an unhealthy record or one without a clock gives zeros. */
TEST(BroadcastEphemeris, SbasRecordsAndCorrectedPositions)
{
    const epochtime_t t0 = gpst(2200, 200000.0);
    const int sat = satindex(SYS_SBS, 129);
    sbaseph_t seph;
    memset(&seph, 0, sizeof(seph));
    seph.sat = sat;
    seph.t0 = t0;
    seph.tof = t0;
    // An sva of 2 gives a variance of 4.85 m squared, checked in each healthy case below.
    seph.sva = 2;
    const double pos[3] = { 26000000.0, -30000000.0, 100000.0 };
    const double vel[3] = { 1.5, -2.0, 0.25 }, acc[3] = { 1e-4, -2e-4, 5e-5 };
    for (int i = 0; i < 3; i++) {
        seph.pos[i] = pos[i];
        seph.vel[i] = vel[i];
        seph.acc[i] = acc[i];
    }
    seph.af0 = 1e-6;
    seph.af1 = 1e-11;

    struct Case {
        const char *what;
        int svh;
        double af0;
        bool zeros;
    } cases[] = {
        { "healthy", 0, 1e-6, false },
        { "unhealthy", 1, 1e-6, true },
        { "no clock", 0, NAN, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sbaseph_t e = seph;
        e.svh = c.svh;
        e.af0 = c.af0;
        double rs[3] = { 9, 9, 9 }, dts = 9, var = 9;
        sbaseph2pos(etimeadd(t0, 100.0), &e, rs, &dts, &var);
        for (int i = 0; i < 3; i++) {
            // 100 s after t0 the position is pos + vel·100 + acc·100²/2. For x: 26000000 + 150 +
            // 0.5.
            double want = c.zeros ? 0.0 : pos[i] + vel[i] * 100.0 + acc[i] * 100.0 * 100.0 / 2.0;
            EXPECT_DOUBLE_EQ(rs[i], want);
        }
        // The clock is af0 + af1·100 = 1e-6 + 1e-9 s. An unhealthy record or a NaN af0 zeroes
        // position, clock and variance together.
        EXPECT_DOUBLE_EQ(dts, c.zeros ? 0.0 : 1e-6 + 1e-11 * 100.0);
        EXPECT_DOUBLE_EQ(var, c.zeros ? 0.0 : 4.85 * 4.85);
    }

    /* Through bcastpos: velocity and drift by differences, health, reference
     * time; records older than 360 s are not taken. */
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    nav->seph = &seph;
    nav->ns = nav->nsmax = 1;
    double rs[6], dts[2], var;
    int svh = 0;
    uint32 ref = 0;
    const epochtime_t t = etimeadd(t0, 100.0);
    // The second time argument is the one used to pick the record. The velocity is checked against
    // the derivative of the polynomial, vel + acc·100, within 1 mm/s.
    ASSERT_EQ(bcastpos(t, t, sat, nav, -1, rs, dts, &var, &svh, &ref), 1);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(rs[3 + i], vel[i] + acc[i] * 100.0, 1e-3);
    EXPECT_NEAR(dts[1], 1e-11, 1e-12);
    EXPECT_EQ(svh, 0);
    // ref receives the record's t0 in whole seconds.
    EXPECT_EQ(ref, (uint32)t0.time);
    // 361 s past t0 is beyond the 360 s SBAS age limit: result 0 and svh -1.
    EXPECT_EQ(bcastpos(t, etimeadd(t0, 361.0), sat, nav, -1, rs, dts, &var, &svh, &ref), 0);
    EXPECT_EQ(svh, -1);

    /* Without a correction entry for the satellite the broadcast position is
     * still given, but the result is 0 and the satellite unusable; a count
     * of masked satellites beyond the array is not followed. */
    for (int nsat : { 0, 1, 100000, -3 }) {
        SCOPED_TRACE(nsat);
        // Entry 0 names GPS PRN 1, not this SBAS satellite. Counts of 0, 1, far above the array
        // size and negative must all fail the same way, while rs still equals the plain broadcast
        // result.
        nav->sbssat.nsat = nsat;
        nav->sbssat.sat[0].sat = satindex(SYS_GPS, 1);
        double rs2[6] = {}, dts2[2] = {};
        svh = 0;
        EXPECT_EQ(bcastpos_sbas(t, t, sat, nav, rs2, dts2, &var, &svh, nullptr), 0);
        EXPECT_EQ(svh, -1);
        for (int i = 0; i < 6; i++) EXPECT_DOUBLE_EQ(rs2[i], rs[i]);
    }

    /* A GPS satellite whose long-term correction names another issue of data
     * than its ephemeris: no position. */
    keplereph_t eph = kepler(satindex(SYS_GPS, 1), t0, 10);
    nav->eph = &eph;
    nav->n = nav->nmax = 1;
    nav->sbssat.nsat = 1;
    // The long-term correction names issue 11, but the ephemeris carries 10. That mismatch alone
    // makes bcastpos_sbas return 0 with svh -1.
    nav->sbssat.sat[0].lcorr.iode = 11;
    svh = 0;
    EXPECT_EQ(bcastpos_sbas(t, t, satindex(SYS_GPS, 1), nav, rs, dts, &var, &svh, nullptr), 0);
    EXPECT_EQ(svh, -1);
    // Only the navdata struct is heap-allocated; seph and eph are locals that nav points to.
    free(nav);
}
