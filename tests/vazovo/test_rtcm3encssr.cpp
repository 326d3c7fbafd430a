/*
 * RTCM 3 SSR encoder: the real stream's 1059 and 1060 decoded, encoded again
 * and read back to the same values; every SSR and phase-bias number of every
 * system through the library's decoder; the header, indicator and field
 * edges (update-interval codes, satellite ids, rounding, clamping, bodies
 * too long for a frame).
 */
#include "tests/vazovo/rtcm_reference.h"
#include "vazovo/rtcm3enc_internal.h"
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

typedef std::vector<uint8> Bytes;

typedef rtcmref::Record Rtcm;

std::vector<Bytes> frames(const std::string &name)
{
    return rtcmref::frames(std::string(MARLITE_TEST_DATA) + "/" + name);
}

int code(const char *text)
{
    return obscodeparse(text, nullptr);
}

/* The values a decoder keeps of one satellite, compared field by field. */
void expectsame(const ssrcorr_t &a, const ssrcorr_t &b, int kind)
{
    EXPECT_EQ(b.updated, a.updated);
    for (int k = 0; k < 6; k++) {
        if (a.reftime[k].time == 0) continue;
        EXPECT_EQ(b.iod[k], a.iod[k]) << k;
        EXPECT_EQ(b.udi[k], a.udi[k]) << k;
        EXPECT_EQ(b.reftime[k].time, a.reftime[k].time) << k;
    }
    if (kind == 1 || kind == 4) {
        EXPECT_EQ(b.iode, a.iode);
        EXPECT_EQ(b.iodecrc, a.iodecrc);
        EXPECT_EQ(b.datum, a.datum);
        for (int k = 0; k < 3; k++) {
            EXPECT_DOUBLE_EQ(b.orbitcorr[k], a.orbitcorr[k]);
            EXPECT_DOUBLE_EQ(b.orbitrate[k], a.orbitrate[k]);
        }
    }
    if (kind == 2 || kind == 4) {
        for (int k = 0; k < 3; k++) EXPECT_DOUBLE_EQ(b.clockcorr[k], a.clockcorr[k]);
    }
    if (kind == 3) {
        for (int k = 0; k < NAV_NCODES; k++) EXPECT_FLOAT_EQ(b.codebias[k], a.codebias[k]) << k;
    }
    if (kind == 5) {
        EXPECT_EQ(b.uraindex, a.uraindex);
    }
    if (kind == 6) {
        EXPECT_DOUBLE_EQ(b.hrclock, a.hrclock);
    }
    if (kind == 7) {
        EXPECT_DOUBLE_EQ(b.yawangle, a.yawangle);
        EXPECT_DOUBLE_EQ(b.yawrate, a.yawrate);
        for (int k = 0; k < NAV_NCODES; k++) {
            EXPECT_DOUBLE_EQ(b.phasebias[k], a.phasebias[k]) << k;
            EXPECT_FLOAT_EQ(b.phasebiasstd[k], a.phasebiasstd[k]) << k;
        }
    }
}

} // namespace

/* The real stream's code biases (1059) and orbit and clock corrections
 * (1060): decoded, encoded again, read back to the same values; the frame
 * differs from the original only in the provider and solution ids, which
 * this encoder writes as 0. */
TEST(Rtcm3EncSsr, RealStreamRoundTrips)
{
    int done = 0;
    rtcmref::ReplayClock clock(rtcmref::recordingtime("pygpsdata-RTCM3.log"));
    for (const Bytes &f : frames("pygpsdata-RTCM3.log")) {
        int type = f[3] << 4 | f[4] >> 4;
        if (type != 1059 && type != 1060) continue;
        SCOPED_TRACE(type);
        Rtcm orig, enc, back;
        orig.feed3(f);
        enc.r->time = orig.r->time;
        memcpy(enc.r->ssr, orig.r->ssr, sizeof(orig.r->ssr));
        int sync = (int)rdbitsu(f.data(), 24 + 12 + 20 + 4, 1);
        ASSERT_EQ(gen_rtcm3(enc.r, type, sync), 1);
        Bytes made = enc.out();
        ASSERT_EQ(made.size(), f.size());
        /* provider (16 bits) and solution (4 bits) ids after the IOD */
        int ids = 24 + 12 + 20 + 4 + 1 + (type == 1060 ? 1 : 0) + 4;
        Bytes want = f;
        wrbitsu(want.data(), ids, 20, 0);
        for (size_t i = 3; i + 3 < made.size(); i++) EXPECT_EQ(made[i], want[i]) << i;
        back.feed3(made);
        for (int sat = 1; sat <= MAXSAT; sat++) {
            SCOPED_TRACE(sat);
            expectsame(orig.r->ssr[sat - 1], back.r->ssr[sat - 1], type == 1059 ? 3 : 4);
        }
        done++;
    }
    EXPECT_EQ(done, 2);
}

/* Every accepted SSR number of every system: two satellites per system
 * (the lowest and the highest PRN) with values on the fields' grids,
 * through gen_rtcm3 and the library's decoder. */
TEST(Rtcm3EncSsr, EverySystemAndKindRoundTrips)
{
    struct Sys {
        int sys, first, phase, lo, hi;
    } systems[] = {
        { SYS_GPS, 1057, 2065, 1, 32 }, { SYS_GLO, 1063, 2066, 1, 27 },
        { SYS_GAL, 1240, 2067, 1, 36 }, { SYS_QZS, 1246, 2068, 193, 202 },
        { SYS_SBS, 1252, 0, 120, 142 }, { SYS_BDS, 1258, 2070, 1, 63 },
    };
    const epochtime_t t = gpsweektoetime(2250, 86400.0 * 3 + 3723.0);
    for (const Sys &s : systems) {
        Rtcm enc;
        enc.r->time = t;
        int sats[2] = { satindex(s.sys, s.lo), satindex(s.sys, s.hi) };
        for (int j = 0; j < 2; j++) {
            ASSERT_GT(sats[j], 0);
            ssrcorr_t &c = enc.r->ssr[sats[j] - 1];
            c.updated = 1;
            for (int k = 0; k < 6; k++) {
                c.iod[k] = 5 + j;
                c.udi[k] = 30.0;
            }
            c.iode = 200 + j;
            c.iodecrc = s.sys == SYS_SBS || s.sys == SYS_BDS ? 0xABCDE + j : 0;
            c.datum = 1;
            c.orbitcorr[0] = -1.2345 + j;
            c.orbitcorr[1] = 0.4004;
            c.orbitcorr[2] = -0.0008;
            c.orbitrate[0] = 0.000123;
            c.orbitrate[1] = -0.000404;
            c.orbitrate[2] = 0.000008;
            c.clockcorr[0] = 3.1415;
            c.clockcorr[1] = -0.000271;
            c.clockcorr[2] = 0.00000006;
            c.hrclock = -0.0123;
            c.uraindex = 17 + j;
            c.yawangle = 90.0;
            c.yawrate = -180.0 / 8192.0 * 3;
        }
        /* biases on the first and last entry of each table */
        const char *first = "1C", *last = s.sys == SYS_GPS   ? "5X"
                                          : s.sys == SYS_GLO ? "2P"
                                          : s.sys == SYS_GAL ? "6Z"
                                          : s.sys == SYS_QZS ? "1X"
                                          : s.sys == SYS_BDS ? "6X"
                                                             : "5X";
        if (s.sys == SYS_GAL) first = "1A";
        if (s.sys == SYS_BDS) first = "1I";
        for (int j = 0; j < 2; j++) {
            ssrcorr_t &c = enc.r->ssr[sats[j] - 1];
            c.codebias[code(first) - 1] = -1.23f;
            c.codebias[code(last) - 1] = 81.91f;
            c.phasebias[code(first) - 1] = 0.1234;
            c.phasebias[code(last) - 1] = -52.4287;
            c.phasebiasstd[code(first) - 1] = 0.0015f;
            c.phasebiasstd[code(last) - 1] = 13.1071f;
        }
        for (int kind = 1; kind <= 7; kind++) {
            int type = kind == 7 ? s.phase : s.first + kind - 1;
            SCOPED_TRACE(type);
            if (!type) {
                EXPECT_EQ(encode_ssr7(enc.r, s.sys, 0), 0);
                continue;
            }
            ASSERT_EQ(gen_rtcm3(enc.r, type, 0), 1);
            Rtcm back;
            back.r->time = t; /* the decoder places the epoch near this time */
            ASSERT_GT(back.feed3(enc.out()), 0);
            EXPECT_EQ(etimediff(back.r->time, t), 0.0);
            for (int j = 0; j < 2; j++) {
                const ssrcorr_t &a = enc.r->ssr[sats[j] - 1], &b = back.r->ssr[sats[j] - 1];
                static const int slot[8] = { 0, 0, 1, 4, 0, 3, 2, 5 };
                EXPECT_EQ(b.iod[slot[kind]], 5 + 1) << j; /* the last satellite's */
                EXPECT_EQ(b.udi[slot[kind]], 30.0);
                if (kind == 1 || kind == 4) {
                    EXPECT_EQ(b.iode, a.iode);
                    EXPECT_EQ(b.iodecrc, a.iodecrc);
                    EXPECT_EQ(b.datum, 1);
                    for (int k = 0; k < 3; k++) {
                        EXPECT_NEAR(b.orbitcorr[k], a.orbitcorr[k], 1e-9) << k;
                        EXPECT_NEAR(b.orbitrate[k], a.orbitrate[k], 1e-12) << k;
                    }
                }
                if (kind == 2 || kind == 4) {
                    for (int k = 0; k < 3; k++)
                        EXPECT_NEAR(b.clockcorr[k], a.clockcorr[k], 1e-12) << k;
                }
                if (kind == 3) {
                    EXPECT_NEAR(b.codebias[code(first) - 1], -1.23, 1e-6);
                    EXPECT_NEAR(b.codebias[code(last) - 1], 81.91, 1e-5);
                }
                if (kind == 5) {
                    EXPECT_EQ(b.uraindex, a.uraindex);
                }
                if (kind == 6) {
                    EXPECT_NEAR(b.hrclock, -0.0123, 1e-12);
                }
                if (kind == 7) {
                    EXPECT_DOUBLE_EQ(b.yawangle, 90.0);
                    EXPECT_NEAR(b.yawrate, a.yawrate, 1e-12);
                    EXPECT_NEAR(b.phasebias[code(first) - 1], 0.1234, 1e-12);
                    EXPECT_NEAR(b.phasebias[code(last) - 1], -52.4287, 1e-9);
                    EXPECT_NEAR(b.phasebiasstd[code(first) - 1], 0.0015, 1e-7);
                    EXPECT_NEAR(b.phasebiasstd[code(last) - 1], 13.1071, 1e-5);
                }
            }
            EXPECT_EQ(enc.r->msgcount3[type < 2000 ? type - 1000 : type - 1700], 1u);
        }
    }
}

/* Header fields and satellite ids, bit for bit. */
TEST(Rtcm3EncSsr, HeaderFields)
{
    Rtcm e;
    e.r->time = gpsweektoetime(2250, 345678.4);
    struct Udi {
        double udi;
        int index;
    } udis[] = { { 0.0, 0 }, { 1.0, 0 },     { 1.5, 1 },     { 5.0, 2 },
                 { 7.0, 3 }, { 7200.0, 14 }, { 7200.1, 15 }, { 20000.0, 15 } };
    const int g1 = satindex(SYS_GPS, 3), g2 = satindex(SYS_GPS, 9);
    e.r->ssr[g1 - 1].updated = e.r->ssr[g2 - 1].updated = 1;
    e.r->ssr[g1 - 1].iod[1] = 3;
    e.r->ssr[g2 - 1].iod[1] = 12; /* the header takes the higher index's */
    for (const Udi &u : udis) {
        e.r->ssr[g2 - 1].udi[1] = u.udi;
        ASSERT_EQ(gen_rtcm3(e.r, 1058, 1), 1);
        const uint8 *m = e.r->msgbuf;
        EXPECT_EQ(rdbitsu(m, 24, 12), 1058u);
        EXPECT_EQ(rdbitsu(m, 36, 20), 345678u);
        EXPECT_EQ((int)rdbitsu(m, 56, 4), u.index) << u.udi;
        EXPECT_EQ(rdbitsu(m, 60, 1), 1u);
        EXPECT_EQ(rdbitsu(m, 61, 4), 12u);
        EXPECT_EQ(rdbitsu(m, 65, 20), 0u); /* provider, solution */
        EXPECT_EQ(rdbitsu(m, 85, 6), 2u);
        EXPECT_EQ(rdbitsu(m, 91, 6), 3u);
        EXPECT_EQ(rdbitsu(m, 91 + 76, 6), 9u);
        EXPECT_EQ(e.r->len, (91 + 2 * 76 + 7) / 8);
    }

    /* GLONASS: 17-bit Moscow day seconds; QZSS: 4-bit count and ids */
    e.r->time = etimeutc2gps(gpsweektoetime(2250, 86400.0 + 3600.0));
    const int r1 = satindex(SYS_GLO, 24), q = satindex(SYS_QZS, 202);
    e.r->ssr[r1 - 1].updated = e.r->ssr[q - 1].updated = 1;
    ASSERT_EQ(gen_rtcm3(e.r, 1068, 0), 1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 24 + 12, 17), 3600u + 10800u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 24 + 12 + 17 + 29, 6), 1u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 24 + 12 + 17 + 35, 5), 24u);
    ASSERT_EQ(gen_rtcm3(e.r, 1251, 0), 1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 24 + 12 + 20 + 29, 4), 1u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 24 + 12 + 20 + 33, 4), 10u);

    /* SBAS PRN 120 is id 0, BeiDou PRN 1 id 0 too; the BeiDou epoch is GPS
     * seconds of week like the others' */
    e.r->time = gpsweektoetime(2250, 100.0);
    const int s0 = satindex(SYS_SBS, 120), c1 = satindex(SYS_BDS, 1);
    e.r->ssr[s0 - 1].updated = e.r->ssr[c1 - 1].updated = 1;
    ASSERT_EQ(gen_rtcm3(e.r, 1257, 0), 1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 24 + 12 + 20 + 29, 6), 1u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 24 + 12 + 20 + 35, 6), 0u);
    ASSERT_EQ(gen_rtcm3(e.r, 1263, 0), 1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 24 + 12, 20), 100u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 24 + 12 + 20 + 35, 6), 0u);

    /* a GPS epoch that rounds to the week's end is written as 0 */
    e.r->time = gpsweektoetime(2250, 604799.6);
    ASSERT_EQ(gen_rtcm3(e.r, 1061, 0), 1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 36, 20), 0u);

    /* no satellite: a header with count 0 and zero header values */
    Rtcm empty;
    ASSERT_EQ(gen_rtcm3(empty.r, 2065, 0), 1);
    EXPECT_EQ(rdbitsu(empty.r->msgbuf, 24 + 12 + 20 + 4 + 1 + 4 + 20 + 2, 6), 0u);
    EXPECT_EQ(empty.r->len, (93 + 7) / 8);
    EXPECT_EQ(empty.r->msgcount3[365], 1u);

    /* numbers and systems without a message */
    EXPECT_EQ(gen_rtcm3(e.r, 2069, 0), 0);
    EXPECT_EQ(encode_ssr7(e.r, SYS_SBS, 0), 0);
    EXPECT_EQ(encode_ssr1(e.r, SYS_IRN, 0), 0);
    EXPECT_EQ(encode_ssrtype(e.r, 1069, 0), -1);
    EXPECT_EQ(e.r->msgcount3[0], 0u);
}

/* Scale, rounding, sign and range of the correction fields. */
TEST(Rtcm3EncSsr, FieldValues)
{
    Rtcm e;
    e.r->time = gpsweektoetime(2250, 1000.0);
    const int sat = satindex(SYS_GPS, 5);
    ssrcorr_t &c = e.r->ssr[sat - 1];
    c.updated = 1;
    const int body = 24 + 12 + 20 + 4 + 1 + 4 + 20 + 6 + 6; /* after the satellite id */

    struct Clock {
        double c0, c1, c2;
        int v0, v1, v2;
    } clocks[] = {
        { 0.0, 0.0, 2e-8, 0, 0, 1 },                /* one unit of the quadratic term */
        { -0.00007, 0.0000007, -0.6e-8, -1, 1, 0 }, /* rounded, not truncated or floored */
        { 0.00003, -0.0000003, 1.4e-8, 0, 0, 1 },
        { 300.0, -2.0, 10.0, 2097151, -1048575, 67108863 }, /* beyond: clamped */
        { NAN, 0.0, 0.0, 0, 0, 0 },
    };
    for (const Clock &k : clocks) {
        c.clockcorr[0] = k.c0;
        c.clockcorr[1] = k.c1;
        c.clockcorr[2] = k.c2;
        ASSERT_EQ(gen_rtcm3(e.r, 1058, 0), 1);
        EXPECT_EQ(rdbitss(e.r->msgbuf, body, 22), k.v0) << k.c0;
        EXPECT_EQ(rdbitss(e.r->msgbuf, body + 22, 21), k.v1) << k.c1;
        EXPECT_EQ(rdbitss(e.r->msgbuf, body + 43, 27), k.v2) << k.c2;
    }

    /* code biases: non-zero "1C" and "2W" give two, indicators 0 and 11 */
    c.codebias[code("1C") - 1] = -0.015f;
    c.codebias[code("2W") - 1] = 100.0f;
    ASSERT_EQ(gen_rtcm3(e.r, 1059, 0), 1);
    int i = body;
    EXPECT_EQ(rdbitsu(e.r->msgbuf, i, 5), 2u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, i + 5, 5), 0u);
    EXPECT_EQ(rdbitss(e.r->msgbuf, i + 10, 14), -1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, i + 24, 5), 11u);
    EXPECT_EQ(rdbitss(e.r->msgbuf, i + 29, 14), 8191);

    /* phase biases: yaw is periodic, the standard deviation never negative */
    c.yawangle = -10.0;
    c.yawrate = 1.0;
    c.phasebias[code("2W") - 1] = -0.00017;
    c.phasebiasstd[code("2W") - 1] = -1.0f;
    ASSERT_EQ(gen_rtcm3(e.r, 2065, 0), 1);
    i = body + 2; /* two consistency flags in the header */
    EXPECT_EQ(rdbitsu(e.r->msgbuf, i, 5), 1u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, i + 5, 9), 498u); /* 350 degrees */
    EXPECT_EQ(rdbitss(e.r->msgbuf, i + 14, 8), 46);  /* 1 deg/s in 1/8192 semicircle/s */
    EXPECT_EQ(rdbitsu(e.r->msgbuf, i + 22, 5), 11u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, i + 27, 7), 0u);
    EXPECT_EQ(rdbitss(e.r->msgbuf, i + 34, 20), -2);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, i + 54, 17), 0u);
    EXPECT_EQ(e.r->len, (i + 71 + 7) / 8);

    /* URA beyond 6 bits is clamped */
    c.uraindex = 99;
    ASSERT_EQ(gen_rtcm3(e.r, 1061, 0), 1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, body, 6), 63u);
}

/* A body that would not fit a frame gives no message and writes nothing
 * past the buffer: 32 GPS satellites with all 17 code biases (about 1.3 kB)
 * or all phase biases; 20 satellites of code biases still fit. */
TEST(Rtcm3EncSsr, BodyTooLongForFrame)
{
    static const char *const gps[] = { "1C", "1P", "1W", "1Y", "1M", "2C", "2D", "2S", "2L",
                                       "2X", "2P", "2W", "2Y", "2M", "5D", "5P", "5X" };
    Rtcm e;
    e.r->time = gpsweektoetime(2250, 1000.0);
    for (int prn = 1; prn <= 32; prn++) {
        ssrcorr_t &c = e.r->ssr[satindex(SYS_GPS, prn) - 1];
        c.updated = prn <= 20;
        for (const char *t : gps) {
            c.codebias[code(t) - 1] = 1.0f;
            c.phasebias[code(t) - 1] = 1.0;
        }
    }
    ASSERT_EQ(gen_rtcm3(e.r, 1059, 0), 1);
    EXPECT_EQ(e.r->len, (91 + 20 * (6 + 5 + 17 * 19) + 7) / 8);
    for (int prn = 21; prn <= 32; prn++) e.r->ssr[satindex(SYS_GPS, prn) - 1].updated = 1;
    EXPECT_EQ(gen_rtcm3(e.r, 1059, 0), 0);
    EXPECT_EQ(gen_rtcm3(e.r, 2065, 0), 0);
    EXPECT_EQ(e.r->msgcount3[59], 1u);
    EXPECT_EQ(e.r->msgcount3[365], 0u);
}
