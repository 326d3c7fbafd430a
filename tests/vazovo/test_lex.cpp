/*
 * QZSS LEX messages (IS-QZSS): frame files and text logs, types 10 and 11
 * built here bit by bit, and type 12 carrying a real RTCM 3 code-bias
 * message, orbit and high-rate clock halves, and the library's own RTCM 3
 * encoder output.
 */
#include "vazovo/vazovo.h"

#include "tests/vazovo/rtcm_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

std::string tmp(const std::string &name)
{
    return std::string("/tmp/vzlex_") + std::to_string(getpid()) + "_" + name;
}

void put(uint8 *b, int pos, int len, uint64_t v)
{
    for (int i = 0; i < len; i++) {
        int p = pos + i;
        if ((v >> (len - 1 - i)) & 1u) {
            b[p / 8] |= (uint8)(0x80 >> (p % 8));
        } else {
            b[p / 8] &= (uint8) ~(0x80 >> (p % 8));
        }
    }
}
void puts(uint8 *b, int pos, int len, int64_t v)
{
    put(b, pos, len, (uint64_t)v & ((len == 64 ? 0 : (1ull << len)) - 1ull));
}

struct Nav {
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    ~Nav() { free(nav); }
};

lexframe_t frame(int type)
{
    lexframe_t f;
    memset(&f, 0, sizeof(f));
    f.prn = 193;
    f.type = type;
    return f;
}

/* Frame time block at bit 0: time of week, week, toe / 15. */
int tofblock(uint8 *b, int tow, int week, int toe)
{
    put(b, 0, 20, (uint64_t)tow);
    put(b, 20, 13, (uint64_t)week);
    put(b, 33, 16, (uint64_t)(toe / 15));
    return 49;
}

/* An ephemeris block: PRN, URA, then the fields as integers of their LSBs. */
int ephblock(uint8 *b, int i, int prn, int ura, int64_t pos0, int vel0, int acc0, int jerk0,
             int af0, int af1)
{
    put(b, i, 8, (uint64_t)prn);
    put(b, i + 8, 4, (uint64_t)ura);
    int k = i + 12;
    for (int j = 0; j < 3; j++, k += 33) puts(b, k, 33, pos0 * (j + 1));
    for (int j = 0; j < 3; j++, k += 28) puts(b, k, 28, vel0);
    for (int j = 0; j < 3; j++, k += 24) puts(b, k, 24, acc0);
    for (int j = 0; j < 3; j++, k += 20) puts(b, k, 20, jerk0);
    puts(b, k, 26, af0);
    puts(b, k + 26, 20, af1);
    puts(b, k + 46, 13, -7); /* group delay */
    return i + 477;
}

} // namespace

/* Type 10: health of 35 satellites and three ephemeris blocks (QZSS 193,
 * an empty 255, a refused 196); the age limit of 360 s at use. */
TEST(Lex, EphemerisAndHealth)
{
    Nav n;
    lexframe_t f = frame(10);
    int i = tofblock(f.msg, 3600, 2100, 3600 + 600);
    for (int j = 0; j < 35; j++) put(f.msg, i + 5 * j, 5, (uint64_t)(j == 0 ? 3 : j == 4 ? 1 : 0));
    i += 175;
    i = ephblock(f.msg, i, 193, 2, 640000000, 32768, 4194304, 100000, 3435, -48);
    i = ephblock(f.msg, i, 255, 1, 64, 1, 1, 1, 1, 1);
    ephblock(f.msg, i, 196, 1, 64, 1, 1, 1, 1, 1);
    epochtime_t tof;
    ASSERT_EQ(lexupdatecorr(&f, n.nav, &tof), 1);
    EXPECT_EQ(etimediff(tof, gpsweektoetime(2100, 3600)), 0.0);
    const int j193 = satindex(SYS_QZS, 193), g02 = satindex(SYS_GPS, 2);
    const qzslexeph_t &e = n.nav->lexeph[j193 - 1];
    EXPECT_EQ(e.sat, j193);
    EXPECT_EQ(e.health, 3);
    EXPECT_EQ(e.ura, 2);
    EXPECT_EQ(etimediff(e.toe, gpsweektoetime(2100, 4200)), 0.0);
    EXPECT_EQ(etimediff(e.tof, tof), 0.0);
    EXPECT_EQ(e.pos[0], 640000000.0 / 64.0);
    EXPECT_EQ(e.pos[2], 3.0 * 640000000.0 / 64.0);
    EXPECT_EQ(e.vel[1], 1.0);
    EXPECT_EQ(e.acc[2], 0.25);
    EXPECT_EQ(e.jerk[0], 100000 * std::ldexp(1.0, -32));
    EXPECT_EQ(e.af0, 3435 * std::ldexp(1.0, -35));
    EXPECT_EQ(e.af1, -48 * std::ldexp(1.0, -48));
    EXPECT_EQ(e.tgd, -7 * std::ldexp(1.0, -35));
    /* GPS PRN 2 got its health only; PRN 196 stored nothing */
    EXPECT_EQ(n.nav->lexeph[g02 - 1].health, 1);
    EXPECT_EQ(n.nav->lexeph[g02 - 1].sat, 0);
    EXPECT_EQ(n.nav->lexeph[satindex(SYS_QZS, 196) - 1].sat, 0);

    struct Age {
        double dt;
        int ok;
    } ages[] = { { 360.0, 1 }, { -360.0, 1 }, { 360.5, 0 }, { -360.5, 0 } };
    for (const Age &a : ages) {
        double rs[6], dts[2], var;
        EXPECT_EQ(lexsatpos(etimeadd(e.toe, a.dt), j193, n.nav, rs, dts, &var), a.ok) << a.dt;
        if (!a.ok) continue;
        double t = a.dt;
        EXPECT_NEAR(rs[0],
                    e.pos[0] + e.vel[0] * t + e.acc[0] * t * t / 2 + e.jerk[0] * t * t * t / 6,
                    1e-6);
        EXPECT_NEAR(rs[4], e.vel[1] + e.acc[1] * t + e.jerk[1] * t * t / 2, 1e-9);
        EXPECT_EQ(var, 0.15);
        double rel = -2.0 * (rs[0] * rs[3] + rs[1] * rs[4] + rs[2] * rs[5]) / VZ_CLIGHT / VZ_CLIGHT;
        EXPECT_NEAR(dts[0], e.af0 + e.af1 * t + rel, 1e-18);
    }
    double rs[6], dts[2], var;
    EXPECT_EQ(lexsatpos(e.toe, g02, n.nav, rs, dts, &var), 0);

    /* toe more than half a week away from the frame time moves a week */
    lexframe_t w = frame(10);
    tofblock(w.msg, 600, 2100, 604200);
    ephblock(w.msg, 49 + 175, 194, 0, 64, 1, 1, 1, 1, 1);
    for (int k = 1; k < 3; k++) put(w.msg, 49 + 175 + 477 * k, 8, 255);
    ASSERT_EQ(lexupdatecorr(&w, n.nav, &tof), 1);
    EXPECT_EQ(
        etimediff(n.nav->lexeph[satindex(SYS_QZS, 194) - 1].toe, gpsweektoetime(2099, 604200)),
        0.0);
    /* a later ephemeris keeps the health block's values */
    lexframe_t h = frame(10);
    i = tofblock(h.msg, 700, 2100, 600);
    i += 175;
    i = ephblock(h.msg, i, 193, 0, 64, 1, 1, 1, 1, 1);
    ASSERT_EQ(lexupdatecorr(&h, n.nav, &tof), 1);
    EXPECT_EQ(n.nav->lexeph[j193 - 1].health, 0);
    EXPECT_EQ(etimediff(n.nav->lexeph[j193 - 1].tof, gpsweektoetime(2100, 700)), 0.0);

    lexframe_t t20 = frame(20), t13 = frame(13);
    EXPECT_EQ(lexupdatecorr(&t20, n.nav, &tof), 0);
    EXPECT_EQ(lexupdatecorr(&t13, n.nav, &tof), 0);
}

/* Type 11: two ephemeris blocks and the ionosphere coefficients; the delay
 * at the reference point and straight up, and the time span. */
TEST(Lex, Ionosphere)
{
    Nav n;
    lexframe_t f = frame(11);
    int i = tofblock(f.msg, 7200, 2100, 7200);
    i += 175;
    i = ephblock(f.msg, i, 255, 0, 0, 0, 0, 0, 0, 0);
    i = ephblock(f.msg, i, 255, 0, 0, 0, 0, 0, 0, 0);
    put(f.msg, i, 20, 7200);
    put(f.msg, i + 20, 13, 2100);
    put(f.msg, i + 33, 8, 30);                       /* 1800 s */
    puts(f.msg, i + 41, 19, 61087);                  /* 0.61087 rad (35 N) */
    puts(f.msg, i + 60, 20, 237365);                 /* 2.37365 rad (136 E) */
    const int e[6] = { 5000, 100, -50, 200, 10, 3 }; /* E00 E10 E20 E01 E11 E21 */
    for (int k = 0; k < 6; k++) puts(f.msg, i + 80 + 22 * k, 22, e[k]);
    epochtime_t tof;
    ASSERT_EQ(lexupdatecorr(&f, n.nav, &tof), 1);
    const qzslexion_t &ion = n.nav->lexion;
    EXPECT_EQ(ion.tspan, 1800.0);
    EXPECT_DOUBLE_EQ(ion.coef[0][0], 5.0);
    EXPECT_DOUBLE_EQ(ion.coef[2][1], 0.3);

    const double pos[3] = { 0.62087, 2.37365, 50.0 }, up[2] = { 0.0, M_PI / 2 };
    double d = 0, var = 1;
    epochtime_t t = gpsweektoetime(2100, 7200);
    ASSERT_EQ(lexioncorr(etimeadd(t, 1800.0), n.nav, pos, up, &d, &var), 1);
    const double dphi = 0.01, dlam = 0.0;
    EXPECT_NEAR(d, 5.0 + 1.0 * dphi - 0.5 * dphi * dphi + 2.0 * dlam, 1e-6);
    EXPECT_EQ(var, 0.0);
    EXPECT_EQ(lexioncorr(etimeadd(t, 1800.5), n.nav, pos, up, &d, &var), 0);
    const double below[2] = { 0.0, -0.1 };
    EXPECT_EQ(lexioncorr(t, n.nav, pos, below, &d, &var), 1);
    EXPECT_EQ(d, 0.0);
}

/* Type 12 around the real 1059 of pyrtcm's RTCM3 capture, copied from an
 * unaligned bit position: the same code biases as the message read
 * directly. */
TEST(Lex, RealCodeBiasesInType12)
{
    std::vector<uint8> f1059;
    for (const auto &f : rtcmref::frames(std::string(MARLITE_TEST_DATA) + "/pygpsdata-RTCM3.log")) {
        if ((f[3] << 4 | f[4] >> 4) == 1059) f1059 = f;
    }
    ASSERT_FALSE(f1059.empty());
    size_t n = f1059.size() - 6;

    rtcmdecoder_t *ref = (rtcmdecoder_t *)calloc(1, sizeof(rtcmdecoder_t));
    ASSERT_TRUE(init_rtcm(ref));
    const double ep[6] = { 2023, 1, 1, 0, 0, 0 };
    ref->time = caltoetime(ep);
    int ret = 0;
    for (uint8 b : f1059) ret = input_rtcm3(ref, b);
    ASSERT_EQ(ret, 10);

    lexssrreset();
    lexframe_t f = frame(12);
    int week = 0;
    double tow = etimetogpsweek(ref->time, &week);
    put(f.msg, 0, 20, (uint64_t)tow);
    put(f.msg, 20, 13, (uint64_t)week);
    for (size_t k = 0; k < n; k++) put(f.msg, 33 + 8 * (int)k, 8, f1059[3 + k]);
    Nav nav;
    epochtime_t tof;
    ASSERT_EQ(lexupdatecorr(&f, nav.nav, &tof), 1);
    int compared = 0;
    for (int s = 0; s < MAXSAT; s++) {
        for (int c = 0; c < NAV_NCODES; c++) {
            EXPECT_EQ(nav.nav->ssr[s].codebias[c], ref->ssr[s].codebias[c]) << s << " " << c;
            compared += ref->ssr[s].codebias[c] != 0.0f;
        }
        EXPECT_EQ(etimediff(nav.nav->ssr[s].reftime[4], ref->ssr[s].reftime[4]), 0.0);
    }
    EXPECT_GE(compared, 40);

    /* the same message claiming more satellites than the data holds */
    lexframe_t late = f;
    put(late.msg, 33 + 61, 6, 63); /* 63 satellites: past the end of the data */
    Nav nav2;
    ASSERT_EQ(lexupdatecorr(&late, nav2.nav, &tof), 1);
    for (int s = 0; s < MAXSAT; s++) EXPECT_EQ(nav2.nav->ssr[s].updated, 0);
    free_rtcm(ref);
    free(ref);
}

/* Orbit (1057) and high-rate clock (1062) halves join through the store
 * when their IOD SSR agree and the orbit is less than 60 s newer than the
 * clock; until then the satellite is left as it was. */
TEST(Lex, OrbitAndHighRateClockJoin)
{
    lexssrreset();
    Nav nav;
    const int week = 2100, tow = 100000;
    auto ssr12 = [&](int number, int iod, int secs, int value) {
        lexframe_t f = frame(12);
        put(f.msg, 0, 20, (uint64_t)tow + (uint64_t)secs);
        put(f.msg, 20, 13, (uint64_t)week);
        int i = 33;
        put(f.msg, i, 12, (uint64_t)number);
        put(f.msg, i + 12, 20, (uint64_t)(tow + secs));
        put(f.msg, i + 32, 4, 2); /* update interval code */
        int p = i + 36;
        put(f.msg, p++, 1, 0);                     /* last message */
        if (number == 1057) put(f.msg, p++, 1, 0); /* datum */
        put(f.msg, p, 4, (uint64_t)iod);
        p += 4 + 16 + 4;
        put(f.msg, p, 6, 1);
        p += 6;
        put(f.msg, p, 6, 5); /* G05 */
        p += 6;
        if (number == 1057) {
            put(f.msg, p, 8, 77);
            puts(f.msg, p + 8, 22, value);
        } else {
            puts(f.msg, p, 22, value);
        }
        return f;
    };
    const int g05 = satindex(SYS_GPS, 5);
    epochtime_t tof;
    lexframe_t orbit = ssr12(1057, 3, 0, 10000); /* 1 m radial */
    ASSERT_EQ(lexupdatecorr(&orbit, nav.nav, &tof), 1);
    /* an orbit without its clock half stays in the store */
    EXPECT_EQ(nav.nav->ssr[g05 - 1].orbitcorr[0], 0.0);

    lexframe_t other = ssr12(1062, 4, 10, 5000); /* another IOD SSR */
    ASSERT_EQ(lexupdatecorr(&other, nav.nav, &tof), 1);
    EXPECT_EQ(nav.nav->ssr[g05 - 1].clockcorr[0], 0.0);

    lexframe_t clock = ssr12(1062, 3, 10, 5000); /* 0.5 m */
    ASSERT_EQ(lexupdatecorr(&clock, nav.nav, &tof), 1);
    const ssrcorr_t &c = nav.nav->ssr[g05 - 1];
    EXPECT_NEAR(c.clockcorr[0], 0.5, 1e-9);
    EXPECT_NEAR(c.orbitcorr[0], 1.0, 1e-9);
    EXPECT_EQ(c.iod[0], 3);
    EXPECT_EQ(c.iod[1], 3);
    EXPECT_EQ(c.iode, 77);
}

/* The next embedded message starts where the Galileo orbit (1240) or
 * combined (1243) message before it ends: 68 + 137 or 68 + 207 bits per
 * satellite (the 10-bit IODnav), in whole bytes. Four satellites make the
 * byte counts differ from the GPS layouts' 135 and 205 bits; the GPS
 * high-rate clock behind them completes an orbit sent before. */
TEST(Lex, EmbeddedGalileoLengths)
{
    const int week = 2100, tow = 100000, nsat = 4;
    const int g05 = satindex(SYS_GPS, 5);
    struct Case {
        int number, persat;
    } cases[] = { { 1240, 137 }, { 1243, 207 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        lexssrreset();
        Nav nav;
        epochtime_t tof;
        /* the orbit half of G05, IOD SSR 3 */
        lexframe_t orbit = frame(12);
        put(orbit.msg, 0, 20, (uint64_t)tow);
        put(orbit.msg, 20, 13, (uint64_t)week);
        put(orbit.msg, 33, 12, 1057);
        put(orbit.msg, 33 + 12, 20, (uint64_t)tow);
        put(orbit.msg, 33 + 36 + 2, 4, 3);
        put(orbit.msg, 33 + 62, 6, 1);
        put(orbit.msg, 33 + 68, 6, 5);
        puts(orbit.msg, 33 + 68 + 14, 22, 10000);
        ASSERT_EQ(lexupdatecorr(&orbit, nav.nav, &tof), 1);

        lexframe_t f = frame(12);
        put(f.msg, 0, 20, (uint64_t)tow + 5);
        put(f.msg, 20, 13, (uint64_t)week);
        int i = 33;
        put(f.msg, i, 12, (uint64_t)c.number);
        put(f.msg, i + 12, 20, (uint64_t)tow + 5);
        put(f.msg, i + 62, 6, (uint64_t)nsat); /* satellites of id 0: skipped */
        int bytes = (68 + c.persat * nsat + 7) / 8;
        i += 8 * bytes;
        put(f.msg, i, 12, 1062);
        put(f.msg, i + 12, 20, (uint64_t)tow + 5);
        put(f.msg, i + 37, 4, 3);
        put(f.msg, i + 61, 6, 1);
        put(f.msg, i + 67, 6, 5);
        puts(f.msg, i + 73, 22, 5000);
        ASSERT_EQ(lexupdatecorr(&f, nav.nav, &tof), 1);
        EXPECT_NEAR(nav.nav->ssr[g05 - 1].clockcorr[0], 0.5, 1e-9);
        EXPECT_NEAR(nav.nav->ssr[g05 - 1].orbitcorr[0], 1.0, 1e-9);
    }
}

/* Type 12 carrying the library's own RTCM 3 encoder output: an orbit
 * (1057, 1240) or combined (1060, 1243) message of four satellites,
 * followed by the high-rate clocks (1062, 1245) of the same satellites.
 * Every satellite reaches the navigation data with the orbit that the
 * orbit message gives when read directly, and with its high-rate clock as
 * the clock correction. */
TEST(Lex, EncodedSsrMessagesInType12)
{
    const epochtime_t t = gpsweektoetime(2250, 3 * 86400.0 + 3723.0);
    struct Case {
        int sys, orbit, hrclock;
        int prn[4];
    } cases[] = {
        { SYS_GPS, 1057, 1062, { 3, 11, 19, 32 } },
        { SYS_GPS, 1060, 1062, { 3, 11, 19, 32 } },
        { SYS_GAL, 1240, 1245, { 2, 9, 24, 36 } },
        { SYS_GAL, 1243, 1245, { 2, 9, 24, 36 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orbit);
        rtcmref::Record enc, ref;
        enc.r->time = ref.r->time = t;
        int sats[4];
        for (int j = 0; j < 4; j++) {
            sats[j] = satindex(c.sys, c.prn[j]);
            ASSERT_GT(sats[j], 0);
            ssrcorr_t &s = enc.r->ssr[sats[j] - 1];
            s.updated = 1;
            for (int k = 0; k < 6; k++) {
                s.iod[k] = 7;
                s.udi[k] = 5.0;
            }
            s.iode = c.sys == SYS_GAL ? 1000 - 37 * j : 200 + j; /* IODnav: 10 bits */
            s.datum = 1;
            s.orbitcorr[0] = -1.2345 + 0.5 * j;
            s.orbitcorr[1] = 0.4004 - 0.1 * j;
            s.orbitcorr[2] = -0.0008 * (j + 1);
            s.orbitrate[0] = 0.000123 * (j + 1);
            s.orbitrate[1] = -0.000404;
            s.orbitrate[2] = 0.000008 * j;
            s.clockcorr[0] = 3.1415 - j;
            s.clockcorr[1] = -0.000271;
            s.hrclock = -0.0123 * (j + 1);
        }
        std::vector<uint8> body;
        for (int number : { c.orbit, c.hrclock }) {
            ASSERT_EQ(gen_rtcm3(enc.r, number, 0), 1);
            std::vector<uint8> out = enc.out();
            ASSERT_GT(ref.feed3(out), 0);
            body.insert(body.end(), out.begin() + 3, out.end() - 3);
        }

        lexssrreset();
        lexframe_t f = frame(12);
        int week = 0;
        double tow = etimetogpsweek(t, &week);
        put(f.msg, 0, 20, (uint64_t)tow);
        put(f.msg, 20, 13, (uint64_t)week);
        ASSERT_LE(33 + 8 * (int)body.size(), 1683);
        for (size_t k = 0; k < body.size(); k++) put(f.msg, 33 + 8 * (int)k, 8, body[k]);
        Nav nav;
        epochtime_t tof;
        ASSERT_EQ(lexupdatecorr(&f, nav.nav, &tof), 1);
        for (int j = 0; j < 4; j++) {
            SCOPED_TRACE(satidtext(sats[j]));
            const ssrcorr_t &a = ref.r->ssr[sats[j] - 1], &b = nav.nav->ssr[sats[j] - 1];
            ASSERT_EQ(etimediff(b.reftime[0], a.reftime[0]), 0.0);
            EXPECT_EQ(b.iod[0], a.iod[0]);
            EXPECT_EQ(b.udi[0], a.udi[0]);
            EXPECT_EQ(b.iode, a.iode);
            EXPECT_EQ(b.datum, a.datum);
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(b.orbitcorr[k], a.orbitcorr[k]) << k;
                EXPECT_EQ(b.orbitrate[k], a.orbitrate[k]) << k;
            }
            EXPECT_EQ(etimediff(b.reftime[1], a.reftime[2]), 0.0);
            EXPECT_EQ(b.iod[1], a.iod[2]);
            EXPECT_EQ(b.clockcorr[0], a.hrclock);
            EXPECT_EQ(b.clockcorr[1], 0.0);
        }
    }
}

/* A frame file with one frame of a wrong preamble, with and without the
 * 24-byte header: only good frames of the selected type reach the text log,
 * and the log reads back. */
TEST(Lex, FrameFilesAndLogs)
{
    for (int header : { 0, 1 }) {
        SCOPED_TRACE(header);
        int size = 250 + (header ? 24 : 0), s = header ? 192 : 0;
        std::vector<uint8> bin((size_t)size * 3, 0);
        for (int k = 0; k < 3; k++) {
            uint8 *b = bin.data() + (size_t)size * (size_t)k;
            put(b, s, 32, k == 1 ? 0x1ACFFC1E : 0x1ACFFC1D);
            put(b, s + 32, 8, (uint64_t)(193 + k));
            put(b, s + 40, 8, k == 2 ? 11 : 10);
            put(b, s + 48, 1, 1);
            for (int j = 0; j < 212; j++) put(b, s + 49 + 8 * j, 8, (uint64_t)(j + k) & 0xFF);
        }
        std::string in = tmp("in.bin"), out = tmp("out.lex");
        {
            std::ofstream(in, std::ios::binary).write((const char *)bin.data(), (long)bin.size());
        }
        ASSERT_EQ(lexconvbin(0, header, in.c_str(), out.c_str()), 1);
        lexframelist_t list = {};
        ASSERT_EQ(lexreadmsg(out.c_str(), 0, &list), 1);
        ASSERT_EQ(list.n, 2);
        EXPECT_EQ(list.frames[0].prn, 193);
        EXPECT_EQ(list.frames[1].type, 11);
        EXPECT_EQ(list.frames[1].alert, 1);
        EXPECT_EQ(list.frames[1].msg[0], 2);
        EXPECT_EQ(list.frames[1].msg[211], (211 + 2) & 0xFE);
        free(list.frames);

        ASSERT_EQ(lexconvbin(11, header, in.c_str(), out.c_str()), 1);
        lexframelist_t eleven = {};
        ASSERT_EQ(lexreadmsg(out.c_str(), 0, &eleven), 1);
        EXPECT_EQ(eleven.n, 1);
        lexframelist_t byprn = {};
        ASSERT_EQ(lexreadmsg(out.c_str(), 194, &byprn), 1);
        EXPECT_EQ(byprn.n, 0);
        free(eleven.frames);
        free(byprn.frames);
        remove(in.c_str());
        remove(out.c_str());
    }
    lexframelist_t none = {};
    EXPECT_EQ(lexreadmsg(tmp("x.txt").c_str(), 0, &none), 0);
    EXPECT_EQ(lexconvbin(0, 0, tmp("missing.bin").c_str(), tmp("o.lex").c_str()), 0);
}
