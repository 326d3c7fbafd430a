// Native format: acceptance checks of new ephemerides, comparisons of
// consecutive records and the GLONASS frequency table, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "rcv_test_util.h"
#include "vazovo/vazovo.h"

namespace
{

using rcvtest::Channel;

keplereph_t orbit(int sat, epochtime_t toe)
{
    keplereph_t e;
    memset(&e, 0, sizeof e);
    e.sat = (int16)sat;
    e.A = 26560e3;
    e.e = 0.01;
    e.i0 = 0.96;
    e.iode = 40;
    e.iodc = 40;
    e.toe = e.toc = toe;
    e.toes = etimetogpsweek(toe, &e.week);
    return e;
}

TEST(OrvikChecks, AcceptanceOfEphemerides)
{
    epochtime_t t = gpsweektoetime(2150, 7300.0);
    int gps = satindex(SYS_GPS, 5), bds = satindex(SYS_BDS, 20);
    struct Case {
        const char *name;
        int sat, sys, status;
        const char *opts;
        double dtoe;      /* new toe - receiver time */
        int iode;         /* new issue of data (stored: 40) */
        int health;       /* new health (stored: 0) */
        double toe_shift; /* new toe - stored toe */
        int accept;
    } cases[] = {
        { "same data", gps, 1, 2, "", 0, 40, 0, 0, 0 },
        { "new issue of data", gps, 1, 2, "", 0, 41, 0, 0, 1 },
        { "health 0 to 1", gps, 1, 2, "", 0, 40, 1, 0, 1 },
        { "-EPHALL, same data", gps, 1, 2, "-EPHALL", 0, 40, 0, 0, 1 },
        { "-EPHALL, toe 9,001 s away", gps, 1, 2, "-EPHALL", 9001, 41, 0, 0, 0 },
        { "toe 9,000 s away", gps, 1, 2, "", 9000, 41, 0, 0, 1 },
        { "time status 1: no age test", gps, 1, 1, "", 20000, 41, 0, 0, 1 },
        { "BeiDou toe 0.5 s apart, toc equal", bds, 32, 2, "", 0, 41, 0, 0.5, 0 },
        { "BeiDou toe 1 s apart", bds, 32, 2, "", 0, 40, 0, 1.0, 1 },
        { "GLONASS never checked here", satindex(SYS_GLO, 3), 4, 2, "-EPHALL", 0, 41, 0, 0, 0 },
    };
    for (const Case &c : cases) {
        Channel ch(RAWFMT_ORVIK);
        ch->time = t;
        ch->native_state.rcv_state = c.status;
        strcpy(ch->options, c.opts);
        keplereph_t stored = orbit(c.sat, etimeadd(t, c.dtoe - c.toe_shift));
        ch->nav.eph[c.sat - 1] = stored;
        keplereph_t e = orbit(c.sat, etimeadd(t, c.dtoe));
        e.toc = stored.toc;
        e.iode = e.iodc = c.iode;
        e.svh = (int16)c.health;
        EXPECT_EQ(checkeph(ch.raw, c.sat, &e, c.sys), c.accept) << c.name;
        if (c.health) {
            EXPECT_EQ(ch->nav.eph[c.sat - 1].svh, c.health) << c.name;
        }
    }
}

TEST(OrvikChecks, EphemerisWithoutOrbit)
{
    Channel ch(RAWFMT_ORVIK);
    int sat = satindex(SYS_GPS, 9);
    ch->time = gpsweektoetime(2150, 7300.0);
    ch->native_state.rcv_state = 2;
    keplereph_t e = orbit(sat, ch->time);
    e.A = 0.0;
    EXPECT_EQ(checkeph(ch.raw, sat, &e, 1), 0); /* healthy: needs an orbit */
    e.svh = 0x3F;
    EXPECT_EQ(checkeph(ch.raw, sat, &e, 1), 1);
    EXPECT_EQ(e.toes, 14400.0); /* next multiple of 7,200 s */
    EXPECT_EQ(e.week, 2150);
    EXPECT_EQ(etimediff(e.ttr, e.toe), 0.0);
    ch->native_state.rcv_state = 1;
    e.A = 0.0;
    EXPECT_EQ(fixephtime(ch.raw, sat, &e), 0);

    /* The receiver time counts as a BeiDou time: GPS toe in week at the
     * next multiple of 7,200 s after it plus 14 s; BeiDou toe in week at
     * the whole hour of it as it stands, the toe 14 s later in GPS time. */
    struct Case {
        int sys, prn;
        double sow; /* receiver time, GPS seconds of week 2150 */
        double toes;
        double toe; /* GPS seconds of week 2150 */
    } cases[] = {
        { SYS_GPS, 9, 7190.0, 14400.0, 14400.0 },   { SYS_GPS, 9, 7185.0, 7200.0, 7200.0 },
        { SYS_QZS, 193, 7190.0, 14400.0, 14400.0 }, { SYS_BDS, 20, 3605.0, 3600.0, 3614.0 },
        { SYS_BDS, 20, 3595.0, 0.0, 14.0 },
    };
    for (const Case &c : cases) {
        int s = satindex(c.sys, c.prn);
        ch->time = gpsweektoetime(2150, c.sow);
        ch->native_state.rcv_state = 2;
        keplereph_t x = orbit(s, ch->time);
        x.A = 0.0;
        x.svh = 1;
        EXPECT_EQ(fixephtime(ch.raw, s, &x), 1) << satidtext(s) << " " << c.sow;
        EXPECT_EQ(x.toes, c.toes) << satidtext(s) << " " << c.sow;
        EXPECT_EQ(etimediff(x.toe, gpsweektoetime(2150, c.toe)), 0.0)
            << satidtext(s) << " " << c.sow;
        EXPECT_EQ(etimediff(x.ttr, x.toe), 0.0);
    }
}

TEST(OrvikChecks, ComparisonsOfRecords)
{
    int sat = satindex(SYS_GPS, 3);
    epochtime_t t = gpsweektoetime(2150, 7200.0);
    keplereph_t a = orbit(sat, t), b = orbit(sat, etimeadd(t, 7200.0));
    EXPECT_EQ(cmpeph(&a, &a), 2); /* ti = 0 */
    EXPECT_EQ(cmpeph(&b, &a), 0); /* moved orbit */
    keplereph_t c = orbit(sat, etimeadd(t, 14400.0));
    EXPECT_EQ(cmpeph(&c, &a), 2); /* ti = 14,400 s */
    EXPECT_EQ(ephsame(&a, &a), 1);
    keplereph_t f = a;
    f.e += 1e-8;
    EXPECT_EQ(ephsame(&a, &f), 0);
    f.toes += 3600.0; /* another epoch */
    EXPECT_EQ(ephsame(&a, &f), 1);
}

TEST(OrvikChecks, GlonassFrequencyTable)
{
    glofrqreset();
    EXPECT_EQ(glofrqlookup(11), 0);
    EXPECT_EQ(glofrqlookup(10), -7);
    EXPECT_EQ(glofrqlookup(22), -3);
    EXPECT_EQ(glofrqlookup(25), 0); /* not in the table */
    Channel ch(RAWFMT_ORVIK);
    navdata_t *nav = &ch->nav;
    ASSERT_GE(nav->ngalm, 27);
    for (int i = 0; i < 27; i++) {
        nav->galm[i].slot = i + 1;
        nav->galm[i].frq = (i % 14) - 7; /* two slots per frequency number */
    }
    EXPECT_EQ(GlonassSetFrqK(nav), 0);
    EXPECT_EQ(glofrqlookup(1), -7);
    EXPECT_EQ(glofrqlookup(15), -7);
    EXPECT_EQ(glofrqlookup(8), 0);
    nav->galm[1].frq = -7; /* a third slot for k = -7: refused, table kept */
    EXPECT_EQ(GlonassSetFrqK(nav), -1);
    EXPECT_EQ(glofrqlookup(2), -6);
    nav->galm[5].slot = 9; /* a record out of place */
    EXPECT_EQ(GlonassSetFrqK(nav), -1);
    glofrqreset();
}

} // namespace
