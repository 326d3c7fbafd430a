// Observation and navigation record utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "vazovo/vazovo.h"

namespace
{

// Returns a zeroed observation at t + dt for one satellite and receiver. The memset keeps every
// other field at zero.
static satobs_t rec(epochtime_t t, double dt, int sat, int rcv)
{
    satobs_t r;
    memset(&r, 0, sizeof(r));
    r.time = etimeadd(t, dt);
    r.sat = (uint8)sat;
    r.rcv = (uint8)rcv;
    return r;
}

// sortobs orders records by time, then by satellite and receiver. It drops the exact duplicate
// (3,1) and returns 2, the number of epochs. Five records remain: three at t0 and two at t0 + 1 s.
TEST(ObsNav, SortObsOrdersDeduplicatesAndCountsEpochs)
{
    epochtime_t t0 = gpsweektoetime(2200, 1000.0);
    satobs_t recs[] = {
        rec(t0, 1.0, 5, 1), rec(t0, 0.0, 9, 2),
        rec(t0, 0.0, 3, 1), rec(t0, 0.0, 3, 1), /* exact duplicate */
        rec(t0, 0.0, 9, 1), rec(t0, 1.0, 2, 1),
    };
    // The fields are count, capacity and records. sortobs works in place on the stack array, and
    // count shrinks from 6 to 5.
    obs_t obs = { (int32)(sizeof(recs) / sizeof(recs[0])), 0, recs };
    EXPECT_EQ(sortobs(&obs), 2);
    ASSERT_EQ(obs.count, 5);
    const int sats[] = { 3, 9, 9, 2, 5 };
    const int rcvs[] = { 1, 1, 2, 1, 1 };
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(recs[i].sat, sats[i]) << i;
        EXPECT_EQ(recs[i].rcv, rcvs[i]) << i;
    }
}

// Records 0.004 s apart count as one epoch, while 0.006 s apart count as two. Both records stay in
// each case because their times differ.
TEST(ObsNav, SortObsEpochTolerance)
{
    epochtime_t t0 = gpsweektoetime(2200, 1000.0);
    struct Case {
        double dt;
        int epochs;
    } cases[] = { { 0.004, 1 }, { 0.006, 2 } };
    for (const Case &c : cases) {
        satobs_t recs[] = { rec(t0, 0.0, 7, 1), rec(t0, c.dt, 7, 1) };
        obs_t obs = { 2, 0, recs };
        EXPECT_EQ(sortobs(&obs), c.epochs) << c.dt;
        EXPECT_EQ(obs.count, 2) << c.dt; /* different times: both kept */
    }
    // An empty set with null records returns 0 epochs.
    obs_t empty = { 0, 0, nullptr };
    EXPECT_EQ(sortobs(&empty), 0);
}

// uniqeph sorts by transmission time and drops a record only when the record just before it has
// the same satellite and IODE. The earlier one is kept.
TEST(ObsNav, UniqEphKeepsFirstOfSameSatelliteAndIode)
{
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    nav->n = nav->nmax = 4;
    nav->eph = (keplereph_t *)calloc(4, sizeof(keplereph_t));
    struct {
        int sat, iode;
        int64 ttr;
    } in[] = {
        { 3, 10, 2000 },
        { 3, 10, 1000 },
        { 4, 20, 1500 },
        { 5, 7, 3000 },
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
    // Nothing was removed, so nmax is still 4.
    EXPECT_EQ(nav->nmax, 4);

    // This relies on the sorted order from the first call: eph[2] is 3@2000. Rewriting it as
    // satellite 4, IODE 20 makes it a neighbour of 4@1500, so it is removed.
    nav->eph[2].sat = 4;
    nav->eph[2].iode = 20;
    uniqeph(nav);
    ASSERT_EQ(nav->n, 3);
    // The kept copy is the earlier one, at 1500.
    EXPECT_EQ(nav->eph[1].sat, 4);
    EXPECT_EQ(nav->eph[1].ttr.time, 1500);
    // A flag word of 0xFF frees every ephemeris array and zeroes its count and capacity.
    navrelease(nav, 0xFF);
    EXPECT_EQ(nav->eph, nullptr);
    EXPECT_EQ(nav->n, 0);
    EXPECT_EQ(nav->nmax, 0);
    free(nav);
}

/* GLONASS records are duplicates when satellite, toe and health match the
 * last kept record, SBAS records when satellite and t0 do; the wavelength
 * table is then filled for every satellite, GLONASS from the channel of its
 * first kept record. */
TEST(ObsNav, UniqNavGlonassSbasAndWavelengths)
{
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    const int r1 = satindex(SYS_GLO, 1), r2 = satindex(SYS_GLO, 2), r3 = satindex(SYS_GLO, 3);
    const int s120 = satindex(SYS_SBS, 120), s124 = satindex(SYS_SBS, 124);
    struct {
        int sat;
        int64 toe, tof;
        int svh, frq;
    } g[] = {
        { r1, 1000, 1010, 0, -4 }, /* duplicate of the next once sorted by frame time */
        { r1, 1000, 1005, 0, -4 }, { r1, 1000, 1020, 1, 5 }, /* health differs: kept */
        { r2, 1800, 1800, 0, 3 },  { r2, 1800, 1800, 0, 3 }, /* exact copy */
    };
    // GLONASS sorted by frame time is r1@1005, r1@1010, r1@1020, r2, r2. r1@1010 duplicates
    // r1@1005, which is kept. r1@1020 has a different health and stays. The second r2 is dropped,
    // leaving 3.
    nav->ng = nav->ngmax = 5;
    nav->geph = (gloeph_t *)calloc(5, sizeof(gloeph_t));
    for (int i = 0; i < 5; i++) {
        nav->geph[i].sat = (int16)g[i].sat;
        nav->geph[i].toe.time = g[i].toe;
        nav->geph[i].tof.time = g[i].tof;
        nav->geph[i].svh = g[i].svh;
        nav->geph[i].frq = g[i].frq;
    }
    struct {
        int sat;
        int64 t0, tof;
    } sb[] = { { s120, 500, 506 }, { s124, 500, 507 }, { s120, 500, 505 } };
    // SBAS sorted by frame time is s120@505, s120@506, s124@507. s120@506 matches s120@505 in
    // satellite and t0 and is dropped, leaving 2.
    nav->ns = nav->nsmax = 3;
    nav->seph = (sbaseph_t *)calloc(3, sizeof(sbaseph_t));
    for (int i = 0; i < 3; i++) {
        nav->seph[i].sat = sb[i].sat;
        nav->seph[i].t0.time = sb[i].t0;
        nav->seph[i].tof.time = sb[i].tof;
    }
    // Every wavelength is preset to -1, so the checks below show that uniqnav overwrites each
    // entry, including those set to 0.
    for (int sat = 0; sat < MAXSAT; sat++)
        for (int j = 0; j < NAV_NFREQ; j++) nav->wavelen[sat][j] = -1.0;

    uniqnav(nav);

    ASSERT_EQ(nav->ng, 3);
    EXPECT_EQ(nav->ngmax, 3);
    EXPECT_EQ(nav->geph[0].tof.time, 1005);
    EXPECT_EQ(nav->geph[1].svh, 1);
    EXPECT_EQ(nav->geph[2].sat, r2);
    ASSERT_EQ(nav->ns, 2);
    EXPECT_EQ(nav->nsmax, 2);
    EXPECT_EQ(nav->seph[0].tof.time, 505);
    EXPECT_EQ(nav->seph[1].sat, s124);

    // Each expected wavelength is c / f. GLONASS uses 1602 + k·0.5625 MHz and 1246 + k·0.4375 MHz
    // for channel k, and 1202.025 MHz for every channel. r1 takes channel -4 from its first kept
    // record, not the 5 of the later one. GPS L1 gives about 0.1903 m.
    const double c = VZ_CLIGHT;
    struct {
        int sat;
        double f[3]; /* MHz; 0: no wavelength */
    } want[] = {
        { r1, { 1602.0 - 4 * 0.5625, 1246.0 - 4 * 0.4375, 1202.025 } },
        { r2, { 1602.0 + 3 * 0.5625, 1246.0 + 3 * 0.4375, 1202.025 } },
        { r3, { 0.0, 0.0, 1202.025 } }, /* no ephemeris, no channel */
        { s120, { 1575.42, 1227.60, 1176.45 } },
        { satindex(SYS_GPS, 1), { 1575.42, 1227.60, 1176.45 } },
        { satindex(SYS_GAL, 1), { 1575.42, 1207.14, 1176.45 } },
    };
    for (const auto &w : want) {
        for (int j = 0; j < NAV_NFREQ; j++) {
            // A frequency of 0 means the wavelength must be 0.
            double expect = w.f[j] > 0.0 ? c / (w.f[j] * 1e6) : 0.0;
            EXPECT_NEAR(nav->wavelen[w.sat - 1][j], expect, 1e-12) << satidtext(w.sat) << " " << j;
        }
    }
    navrelease(nav, 0xFF);
    free(nav);
}

TEST(ObsNav, NavReleaseByFlags)
{
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    nav->eph = (keplereph_t *)calloc(2, sizeof(keplereph_t));
    nav->n = nav->nmax = 2;
    nav->geph = (gloeph_t *)calloc(2, sizeof(gloeph_t));
    nav->ng = nav->ngmax = 2;
    // Each flag frees one array. NAV_RELEASE_GEPH clears geph and ng and leaves eph and n as they
    // were.
    navrelease(nav, NAV_RELEASE_GEPH);
    EXPECT_EQ(nav->geph, nullptr);
    EXPECT_EQ(nav->ng, 0);
    EXPECT_NE(nav->eph, nullptr);
    EXPECT_EQ(nav->n, 2);
    navrelease(nav, NAV_RELEASE_EPH);
    EXPECT_EQ(nav->eph, nullptr);
    free(nav);
}

TEST(ObsNav, NavReleaseAllLeavesTheOtherFields)
{
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    nav->eph = (keplereph_t *)calloc(2, sizeof(keplereph_t));
    nav->n = nav->nmax = 2;
    earthrotrow_t *rows = (earthrotrow_t *)calloc(3, sizeof(earthrotrow_t));
    nav->erp.rows = rows;
    nav->erp.count = nav->erp.capacity = 3;
    nav->leaps = 18;
    // A full release leaves erp and leaps as they were. The caller still owns erp.rows and frees
    // it with freeerp.
    navrelease(nav, 0xFF);
    EXPECT_EQ(nav->eph, nullptr);
    EXPECT_EQ(nav->nmax, 0);
    /* the earth rotation table is not one of the eight arrays */
    EXPECT_EQ(nav->erp.rows, rows);
    EXPECT_EQ(nav->erp.count, 3);
    EXPECT_EQ(nav->leaps, 18);
    freeerp(&nav->erp);
    free(nav);
}

// Noon, 43200 s into the day, is a multiple of 30. With interval 30 and zero bounds, times within
// a few milliseconds of a multiple pass: 29.996 and 30.004 pass, while 30.02 and 15 fail.
TEST(ObsNav, TimeScreen)
{
    const double ep[6] = { 2021, 3, 4, 12, 0, 0 };
    epochtime_t noon = caltoetime(ep);
    epochtime_t zero = { 0, 0.0 };
    struct Case {
        double dt;
        int pass;
    } cases[] = {
        { 29.996, 1 }, { 30.004, 1 }, { 30.02, 0 }, { 0.0, 1 }, { 15.0, 0 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(etimescreen(etimeadd(noon, c.dt), zero, zero, 30.0), c.pass) << c.dt;
    }
    // An interval of 0 lets any time through.
    EXPECT_EQ(etimescreen(etimeadd(noon, 17.3), zero, zero, 0.0), 1);
    epochtime_t ts = etimeadd(noon, 10.0), te = etimeadd(noon, 20.0);
    // The start and end bounds also allow a few milliseconds. 9.996 passes a start of 10 but 9.99
    // fails. 20.004 passes an end of 20 but 20.006 fails.
    EXPECT_EQ(etimescreen(etimeadd(noon, 9.996), ts, te, 0.0), 1);
    EXPECT_EQ(etimescreen(etimeadd(noon, 9.99), ts, te, 0.0), 0);
    EXPECT_EQ(etimescreen(etimeadd(noon, 20.004), ts, te, 0.0), 1);
    EXPECT_EQ(etimescreen(etimeadd(noon, 20.006), ts, te, 0.0), 0);
}

TEST(ObsNav, ObsReleaseZeroes)
{
    obs_t obs = { 3, 8, (satobs_t *)calloc(8, sizeof(satobs_t)) };
    // obsrelease frees the records and zeroes the count and capacity.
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
    // Lines starting with % or # are skipped, as is the two-field line. The station name is the
    // fourth field.
    fputs("% comment line\n# another\n"
          "35.5 139.25 45.5 ABCD\n"
          "10 20\n"
          "-12.0 -45.0 100.0 ABC\n"
          "1 2 3 AVERYLONGSTATIONNAMEOVERFIFTEEN\n",
          fp);
    fclose(fp);

    double pos[3] = { 9, 9, 9 };
    // "ABC" matches the first line whose name begins with it, ABCD, not the later exact ABC.
    // Latitude and longitude come back in radians (degrees × π/180), and height in metres.
    readpos(path, "ABC", pos);
    EXPECT_DOUBLE_EQ(pos[0], 35.5 * 0.017453292519943295);
    EXPECT_DOUBLE_EQ(pos[1], 139.25 * 0.017453292519943295);
    EXPECT_DOUBLE_EQ(pos[2], 45.5);
    // The 15-character name matches the longer station name.
    readpos(path, "AVERYLONGSTATIO", pos);
    EXPECT_DOUBLE_EQ(pos[2], 3.0);
    // An unknown station sets pos to zeros.
    readpos(path, "NONE", pos);
    EXPECT_EQ(pos[0], 0.0);
    EXPECT_EQ(pos[2], 0.0);
    remove(path);

    pos[0] = 7.0;
    // A file that cannot be opened leaves pos untouched.
    readpos("/nonexistent/dir/file", "ABC", pos);
    EXPECT_EQ(pos[0], 7.0);
}

} // namespace

namespace
{

TEST(ObsNav, NavigationStoreRoundTrip)
{
    navdata_t *a = (navdata_t *)calloc(1, sizeof(navdata_t));
    navdata_t *b = (navdata_t *)calloc(1, sizeof(navdata_t));
    for (navdata_t *nav : { a, b }) {
        // Both sets get one ephemeris slot per satellite and one GLONASS slot per slot number.
        // Loaded records are placed at satellite − 1; G05 is at index 4 and R03 at index 2.
        nav->n = nav->nmax = MAXSAT;
        nav->eph = (keplereph_t *)calloc(MAXSAT, sizeof(keplereph_t));
        nav->ng = nav->ngmax = NAV_MAXGLOSLOT;
        nav->geph = (gloeph_t *)calloc(NAV_MAXGLOSLOT, sizeof(gloeph_t));
    }
    keplereph_t *e = a->eph + 4; /* G05 */
    e->sat = 5;
    e->iode = 77;
    e->iodc = 333;
    e->sva = 2;
    e->svh = -2;
    e->week = 2200;
    e->toe.time = 1600000000;
    e->toc.time = 1600000000;
    e->ttr.time = 1599990000;
    e->toe.sec = 0.5;
    e->A = 26560000.5;
    e->e = 0.0125;
    e->M0 = -2.5;
    e->f0 = 1.25e-5;
    e->tgd[0] = -4.5e-9;
    e->code = 1;
    e->flag = 1;
    gloeph_t *g = a->geph + 2; /* R03 */
    g->sat = (int16)satindex(SYS_GLO, 3);
    g->iode = 45;
    g->frq = -4;
    g->toe.time = 1600000900;
    g->tof.time = 1600000800;
    g->pos[0] = 1.25e7;
    g->vel[2] = -3125.5;
    g->taun = 1.5e-5;
    a->iongps[0] = 1.1e-8;
    a->iongps[7] = 196608.0;
    a->utcgps[0] = 1.5e-9;
    a->utcgps[3] = 2200.0;
    a->utcgps[4] = 18.0;
    a->leaps = 18;

    char path[] = "/tmp/vz_navstoreXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The descriptor is closed because savenav and loadnav open the file by path.
    close(fd);
    // The store does not keep the week, the fractional seconds of toe, or utcgps[4]. Slots with
    // satellite 0 are not written, so those fields come back as 0 after loading.
    ASSERT_EQ(savenav(path, a), 1);
    ASSERT_EQ(loadnav(path, b), 1);
    remove(path);

    const keplereph_t *r = b->eph + 4;
    EXPECT_EQ(r->sat, 5);
    EXPECT_EQ(r->iode, 77);
    EXPECT_EQ(r->iodc, 333);
    EXPECT_EQ(r->svh, -2);
    EXPECT_EQ(r->week, 0); /* the store has no week */
    EXPECT_EQ(r->toe.time, 1600000000);
    EXPECT_EQ(r->toe.sec, 0.0); /* nor fractions */
    EXPECT_EQ(r->ttr.time, 1599990000);
    EXPECT_EQ(r->A, 26560000.5);
    EXPECT_EQ(r->e, 0.0125);
    EXPECT_EQ(r->M0, -2.5);
    EXPECT_EQ(r->tgd[0], -4.5e-9);
    EXPECT_EQ(r->code, 1);
    EXPECT_EQ(r->flag, 1);
    EXPECT_EQ(b->eph[0].sat, 0); /* empty slots are not written */

    const gloeph_t *q = b->geph + 2;
    EXPECT_EQ(q->sat, satindex(SYS_GLO, 3));
    EXPECT_EQ(q->iode, 45);
    EXPECT_EQ(q->frq, -4);
    EXPECT_EQ(q->tof.time, 1600000800);
    EXPECT_EQ(q->pos[0], 1.25e7);
    EXPECT_EQ(q->vel[2], -3125.5);
    EXPECT_EQ(q->taun, 1.5e-5);

    EXPECT_EQ(b->iongps[0], 1.1e-8);
    EXPECT_EQ(b->iongps[7], 196608.0);
    EXPECT_EQ(b->utcgps[3], 2200.0);
    EXPECT_EQ(b->utcgps[4], 0.0); /* only A0, A1, tot, WNt are stored */
    EXPECT_EQ(b->leaps, 18);

    navrelease(a, 0xFF);
    navrelease(b, 0xFF);
    free(a);
    free(b);
}

/* A set with fewer slots than satellites is neither read nor written past
 * its arrays. */
TEST(ObsNav, NavigationStoreStaysInsideSmallArrays)
{
    // Only three ephemeris slots and no GLONASS array exist. G20 and R05 would need slots that are
    // not there. The XYZ and comma-less lines are not records either.
    navdata_t *a = (navdata_t *)calloc(1, sizeof(navdata_t));
    a->n = a->nmax = 3;
    a->eph = (keplereph_t *)calloc(3, sizeof(keplereph_t));
    a->eph[2].sat = 3;
    a->eph[2].ttr.time = 1000;
    char path[] = "/tmp/vz_navsmallXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *fp = fdopen(fd, "w");
    fputs("G20,1,2,3,0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,0,0\n"
          "R05,1,2,3,4,5,6,7,1,1,1,1,1,1,1,1,1,1,1,1\n"
          "XYZ,garbage\nno comma here\n",
          fp);
    fclose(fp);
    // The load still returns 1 and leaves the existing eph[2] unchanged. The save after it writes
    // only the three slots.
    ASSERT_EQ(loadnav(path, a), 1);
    EXPECT_EQ(a->eph[2].sat, 3);
    ASSERT_EQ(savenav(path, a), 1);
    remove(path);
    navrelease(a, 0xFF);
    free(a);
}

} // namespace
