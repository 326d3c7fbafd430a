/*
 * RTCM 3 ephemeris encoders: the ephemerides of a real caster stream
 * decoded and encoded again bit for bit, the ephemerides of real RINEX
 * navigation files sent through every ephemeris message and read back by
 * the library's decoder, and the fields at their edges.
 */
#include "tests/vazovo/rtcm_reference.h"
#include "vazovo/rtcm3enc_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using rtcmref::Decoder;

namespace
{

typedef std::vector<uint8> Bytes;

std::string datapath(const std::string &name)
{
    return std::string(MARLITE_TEST_DATA) + "/" + name;
}

Bytes made(const rtcmdecoder_t *r)
{
    return Bytes(r->msgbuf, r->msgbuf + r->bufcount);
}

/* Feeds a whole frame; the last non-zero result. */
int feed(rtcmdecoder_t *r, const Bytes &b)
{
    int ret = 0;
    for (uint8 c : b) {
        int v = input_rtcm3(r, c);
        if (v) ret = v;
    }
    return ret;
}

/* Puts one ephemeris into an encoder's slot and makes it the one sent. */
void loadkepler(rtcmdecoder_t *r, const keplereph_t &e)
{
    r->nav.eph[e.sat - 1] = e;
    r->lastephsat = e.sat;
}

using ClockAt = ReplayClock;

struct NavFile {
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    explicit NavFile(const std::string &path)
    {
        EXPECT_EQ(readrnx(path.c_str(), 1, "", NULL, nav, NULL), 1) << path;
    }
    ~NavFile()
    {
        navrelease(nav, 0xFF);
        free(nav);
    }
};

} // namespace

/* The stream's 1019, 1042, 1045 and 1046 come out of the encoder bit for
 * bit; its 1020 gives the same GLONASS ephemeris (the encoder writes 0 in
 * the flags P1-P4, ln, M and FT that the record does not keep). */
TEST(Rtcm3EncEph, RealStreamBitForBit)
{
    Bytes stream = rtcmref::readbytes(datapath("pygpsdata-NTRIP-USCL00CHL0.log"));
    /* the stream's day (its 1013: MJD 60382, 59727 s) resolves its weeks
     * and GLONASS days */
    double day[6] = { 2024, 3, 13, 16, 35, 27 };
    ClockAt now(etimeutc2gps(caltoetime(day)));
    Decoder d;
    std::vector<int> seen;
    for (uint8 c : stream) {
        if (input_rtcm3(d.get(), c) != 2) continue;
        Bytes orig(d->lastframe, d->lastframe + d->lastframelen);
        int type = (int)rdbitsu(orig.data(), 24, 12);
        SCOPED_TRACE(type);
        seen.push_back(type);
        int sat = d->lastephsat, prn = 0;
        Decoder e;
        e->lastephsat = sat;
        if (satindexsys(sat, &prn) == SYS_GLO) {
            e->nav.geph[prn - 1] = d->nav.geph[prn - 1];
        } else {
            e->nav.eph[sat - 1] = d->nav.eph[sat - 1];
        }
        ASSERT_EQ(gen_rtcm3(e.get(), type, 0), 1);
        if (type != 1020) {
            EXPECT_EQ(made(e.get()), orig);
            continue;
        }
        EXPECT_EQ(made(e.get()).size(), orig.size());
        Decoder back;
        back->time = d->time;
        ASSERT_EQ(feed(back.get(), made(e.get())), 2);
        const gloeph_t &a = d->nav.geph[prn - 1], &b = back->nav.geph[prn - 1];
        EXPECT_EQ(b.sat, a.sat);
        EXPECT_EQ(b.frq, a.frq);
        EXPECT_EQ(b.svh, a.svh);
        EXPECT_EQ(b.age, a.age);
        EXPECT_EQ(b.iode, a.iode);
        EXPECT_EQ(etimediff(b.toe, a.toe), 0.0);
        EXPECT_EQ(etimediff(b.tof, a.tof), 0.0);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(b.pos[k], a.pos[k]);
            EXPECT_EQ(b.vel[k], a.vel[k]);
            EXPECT_EQ(b.acc[k], a.acc[k]);
        }
        EXPECT_EQ(b.taun, a.taun);
        EXPECT_EQ(b.gamn, a.gamn);
        EXPECT_EQ(b.dtaun, a.dtaun);
        /* the fields the encoder writes are those of the original frame */
        Bytes m = made(e.get());
        struct Field {
            int pos, len;
        } same[] = { { 24, 23 }, { 51, 13 }, { 65, 175 }, { 241, 11 }, { 255, 32 }, { 292, 11 } };
        for (const Field &f : same) {
            for (int p = f.pos; p < f.pos + f.len; p++) {
                EXPECT_EQ(rdbitsu(m.data(), p, 1), rdbitsu(orig.data(), p, 1)) << "bit " << p;
            }
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{ 1019, 1020, 1042, 1045, 1046 }));
}

/* Ephemerides of real RINEX navigation files through each message of their
 * system: the decoder reads every orbit and clock term back within half
 * the field's resolution, the integer fields exactly, and the record it
 * reads encodes to the same frame again. */
TEST(Rtcm3EncEph, RinexEphemeridesThroughEveryMessage)
{
    struct Case {
        const char *file;
        int sys;
        int type;
    } cases[] = {
        { "brdc1180.21n.slice", SYS_GPS, 1019 },
        { "qzss_nav3.14n", SYS_QZS, 1044 },
        { "KMS300DNK_R_20221591000_01H_MN.rnx.slice", SYS_BDS, 1042 },
        { "KMS300DNK_R_20221591000_01H_MN.rnx.slice", SYS_BDS, 63 },
        { "KMS300DNK_R_20221591000_01H_MN.rnx.slice", SYS_BDS, 1047 },
        { "KMS300DNK_R_20221591000_01H_MN.rnx.slice", SYS_GAL, 1045 },
        { "KMS300DNK_R_20221591000_01H_MN.rnx.slice", SYS_GAL, 1046 },
        { "BRD400DLR_S_20230710000_01D_MN.IRNSS.rnx", SYS_IRN, 1048 },
    };
    const double sc = 3.1415926535898;
    Decoder e, back, again;
    /* every record is taken in, changed or not */
    snprintf(back->options, sizeof(back->options), "-EPHALL");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.type));
        NavFile f(datapath(c.file));
        int done = 0;
        for (int i = 0; i < f.nav->n; i++) {
            const keplereph_t &in = f.nav->eph[i];
            if (satindexsys(in.sat, NULL) != c.sys) continue;
            /* the 4-bit (1042: 5-bit) issue fields of the layouts */
            keplereph_t src = in;
            if (c.type == 1042 || c.type == 63) src.iode %= 32, src.iodc %= 32;
            ClockAt now(src.toe);
            loadkepler(e.get(), src);
            ASSERT_EQ(gen_rtcm3(e.get(), c.type, 0), 1);
            ASSERT_EQ(feed(back.get(), made(e.get())), 2) << i;
            const keplereph_t &b = back->nav.eph[in.sat - 1];
            ASSERT_EQ(b.sat, in.sat);
            EXPECT_EQ(b.iode, src.iode);
            EXPECT_NEAR(b.toes, in.toes, 0.0);
            EXPECT_EQ(etimediff(b.toe, in.toe), 0.0);
            EXPECT_EQ(etimediff(b.toc, in.toc), 0.0);
            EXPECT_EQ(b.week % 1024, in.week % 1024);
            struct Term {
                double got, want, unit;
            } terms[] = {
                { sqrt(b.A), sqrt(in.A), 1.0 / 524288.0 },
                { b.e, in.e, pow(2.0, -33) },
                { b.M0 / sc, in.M0 / sc, pow(2.0, -31) },
                { b.omg / sc, in.omg / sc, pow(2.0, -31) },
                { b.OMG0 / sc, in.OMG0 / sc, pow(2.0, -31) },
                { b.i0 / sc, in.i0 / sc, pow(2.0, -31) },
                { b.OMGd / sc, in.OMGd / sc, pow(2.0, -43) },
                { b.idot / sc, in.idot / sc, pow(2.0, -43) },
                { b.deln / sc, in.deln / sc, pow(2.0, c.type == 1048 ? -41 : -43) },
                { b.f0, in.f0, pow(2.0, c.type == 1042 || c.type == 63 ? -33 : -31) },
            };
            for (const Term &t : terms) EXPECT_NEAR(t.got, t.want, t.unit * 0.5000001) << i;
            /* the decoded record is a fixed point of the encoder */
            loadkepler(again.get(), b);
            ASSERT_EQ(gen_rtcm3(again.get(), c.type, 0), 1);
            EXPECT_EQ(made(again.get()), made(e.get()));
            done++;
        }
        EXPECT_GT(done, 0);
    }
}

/* Messages of the wrong system, empty slots and bad satellite numbers give
 * no message; the satellite ids, weeks, fit flags and the BeiDou variants
 * follow their layouts; counters by number. */
TEST(Rtcm3EncEph, SelectionAndKeplerFields)
{
    Decoder e;
    keplereph_t k;
    memset(&k, 0, sizeof(k));
    k.sat = (int16)satindex(SYS_QZS, 193);
    k.week = 2200;
    k.toe = k.toc = gpsweektoetime(2200, 7200.0);
    k.toes = 7200.0;
    k.A = 42164000.0 * 42164000.0;
    k.fit = 2.0;
    loadkepler(e.get(), k);
    EXPECT_EQ(gen_rtcm3(e.get(), 1019, 0), 0);
    ASSERT_EQ(gen_rtcm3(e.get(), 1044, 0), 1);
    EXPECT_EQ(rdbitsu(e->msgbuf, 36, 4), 1u);  /* PRN 193 is id 1 */
    EXPECT_EQ(rdbitsu(e->msgbuf, 508, 1), 0u); /* 2 hours */
    EXPECT_EQ(e->len, 3 + (485 + 7) / 8);
    EXPECT_EQ(e->msgcount3[44], 1u);
    k.fit = 4.0;
    loadkepler(e.get(), k);
    ASSERT_EQ(gen_rtcm3(e.get(), 1044, 0), 1);
    EXPECT_EQ(rdbitsu(e->msgbuf, 508, 1), 1u);

    /* GPS: fit interval 4 h gives 0, 0 h gives 1; week modulo 1024 */
    k.sat = (int16)satindex(SYS_GPS, 5);
    struct Fit {
        double hours;
        uint32 flag;
    } fits[] = { { 4.0, 0 }, { 6.0, 0 }, { 0.0, 1 } };
    for (const Fit &ft : fits) {
        k.fit = ft.hours;
        loadkepler(e.get(), k);
        ASSERT_EQ(gen_rtcm3(e.get(), 1019, 0), 1);
        EXPECT_EQ(rdbitsu(e->msgbuf, 511, 1), ft.flag) << ft.hours;
        EXPECT_EQ(rdbitsu(e->msgbuf, 36, 6), 5u);
        EXPECT_EQ(rdbitsu(e->msgbuf, 42, 10), 2200u % 1024);
        EXPECT_EQ(e->len, 3 + 61);
    }
    EXPECT_EQ(e->msgcount3[19], 3u);
    EXPECT_EQ(gen_rtcm3(e.get(), 1045, 0), 0);

    /* Galileo: GPS week 2200 is Galileo week 1176 */
    k.sat = (int16)satindex(SYS_GAL, 11);
    loadkepler(e.get(), k);
    ASSERT_EQ(gen_rtcm3(e.get(), 1045, 0), 1);
    EXPECT_EQ(rdbitsu(e->msgbuf, 42, 12), 1176u);
    EXPECT_EQ(e->len, 3 + 62);
    ASSERT_EQ(gen_rtcm3(e.get(), 1046, 0), 1);
    EXPECT_EQ(e->len, 3 + 63);

    /* BeiDou: 1042 and 63 differ in the number only; 1047 has the 1019
     * layout with the BeiDou week and a toc in BeiDou time */
    k.sat = (int16)satindex(SYS_BDS, 30);
    k.week = 850; /* BeiDou week */
    k.toc = etimebds2gps(bdsweektoetime(850, 345600.0));
    loadkepler(e.get(), k);
    ASSERT_EQ(gen_rtcm3(e.get(), 1042, 0), 1);
    Bytes a = made(e.get());
    ASSERT_EQ(gen_rtcm3(e.get(), 63, 0), 1);
    Bytes b = made(e.get());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.size(), 3u + 64 + 3);
    EXPECT_EQ(rdbitsu(b.data(), 24, 12), 63u);
    EXPECT_EQ(rdbitsu(a.data(), 42, 13), 850u);
    EXPECT_EQ(rdbitsu(a.data(), 78, 17), 345600u / 8);
    for (size_t i = 5; i + 3 < a.size(); i++) EXPECT_EQ(a[i], b[i]) << i;
    EXPECT_EQ(e->msgcount3[0], 1u);
    ASSERT_EQ(gen_rtcm3(e.get(), 1047, 0), 1);
    EXPECT_EQ(e->len, 3 + 61);
    EXPECT_EQ(rdbitsu(e->msgbuf, 42, 10), 850u);
    EXPECT_EQ(rdbitsu(e->msgbuf, 80, 16), 345600u / 16);

    /* NavIC: 1048 ends at bit 494 */
    k.sat = (int16)satindex(SYS_IRN, 3);
    k.week = 2200;
    k.svh = 2;
    loadkepler(e.get(), k);
    ASSERT_EQ(gen_rtcm3(e.get(), 1048, 0), 1);
    EXPECT_EQ(e->len, (494 + 7) / 8);
    EXPECT_EQ(rdbitsu(e->msgbuf, 42, 12), 1176u);
    EXPECT_EQ(rdbitsu(e->msgbuf, 492, 2), 2u);

    /* an empty slot, a slot of another satellite, no satellite at all */
    e->nav.eph[k.sat - 1].sat = 0;
    EXPECT_EQ(gen_rtcm3(e.get(), 1048, 0), 0);
    e->nav.eph[k.sat - 1].sat = (int16)(k.sat + 1);
    EXPECT_EQ(gen_rtcm3(e.get(), 1048, 0), 0);
    for (int bad : { 0, -1, MAXSAT + 1 }) {
        e->lastephsat = bad;
        for (int type : { 1019, 1020, 1042, 63, 1044, 1045, 1046, 1047, 1048 }) {
            EXPECT_EQ(gen_rtcm3(e.get(), type, 0), 0) << bad << " " << type;
        }
    }
}

/* GLONASS 1020: Moscow-time tk and tb, sign-magnitude fields, the day
 * number in the four-year interval; read back by the decoder. */
TEST(Rtcm3EncEph, Glonass1020)
{
    Decoder e;
    int sat = satindex(SYS_GLO, 9);
    gloeph_t &g = e->nav.geph[8];
    g.sat = (int16)sat;
    g.slot = 9;
    g.frq = -2;
    g.svh = 1;
    g.age = 3;
    /* 12:34:45 Moscow time on 2024-02-29 (day 60 of a leap year) */
    double tk[6] = { 2024, 2, 29, 12 - 3, 34, 45 };
    g.tof = etimeutc2gps(caltoetime(tk));
    double tb[6] = { 2024, 2, 29, 12 - 3, 45, 0 };
    g.toe = etimeutc2gps(caltoetime(tb));
    g.pos[0] = 1.0e7;
    g.pos[1] = -2.0e7 - 0.48828125; /* 1 unit of 2^-11 km */
    g.vel[2] = -3000.0;
    g.acc[0] = -9.313225746154785e-07; /* one unit of 2^-30 km/s^2 */
    g.taun = -1.0e-4;
    g.gamn = 2.0e-12;
    g.dtaun = -2.0 * 9.313225746154785e-10; /* -2 units of 2^-30 s */
    e->lastephsat = sat;
    ASSERT_EQ(gen_rtcm3(e.get(), 1020, 0), 1);
    EXPECT_EQ(e->len, 384 / 8);
    const uint8 *m = e->msgbuf;
    EXPECT_EQ(rdbitsu(m, 36, 6), 9u);
    EXPECT_EQ(rdbitsu(m, 42, 5), 5u); /* channel + 7 */
    EXPECT_EQ(rdbitsu(m, 51, 5), 12u);
    EXPECT_EQ(rdbitsu(m, 56, 6), 34u);
    EXPECT_EQ(rdbitsu(m, 62, 1), 0u); /* round(45 / 30) = 2 keeps its low bit */
    EXPECT_EQ(rdbitsu(m, 63, 1), 1u); /* Bn */
    EXPECT_EQ(rdbitsu(m, 65, 7), (12u * 3600 + 45 * 60) / 900);
    /* y position: sign 1, magnitude 2e7 / 488.28125 m + 1 */
    EXPECT_EQ(rdbitsu(m, 72 + 56 + 24, 1), 1u);
    EXPECT_EQ(rdbitsu(m, 72 + 56 + 25, 26), 40960001u);
    /* x acceleration -1 unit: sign bit, magnitude 1 */
    EXPECT_EQ(rdbitsu(m, 72 + 51, 5), 0x11u);
    /* dtaun -2: sign bit then 2 */
    EXPECT_EQ(rdbitsu(m, 24 + 12 + 6 + 5 + 4 + 12 + 1 + 1 + 7 + 168 + 1 + 11 + 3 + 22, 5), 0x12u);
    /* NT: day 31 + 29 of 2024, the first year of its interval */
    EXPECT_EQ(rdbitsu(m, 292, 11), 60u);
    EXPECT_EQ(e->msgcount3[20], 1u);

    Decoder back;
    back->time = g.tof;
    ASSERT_EQ(feed(back.get(), made(e.get())), 2);
    const gloeph_t &b = back->nav.geph[8];
    EXPECT_EQ(b.frq, -2);
    EXPECT_EQ(b.age, 3);
    EXPECT_EQ(etimediff(b.tof, etimeadd(g.tof, -45.0)), 0.0); /* 45 s sent as 0 s */
    EXPECT_EQ(etimediff(b.toe, g.toe), 0.0);
    EXPECT_DOUBLE_EQ(b.pos[1], g.pos[1]);
    EXPECT_DOUBLE_EQ(b.vel[2], g.vel[2]);
    EXPECT_DOUBLE_EQ(b.acc[0], g.acc[0]);
    EXPECT_DOUBLE_EQ(b.dtaun, g.dtaun);
    EXPECT_NEAR(b.taun, g.taun, 0.5 * 9.313225746154785e-10);
    EXPECT_NEAR(b.gamn, g.gamn, 0.5 * pow(2.0, -40));

    /* another satellite in the slot, or a GPS satellite: nothing */
    g.sat = (int16)(sat + 1);
    EXPECT_EQ(gen_rtcm3(e.get(), 1020, 0), 0);
    g.sat = (int16)sat;
    e->lastephsat = satindex(SYS_GPS, 9);
    EXPECT_EQ(gen_rtcm3(e.get(), 1020, 0), 0);
}

/* Scaled fields of 1019 round half up (floor(x + 0.5)) in two's
 * complement, angles in semicircles of 3.1415926535898. */
TEST(Rtcm3EncEph, ScaledFieldRounding)
{
    const double sc = 3.1415926535898, u31 = pow(2.0, -31), u43 = pow(2.0, -43);
    struct Row {
        const char *what;
        void (*set)(keplereph_t *, double);
        double value;
        int pos, len;
        int32 field;
    } rows[] = {
        { "af0 +1.5", [](keplereph_t *k, double v) { k->f0 = v; }, 1.5 * u31, 120, 22, 2 },
        { "af0 -1.5", [](keplereph_t *k, double v) { k->f0 = v; }, -1.5 * u31, 120, 22, -1 },
        { "af0 -1.51", [](keplereph_t *k, double v) { k->f0 = v; }, -1.51 * u31, 120, 22, -2 },
        { "M0 -pi", [](keplereph_t *k, double v) { k->M0 = v; }, -sc, 184, 32, INT32_MIN },
        { "M0 below pi", [](keplereph_t *k, double v) { k->M0 = v; }, sc * (1.0 - u31), 184, 32,
          INT32_MAX },
        { "crs -half", [](keplereph_t *k, double v) { k->crs = v; }, -0.015625, 152, 16, 0 },
        { "idot -1", [](keplereph_t *k, double v) { k->idot = v; }, -u43 * sc, 58, 14, -1 },
        { "tgd -2", [](keplereph_t *k, double v) { k->tgd[0] = v; }, -2 * u31, 496, 8, -2 },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Decoder e;
        keplereph_t k;
        memset(&k, 0, sizeof(k));
        k.sat = (int16)satindex(SYS_GPS, 1);
        k.week = 2200;
        k.toc = gpsweektoetime(2200, 0.0);
        r.set(&k, r.value);
        loadkepler(e.get(), k);
        ASSERT_EQ(gen_rtcm3(e.get(), 1019, 0), 1);
        EXPECT_EQ(rdbitss(e->msgbuf, r.pos, r.len), r.field);
    }
}
