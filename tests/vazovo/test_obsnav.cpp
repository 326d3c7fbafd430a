// Observation and navigation record utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vazovo/vazovo.h"

namespace {

static satobs_t rec(epochtime_t t, double dt, int sat, int rcv)
{
    satobs_t r;
    memset(&r, 0, sizeof(r));
    r.time = etimeadd(t, dt);
    r.sat = (uint8)sat;
    r.rcv = (uint8)rcv;
    return r;
}

TEST(ObsNav, SortObsOrdersDeduplicatesAndCountsEpochs)
{
    epochtime_t t0 = gpsweektoetime(2200, 1000.0);
    satobs_t recs[] = {
        rec(t0, 1.0, 5, 1), rec(t0, 0.0, 9, 2), rec(t0, 0.0, 3, 1),
        rec(t0, 0.0, 3, 1),  /* exact duplicate */
        rec(t0, 0.0, 9, 1), rec(t0, 1.0, 2, 1),
    };
    obs_t obs = {(int32)(sizeof(recs) / sizeof(recs[0])), 0, recs};
    EXPECT_EQ(sortobs(&obs), 2);
    ASSERT_EQ(obs.count, 5);
    const int sats[] = {3, 9, 9, 2, 5};
    const int rcvs[] = {1, 1, 2, 1, 1};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(recs[i].sat, sats[i]) << i;
        EXPECT_EQ(recs[i].rcv, rcvs[i]) << i;
    }
}

TEST(ObsNav, SortObsEpochTolerance)
{
    epochtime_t t0 = gpsweektoetime(2200, 1000.0);
    struct Case { double dt; int epochs; } cases[] = {{0.004, 1}, {0.006, 2}};
    for (const Case &c : cases) {
        satobs_t recs[] = {rec(t0, 0.0, 7, 1), rec(t0, c.dt, 7, 1)};
        obs_t obs = {2, 0, recs};
        EXPECT_EQ(sortobs(&obs), c.epochs) << c.dt;
        EXPECT_EQ(obs.count, 2) << c.dt;  /* different times: both kept */
    }
    obs_t empty = {0, 0, nullptr};
    EXPECT_EQ(sortobs(&empty), 0);
}

TEST(ObsNav, UniqEphKeepsFirstOfSameSatelliteAndIode)
{
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    nav->n = nav->nmax = 4;
    nav->eph = (keplereph_t *)calloc(4, sizeof(keplereph_t));
    struct { int sat, iode; int64 ttr; } in[] = {
        {3, 10, 2000}, {3, 10, 1000}, {4, 20, 1500}, {5, 7, 3000},
    };
    for (int i = 0; i < 4; i++) {
        nav->eph[i].sat = (int16)in[i].sat;
        nav->eph[i].iode = in[i].iode;
        nav->eph[i].ttr.time = in[i].ttr;
    }
    uniqeph(nav);
    /* sorted by transmission time: 3@1000, 4@1500, 3@2000, 5@3000; the two
     * records of satellite 3 are not neighbours, so both stay */
    ASSERT_EQ(nav->n, 4);
    EXPECT_EQ(nav->nmax, 4);

    nav->eph[2].sat = 4;
    nav->eph[2].iode = 20;
    uniqeph(nav);
    ASSERT_EQ(nav->n, 3);
    EXPECT_EQ(nav->eph[1].sat, 4);
    EXPECT_EQ(nav->eph[1].ttr.time, 1500);
    navrelease(nav, 0xFF);
    EXPECT_EQ(nav->eph, nullptr);
    EXPECT_EQ(nav->n, 0);
    EXPECT_EQ(nav->nmax, 0);
    free(nav);
}

TEST(ObsNav, NavReleaseByFlags)
{
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    nav->eph = (keplereph_t *)calloc(2, sizeof(keplereph_t));
    nav->n = nav->nmax = 2;
    nav->geph = (gloeph_t *)calloc(2, sizeof(gloeph_t));
    nav->ng = nav->ngmax = 2;
    navrelease(nav, NAV_RELEASE_GEPH);
    EXPECT_EQ(nav->geph, nullptr);
    EXPECT_EQ(nav->ng, 0);
    EXPECT_NE(nav->eph, nullptr);
    EXPECT_EQ(nav->n, 2);
    navrelease(nav, NAV_RELEASE_EPH);
    EXPECT_EQ(nav->eph, nullptr);
    free(nav);
}

TEST(ObsNav, TimeScreen)
{
    const double ep[6] = {2021, 3, 4, 12, 0, 0};
    epochtime_t noon = caltoetime(ep);
    epochtime_t zero = {0, 0.0};
    struct Case { double dt; int pass; } cases[] = {
        {29.996, 1}, {30.004, 1}, {30.02, 0}, {0.0, 1}, {15.0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(etimescreen(etimeadd(noon, c.dt), zero, zero, 30.0), c.pass) << c.dt;
    }
    EXPECT_EQ(etimescreen(etimeadd(noon, 17.3), zero, zero, 0.0), 1);
    epochtime_t ts = etimeadd(noon, 10.0), te = etimeadd(noon, 20.0);
    EXPECT_EQ(etimescreen(etimeadd(noon, 9.996), ts, te, 0.0), 1);
    EXPECT_EQ(etimescreen(etimeadd(noon, 9.99), ts, te, 0.0), 0);
    EXPECT_EQ(etimescreen(etimeadd(noon, 20.004), ts, te, 0.0), 1);
    EXPECT_EQ(etimescreen(etimeadd(noon, 20.006), ts, te, 0.0), 0);
}

TEST(ObsNav, ObsReleaseZeroes)
{
    obs_t obs = {3, 8, (satobs_t *)calloc(8, sizeof(satobs_t))};
    obsrelease(&obs);
    EXPECT_EQ(obs.records, nullptr);
    EXPECT_EQ(obs.count, 0);
    EXPECT_EQ(obs.capacity, 0);
}

TEST(ObsNav, ReadPosFindsStationByPrefix)
{
    char path[] = "/tmp/vz_readposXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *fp = fdopen(fd, "w");
    fputs("% comment line\n# another\n"
          "35.5 139.25 45.5 ABCD\n"
          "10 20\n"
          "-12.0 -45.0 100.0 ABC\n"
          "1 2 3 AVERYLONGSTATIONNAMEOVERFIFTEEN\n", fp);
    fclose(fp);

    double pos[3] = {9, 9, 9};
    readpos(path, "ABC", pos);
    EXPECT_DOUBLE_EQ(pos[0], 35.5 * 0.017453292519943295);
    EXPECT_DOUBLE_EQ(pos[1], 139.25 * 0.017453292519943295);
    EXPECT_DOUBLE_EQ(pos[2], 45.5);
    readpos(path, "AVERYLONGSTATIO", pos);
    EXPECT_DOUBLE_EQ(pos[2], 3.0);
    readpos(path, "NONE", pos);
    EXPECT_EQ(pos[0], 0.0);
    EXPECT_EQ(pos[2], 0.0);
    remove(path);

    pos[0] = 7.0;
    readpos("/nonexistent/dir/file", "ABC", pos);
    EXPECT_EQ(pos[0], 7.0);
}

}  // namespace
