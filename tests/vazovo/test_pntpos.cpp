// Single-point positioning with fault exclusion and the estimator's pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pos_fixture.h"
#include "tests/support/obsgen.h"

namespace
{

const double kDelft[3] = { 3924687.7020, 301132.7660, 5001910.7750 }; /* DELF header position */

struct SppRun {
    double rms3d = 0.0, maxerr = 0.0, maxvel = 0.0;
    int solved = 0, epochs = 0, biasvalid = 0, maxsats = 0;
};

/* 52 minutes at 30 s of GPS observations at DELF on 2021-04-28 19:00 from the
 * day's broadcast ephemerides; sat gets bias metres on its code. */
SppRun RunSpp(int biassat, double bias)
{
    SppRun out;
    posfix::Nav n;
    EXPECT_TRUE(posfix::readnav(posfix::data("rinex/brdc1180.21n"), n));
    obsgen::Options go;
    go.code_sigma = 0.5;
    obsgen::Generator gen(n.nav, go);
    obsgen::Receiver rcv;
    memcpy(rcv.pos, kDelft, sizeof(kDelft));
    rcv.clock = 3000.0;
    rcv.drift = 0.5;
    procopts_t opt = procopts_default;
    opt.ionomodel = 1;
    opt.tropmodel = 1;
    sol_t sol;
    memset(&sol, 0, sizeof(sol));
    std::vector<satstatus_t> ssat(MAXSAT);
    sppwork_t *work = (sppwork_t *)calloc(1, sizeof(sppwork_t));
    double sum = 0.0;
    epochtime_t t0 = posfix::gpst(2021, 4, 28, 19, 0, 0);
    for (int k = 0; k < 105; k++) {
        epochtime_t t = etimeadd(t0, 30.0 * k);
        rcv.clock += rcv.drift * 30.0;
        auto e = gen.epoch(t, rcv, obsgen::visible(n.nav, t, rcv.pos, go));
        for (satobs_t &r : e)
            if (r.sat == biassat) r.range[0] += bias;
        char msg[128] = "";
        out.epochs++;
        if ((int)e.size() > out.maxsats) out.maxsats = (int)e.size();
        if (!pntpos(e.data(), (int)e.size(), n.nav, &opt, &sol, work, ssat.data(), msg)) continue;
        out.solved++;
        double d = vecdist(sol.pos, kDelft, 3);
        sum += d * d;
        if (d > out.maxerr) out.maxerr = d;
        if (biassat && ssat[biassat - 1].valid) out.biasvalid++;
        double v = veclen(sol.pos + 3, 3);
        if (v > out.maxvel) out.maxvel = v;
    }
    free(work);
    out.rms3d = out.solved ? std::sqrt(sum / out.solved) : 0.0;
    return out;
}

TEST(SinglePoint, EveryEpochSolvedWithDopplerVelocity)
{
    SppRun r = RunSpp(0, 0.0);
    EXPECT_GE(r.maxsats, 8);
    EXPECT_EQ(r.solved, r.epochs);
    EXPECT_LT(r.rms3d, 3.0);
    EXPECT_LT(r.maxerr, 8.0);
    EXPECT_LT(r.maxvel, 0.1); /* static receiver */
    printf("single point: rms 3D %.2f m, max %.2f m, max velocity %.3f m/s\n", r.rms3d, r.maxerr,
           r.maxvel);
}

TEST(SinglePoint, BiasedSatelliteExcluded)
{
    SppRun clean = RunSpp(0, 0.0);
    SppRun biased = RunSpp(satindex(SYS_GPS, 10), 100.0);
    EXPECT_EQ(biased.solved, biased.epochs);
    EXPECT_EQ(biased.biasvalid, 0);
    EXPECT_LT(biased.rms3d, clean.rms3d + 0.5);
}

/* A first epoch (no prior) in which three satellites below the horizon
 * send the strongest signals: subsets made of them and too few others give
 * fewer rows than unknowns and their first fit fails, while later subsets
 * are still compared with every earlier slot. Satellites below the horizon
 * count in the epoch, so no subset ends the search early. The merged
 * solution must come from the satellites in view, whatever the memory of
 * the failed slots held (the memcheck run of these tests watches it). */
TEST(SinglePoint, SubsetSearchSurvivesFailedFits)
{
    posfix::Nav n;
    ASSERT_TRUE(posfix::readnav(posfix::data("rinex/brdc1180.21n"), n));
    obsgen::Options go;
    go.code_sigma = 0.3;
    obsgen::Generator gen(n.nav, go);
    obsgen::Receiver rcv;
    memcpy(rcv.pos, kDelft, sizeof(kDelft));
    epochtime_t t = posfix::gpst(2021, 4, 28, 19, 0, 0);
    const std::vector<int> inview = obsgen::visible(n.nav, t, rcv.pos, go);
    auto e = gen.epoch(t, rcv, inview);
    ASSERT_GE(e.size(), 8u);
    for (satobs_t &r : e) r.snr[0] = 40 * 4;

    double pos[3];
    xyztogeo(kDelft, pos);
    std::vector<int> below;
    for (int prn = 1; prn <= 32; prn++) {
        int sat = satindex(SYS_GPS, prn);
        double range, los[3], rs[6], dts[2], azel[2];
        if (!obsgen::geometry(n.nav, t, sat, kDelft, &range, los, rs, dts)) continue;
        sightazel(pos, los, azel);
        if (azel[1] >= 0.0) continue;
        satobs_t r = e[0];
        memset(r.phase, 0, sizeof(r.phase));
        memset(r.doppler, 0, sizeof(r.doppler));
        r.sat = (uint8)sat;
        r.range[0] = range;
        r.snr[0] = (uint8)((below.size() < 3 ? 50 : 20) * 4);
        e.push_back(r);
        below.push_back(sat);
    }
    ASSERT_GE(below.size(), 6u);

    procopts_t opt = procopts_default;
    opt.elevmask = 0.0;
    opt.ionomodel = 1;
    opt.tropmodel = 1;
    sol_t sol;
    memset(&sol, 0, sizeof(sol));
    sol.rcv_status = 1; /* GPS was in the last solution */
    std::vector<satstatus_t> ssat(MAXSAT);
    sppwork_t *work = (sppwork_t *)calloc(1, sizeof(sppwork_t));
    char msg[128] = "";
    EXPECT_EQ(pntpos(e.data(), (int)e.size(), n.nav, &opt, &sol, work, ssat.data(), msg), 1) << msg;
    EXPECT_LT(vecdist(sol.pos, kDelft, 3), 10.0);
    for (int sat : below) EXPECT_EQ(ssat[sat - 1].valid, 0) << sat;
    int used = 0;
    for (int sat : inview) used += ssat[sat - 1].valid;
    EXPECT_GE(used, 6);
    free(work);
}

TEST(SinglePoint, OutlierScreenCases)
{
    procopts_t opt = procopts_default;
    int sats[8] = { 1, 2, 3, 4, 5, 6, 7, 8 }, ok[8];
    /* six within 2 m, one 40 m and one 100 m above them, threshold 30 m */
    const double y[8] = { 10.0, 10.4, 10.9, 11.2, 11.6, 12.0, 52.0, 112.0 };
    std::vector<satstatus_t> ssat(MAXSAT);
    rejectoutliers(y, 8, sats, 30.0, ssat.data(), ok, &opt, 0);
    for (int i = 0; i < 7; i++) EXPECT_EQ(ok[i], 1) << i;
    EXPECT_EQ(ok[7], 0);
    EXPECT_EQ(ssat[7].rejectcount[0], 1u);
    EXPECT_EQ(ssat[6].rejectcount[0], 0u);
    /* a single value is rejected in either mode */
    for (int mode : { 0, 1 }) {
        ok[0] = 1;
        rejectoutliers(y, 1, sats, 30.0, nullptr, ok, &opt, mode);
        EXPECT_EQ(ok[0], 0);
    }
    /* Doppler mode: ten rates within 0.1 m/s and one 5 m/s away */
    const double d[11] = { 0.01, 0.02, -0.03, 0.05, 0.0, -0.02, 0.04, 0.03, -0.01, 0.02, 5.0 };
    int okd[11], sd[11] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    rejectoutliers(d, 11, sd, 2.0, nullptr, okd, &opt, 1);
    for (int i = 0; i < 10; i++) EXPECT_EQ(okd[i], 1) << i;
    EXPECT_EQ(okd[10], 0);
}

TEST(SinglePoint, TwiddleVisitsEveryCombinationOnce)
{
    for (auto mn : { std::make_pair(6, 8), std::make_pair(2, 13), std::make_pair(1, 3),
                     std::make_pair(3, 3) }) {
        int M = mn.first, N = mn.second, p[16], x, y, z, count = 0;
        std::vector<int> seen;
        combinit(M, N, p);
        for (;;) {
            int mask = 0, k = 0;
            for (int i = 1; i <= N; i++)
                if (p[i] > 0) {
                    mask |= 1 << (i - 1);
                    k++;
                }
            EXPECT_EQ(k, M);
            for (int m : seen) EXPECT_NE(m, mask);
            seen.push_back(mask);
            count++;
            if (combnext(&x, &y, &z, p)) break;
        }
        int expect = 1;
        for (int i = 0; i < M; i++) expect = expect * (N - i) / (i + 1);
        EXPECT_EQ(count, expect) << M << " of " << N;
    }
    /* the first combination is the last M entries of the pool */
    int p[10];
    combinit(2, 5, p);
    uint8 excl[MAXSAT];
    memset(excl, 1, sizeof(excl));
    const int list[5] = { 11, 12, 13, 14, 15 };
    combapply(list, 5, p, excl);
    EXPECT_EQ(excl[13], 0);
    EXPECT_EQ(excl[14], 0);
    EXPECT_EQ(excl[10] + excl[11] + excl[12], 3);
}

TEST(SinglePoint, ValidationAndPseudoRows)
{
    procopts_t opt = procopts_default;
    double azel[40], v[20];
    int used[20];
    for (int i = 0; i < 20; i++) {
        azel[i * 2] = i * 0.3;
        azel[i * 2 + 1] = 0.5 + 0.05 * i;
        used[i] = 1;
        v[i] = std::sqrt(10.0); /* sum of squares 200 */
    }
    char msg[128] = "";
    /* 12 degrees of freedom: 32.9, limit 6 x 32.9 = 197.4 */
    EXPECT_EQ(valsol_raim(azel, used, 20, &opt, v, 20, 8, msg), 0);
    EXPECT_STREQ(msg, "chi-square error nv=20 vv=200.0 cs=32.9");
    for (double &r : v) r = std::sqrt(9.8); /* 196 */
    EXPECT_EQ(valsol_raim(azel, used, 20, &opt, v, 20, 8, msg), 1);
    EXPECT_EQ(valsol(azel, used, 20, &opt, v, 20, 8, msg), 0); /* 3 x 32.9 = 98.7 */

    /* the table as tabulated, rounded on its own from 42 degrees of
     * freedom on, and its last entry beyond 100 */
    struct Df {
        int df;
        const char *cs;
    } dfs[] = { { 41, "74.7" },  { 42, "76.0" },   { 55, "93.3" },  { 61, "101.0" },
                { 66, "107.0" }, { 100, "149.0" }, { 120, "149.0" } };
    std::vector<double> big(128, 100.0);
    for (const Df &d : dfs) {
        int nv = d.df + 8;
        EXPECT_EQ(valsol_raim(azel, used, 20, &opt, big.data(), nv, 8, msg), 0) << d.df;
        EXPECT_NE(strstr(msg, (std::string("cs=") + d.cs).c_str()), nullptr) << msg;
    }
    /* 42 degrees of freedom: 6 x 76.0 = 456.0 */
    std::vector<double> r42(50, std::sqrt(456.3 / 50.0));
    EXPECT_EQ(valsol_raim(azel, used, 20, &opt, r42.data(), 50, 8, msg), 0);

    double x[10] = { 3924687.7, 301132.8, 5001910.8, 0 }, H[8 * 3], vv[3], var[3];
    EXPECT_EQ(heightconstraint(x, 0.0, vv, H, 8, 0), 0);
    ASSERT_EQ(heightconstraint(x, 100.0, vv, H, 8, 0), 1);
    double pos[3];
    xyztogeo(x, pos);
    EXPECT_NEAR(vv[0], 100.0 - pos[2], 1e-6);
    EXPECT_NEAR(veclen(H, 3), 1.0, 1e-12);
    EXPECT_GT(vecdot(H, x, 3), 0.0); /* minus the direction to the axis points outward */
    EXPECT_EQ(constfixedpos(&opt, x, vv, H, var, 8, 0), 0); /* no rover position */
    opt.roverpos[0] = 1.0;
    opt.roverpos[1] = 2.0;
    opt.roverpos[2] = 3.0;
    ASSERT_EQ(constfixedpos(&opt, x, vv, H, var, 8, 0), 3);
    EXPECT_DOUBLE_EQ(vv[2], 3.0 - x[2]);
    EXPECT_DOUBLE_EQ(var[1], 0.01);
    EXPECT_DOUBLE_EQ(H[8 + 1], 1.0);
}

TEST(SinglePoint, CodeVarianceAndEmptyEpoch)
{
    procopts_t opt = procopts_default;
    EXPECT_NEAR(codevariance(&opt, VZ_PI / 2, 45.0, SYS_GPS), 0.0626, 0.001);
    EXPECT_NEAR(codevariance(&opt, 15.0 * VZ_D2R, 35.0, SYS_GPS), 1.52, 0.01);
    EXPECT_NEAR(codevariance(&opt, VZ_PI / 2, 45.0, SYS_GLO) /
                    codevariance(&opt, VZ_PI / 2, 45.0, SYS_GPS),
                2.25, 1e-9);

    posfix::Nav n;
    sol_t sol;
    memset(&sol, 0, sizeof(sol));
    sol.status = SOLQ_SINGLE;
    sppwork_t *work = (sppwork_t *)calloc(1, sizeof(sppwork_t));
    char msg[128] = "";
    EXPECT_EQ(pntpos(nullptr, 0, n.nav, &opt, &sol, work, nullptr, msg), 0);
    EXPECT_STREQ(msg, "no observation data");
    EXPECT_EQ(sol.status, SOLQ_DR);
    free(work);
}

/* An epoch of more than 64 observations: the first 64 as the caller gives
 * them are copied and sorted, the others are left out, even where the sort
 * would put them first. */
TEST(SinglePoint, MoreThan64ObservationsUseTheFirst64)
{
    posfix::Nav n;
    ASSERT_TRUE(posfix::readnav(posfix::data("rinex/brdc1180.21n"), n));
    obsgen::Options go;
    obsgen::Generator gen(n.nav, go);
    obsgen::Receiver rcv;
    memcpy(rcv.pos, kDelft, sizeof(kDelft));
    epochtime_t t = posfix::gpst(2021, 4, 28, 19, 0, 0);
    auto e = gen.epoch(t, rcv, obsgen::visible(n.nav, t, rcv.pos, go));
    ASSERT_GE(e.size(), 6u);
    ASSERT_LT(e.size(), 64u);
    size_t ngps = e.size();
    /* followed by 70 GLONASS records that have no ephemeris */
    for (int i = 0; i < 70; i++) {
        satobs_t g{};
        g.time = t;
        g.rcv = 1;
        g.sat = (uint8)satindex(SYS_GLO, 1 + i % 24);
        g.range[0] = 2.2e7;
        e.push_back(g);
    }
    procopts_t opt = procopts_default;
    opt.navisys = SYS_GPS | SYS_GLO;
    sol_t sol;
    memset(&sol, 0, sizeof(sol));
    std::vector<satstatus_t> ssat(MAXSAT);
    sppwork_t *work = (sppwork_t *)calloc(1, sizeof(sppwork_t));
    char msg[128] = "";
    EXPECT_EQ(pntpos(e.data(), (int)e.size(), n.nav, &opt, &sol, work, ssat.data(), msg), 1) << msg;
    EXPECT_LT(vecdist(sol.pos, kDelft, 3), 10.0);
    /* the GPS records at the end, past the first 64: they sort ahead of the
     * GLONASS ones, but the copy holds only GLONASS records */
    std::rotate(e.begin(), e.begin() + (long)ngps, e.end());
    memset(&sol, 0, sizeof(sol));
    msg[0] = '\0';
    EXPECT_EQ(pntpos(e.data(), (int)e.size(), n.nav, &opt, &sol, work, ssat.data(), msg), 0);
    EXPECT_EQ(sol.status, SOLQ_NONE);
    free(work);
}

} // namespace
