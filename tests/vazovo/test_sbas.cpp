/*
 * SBAS messages and corrections (RTCA DO-229): a real RAWWAASFRAMEA line,
 * the four log formats, messages of every handled type built here bit by bit
 * with the DO-229 layouts and scales, and the corrections they give.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace
{

/* The RAWWAASFRAMEA log of novatel_edie's decode/encode vectors: a type 9
 * message of PRN 138 (tests/data/SOURCES.md). */
const char *kRawWaas =
    "#RAWWAASFRAMEA_2,COM2,0,77.5,SATTIME,1747,411899.000,00000020,58e4,11526;62,138,9,"
    "c6243a0581b555352c4056aae0103cf03daff2e00057ff7fdff8010180,62*b026c677\r\n";

std::string tempfile(const std::string &name, const std::string &text)
{
    std::string path = std::string("/tmp/vzsbs_") + std::to_string(getpid()) + "_" + name;
    std::ofstream(path) << text;
    return path;
}

/* A message under construction: preamble, type, fields at DO-229 bit
 * positions (bit 0 = first preamble bit). */
struct Msg {
    sbasframe_t f;
    Msg(int type, int week = 2000, int tow = 100000, int prn = 131)
    {
        memset(&f, 0, sizeof(f));
        f.week = week;
        f.tow = tow;
        f.prn = prn;
        put(0, 8, 0x53);
        put(8, 6, (uint32)type);
    }
    void put(int pos, int len, uint32 v)
    {
        for (int i = 0; i < len; i++) {
            int bit = (int)((v >> (len - 1 - i)) & 1u);
            int p = pos + i;
            if (bit) {
                f.msg[p / 8] |= (uint8)(0x80 >> (p % 8));
            } else {
                f.msg[p / 8] &= (uint8) ~(0x80 >> (p % 8));
            }
        }
    }
    void puts(int pos, int len, int v) { put(pos, len, (uint32)v & ((1u << len) - 1u)); }
};

struct Nav {
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    Nav()
    {
        nav->seph = (sbaseph_t *)calloc(NAV_MAXSBSSLOT, sizeof(sbaseph_t));
        nav->ns = nav->nsmax = NAV_MAXSBSSLOT;
    }
    ~Nav()
    {
        free(nav->seph);
        free(nav);
    }
};

/* Mask of G01, G02, G03, R03 (bit 40), S120 (bit 120), J193 (bit 193). */
Msg mask(int iodp)
{
    Msg m(1);
    for (int bit : { 1, 2, 3, 40, 120, 193 }) m.put(13 + bit, 1, 1);
    m.put(224, 2, (uint32)iodp);
    return m;
}

/* Fast corrections (type 2) of the first three masked satellites. */
Msg fast(int iodp, int iodf, int tow, const int prc[3], const int udre[3])
{
    Msg m(2, 2000, tow);
    m.put(14, 2, (uint32)iodf);
    m.put(16, 2, (uint32)iodp);
    for (int i = 0; i < 3; i++) {
        m.puts(18 + 12 * i, 12, prc[i]);
        m.put(174 + 4 * i, 4, (uint32)udre[i]);
    }
    return m;
}

} // namespace

/* A real RAWWAASFRAMEA line read as a message log gives a type 9 ephemeris
 * of PRN 138 at geostationary radius; written back by sbsoutmsg and read
 * again it is the same message. */
TEST(Sbas, RealRawWaasFrame)
{
    sbasframelist_t list = {};
    std::string path = tempfile("a.sbs", kRawWaas);
    ASSERT_EQ(sbsreadmsg(path.c_str(), 0, &list), 1);
    const sbasframe_t m = list.msgs[0];
    EXPECT_EQ(m.week, 1747);
    EXPECT_EQ(m.tow, 411899);
    EXPECT_EQ(m.prn, 138);
    EXPECT_EQ(m.msg[0], 0xC6);
    EXPECT_EQ(m.msg[28], 0x80);

    Nav n;
    ASSERT_EQ(sbsupdatecorr(&m, n.nav), 9);
    const sbaseph_t &e = n.nav->seph[138 - 120];
    EXPECT_EQ(e.sat, satindex(SYS_SBS, 138));
    double r = std::sqrt(e.pos[0] * e.pos[0] + e.pos[1] * e.pos[1] + e.pos[2] * e.pos[2]);
    EXPECT_NEAR(r, 42164e3, 100e3);
    EXPECT_LT(std::fabs(e.pos[2]), 2000e3); /* near the equator */
    EXPECT_LT(std::fabs(e.vel[0]) + std::fabs(e.vel[1]), 20.0);
    EXPECT_LT(std::fabs(etimediff(e.t0, gpsweektoetime(1747, 411899))), 43200.0);
    EXPECT_EQ(sbsupdatecorr(&m, n.nav), -1); /* the same t0 again */

    std::string out = std::string("/tmp/vzsbs_") + std::to_string(getpid()) + "_b.sbs";
    FILE *fp = fopen(out.c_str(), "w");
    sbsoutmsg(fp, &m);
    fclose(fp);
    sbasframelist_t again = {};
    ASSERT_EQ(sbsreadmsg(out.c_str(), 0, &again), 1);
    EXPECT_EQ(again.msgs[0].week, m.week);
    EXPECT_EQ(again.msgs[0].tow, m.tow);
    EXPECT_EQ(again.msgs[0].prn, m.prn);
    EXPECT_EQ(memcmp(again.msgs[0].msg, m.msg, sizeof(m.msg)), 0);
    free(list.msgs);
    free(again.msgs);
    remove(path.c_str());
    remove(out.c_str());
}

/* One line of each log format; the PRN selector, the time window, a $FRMA
 * week below 1024 and names of other extensions. */
TEST(Sbas, LogFormats)
{
    const std::string hex = "C6243A0581B555352C4056AAE0103CF03DAFF2E00057FF7FDFF8010180";
    std::string text = std::string("1747 411900 138  9 : ") + hex + "\n" +
                       "138 13 7 4 18 24 44.0 9 " + hex + "\n" + kRawWaas +
                       "$FRMA,900,411902,131,a,b,c," + hex + "\n" + "junk line\n";
    std::string path = tempfile("c.SBS", text);
    sbasframelist_t all = {};
    EXPECT_EQ(sbsreadmsg(path.c_str(), 0, &all), 4);
    ASSERT_EQ(all.n, 4);
    /* sorted by week, time of week */
    EXPECT_EQ(all.msgs[0].week, 1747);
    EXPECT_EQ(all.msgs[3].week, 1924);
    EXPECT_EQ(all.msgs[3].prn, 131);
    for (int i = 0; i < 4; i++) EXPECT_EQ(all.msgs[i].msg[1], 0x24) << i;
    /* 2013-07-04 18:24:44 is GPS week 1747, 411884 s */
    EXPECT_EQ(all.msgs[0].tow, 411884);

    sbasframelist_t one = {};
    EXPECT_EQ(sbsreadmsg(path.c_str(), 131, &one), 1);
    sbasframelist_t window = {};
    EXPECT_EQ(sbsreadmsgt(path.c_str(), 0, gpsweektoetime(1747, 411890),
                          gpsweektoetime(1747, 411900), &window),
              2);
    sbasframelist_t none = {};
    std::string other = tempfile("d.txt", text);
    EXPECT_EQ(sbsreadmsg(other.c_str(), 0, &none), 0);
    free(all.msgs);
    free(one.msgs);
    free(window.msgs);
    free(none.msgs);
    remove(path.c_str());
    remove(other.c_str());
}

/* Eight receiver words with the CRC-24Q of the 226 message bits. */
TEST(Sbas, DecodeWords)
{
    Msg m(9);
    m.put(22, 13, 1234);
    uint32 w[8];
    for (int i = 0; i < 7; i++) {
        w[i] = (uint32)m.f.msg[4 * i] << 24 | (uint32)m.f.msg[4 * i + 1] << 16 |
               (uint32)m.f.msg[4 * i + 2] << 8 | m.f.msg[4 * i + 3];
    }
    uint8 crcin[29];
    crcin[0] = m.f.msg[0] >> 2;
    for (int i = 1; i < 29; i++) crcin[i] = (uint8)(m.f.msg[i - 1] << 6 | m.f.msg[i] >> 2);
    w[7] = (uint32)(m.f.msg[28] & 0xC0) << 18 | rtk_crc24q(crcin, 29);
    sbasframe_t out;
    epochtime_t t = gpsweektoetime(2100, 3600.996);
    ASSERT_EQ(sbsdecodemsg(t, 131, w, &out), 1);
    EXPECT_EQ(memcmp(out.msg, m.f.msg, 29), 0);
    EXPECT_EQ(out.week, 2100);
    EXPECT_EQ(out.tow, 3601);
    w[3] ^= 0x100;
    EXPECT_EQ(sbsdecodemsg(t, 131, w, &out), 0);
    epochtime_t zero = {};
    EXPECT_EQ(sbsdecodemsg(zero, 131, w, &out), 0);
}

/* Mask, fast corrections with their rate, degradation and integrity, long-
 * term corrections of both velocity codes, and their ages at use. */
TEST(Sbas, SatelliteCorrections)
{
    Nav n;
    navdata_t *nav = n.nav;
    Msg m1 = mask(2);
    ASSERT_EQ(sbsupdatecorr(&m1.f, nav), 1);
    ASSERT_EQ(nav->sbssat.nsat, 6);
    const int g01 = satindex(SYS_GPS, 1), g02 = satindex(SYS_GPS, 2);
    EXPECT_EQ(nav->sbssat.sat[0].sat, g01);
    EXPECT_EQ(nav->sbssat.sat[3].sat, satindex(SYS_GLO, 3));
    EXPECT_EQ(nav->sbssat.sat[4].sat, satindex(SYS_SBS, 120));
    EXPECT_EQ(nav->sbssat.sat[5].sat, satindex(SYS_QZS, 193));

    Msg m7(7);
    m7.put(14, 4, 2); /* latency 2 s */
    m7.put(18, 2, 2);
    m7.put(22, 4, 1); /* G01: 0.00005 m^2/s^2 */
    m7.put(26, 4, 0); /* G02: indicator 0, no rate */
    ASSERT_EQ(sbsupdatecorr(&m7.f, nav), 7);

    const int prc1[3] = { 80, -80, 2047 }, udre[3] = { 4, 14, 15 };
    Msg a = fast(2, 1, 100000, prc1, udre);
    ASSERT_EQ(sbsupdatecorr(&a.f, nav), 2);
    EXPECT_EQ(nav->sbssat.sat[0].fcorr.prc, 10.0);
    EXPECT_EQ(nav->sbssat.sat[1].fcorr.prc, -10.0);
    EXPECT_EQ(nav->sbssat.sat[0].fcorr.udre, 5);
    Msg wrong = fast(3, 1, 100000, prc1, udre);
    EXPECT_EQ(sbsupdatecorr(&wrong.f, nav), -1);

    /* rate over 18 s; none over 19 s or with indicator 0 */
    const int prc2[3] = { 98, -98, 0 };
    struct Rate {
        int dt;
        double rrc0;
    } rates[] = { { 18, 18 * 0.125 / 18.0 }, { 19, 0.0 } };
    for (const Rate &r : rates) {
        Nav fresh;
        ASSERT_EQ(sbsupdatecorr(&m1.f, fresh.nav), 1);
        ASSERT_EQ(sbsupdatecorr(&m7.f, fresh.nav), 7);
        ASSERT_EQ(sbsupdatecorr(&a.f, fresh.nav), 2);
        Msg b = fast(2, 2, 100000 + r.dt, prc2, udre);
        ASSERT_EQ(sbsupdatecorr(&b.f, fresh.nav), 2);
        EXPECT_DOUBLE_EQ(fresh.nav->sbssat.sat[0].fcorr.rrc, r.rrc0) << r.dt;
        EXPECT_EQ(fresh.nav->sbssat.sat[1].fcorr.rrc, 0.0) << r.dt;
    }

    /* fast correction at use: 28 s + 2 s latency is 30 s, one more is too old */
    epochtime_t t0 = gpsweektoetime(2000, 100000);
    double prc = 0.0, var = 0.0;
    ASSERT_EQ(sbsfastcorr(etimeadd(t0, 28.0), g01, &nav->sbssat, &prc, &var), 1);
    EXPECT_EQ(prc, 10.0);
    EXPECT_NEAR(var, 0.4678 + 0.00005 * 30.0 * 30.0 / 2.0, 1e-12); /* UDRE 4 stored 5 */
    EXPECT_EQ(sbsfastcorr(etimeadd(t0, 29.0), g01, &nav->sbssat, &prc, &var), 0);
    /* UDRE 14 stored 15: not monitored */
    EXPECT_EQ(sbsfastcorr(t0, satindex(SYS_GPS, 3), &nav->sbssat, &prc, &var), 0);

    /* type 6 takes a new UDRE for a satellite of the same IODF */
    Msg m6(6);
    m6.put(14, 2, 1);
    m6.put(22, 4, 2);
    m6.put(26, 4, 3);
    ASSERT_EQ(sbsupdatecorr(&m6.f, nav), 6);
    EXPECT_EQ(nav->sbssat.sat[0].fcorr.udre, 3);
    EXPECT_EQ(nav->sbssat.sat[1].fcorr.udre, 4);

    /* type 25: code 1 for mask entry 1 (G01), code 0 for entries 2 and 5 */
    Msg m25(25, 2000, 100000);
    int p = 14;
    m25.put(p, 1, 1);
    m25.put(p + 1, 6, 1);
    m25.put(p + 7, 8, 77);
    m25.puts(p + 15, 11, 8);                    /* dx 1 m */
    m25.puts(p + 26, 11, -16);                  /* dy -2 m */
    m25.puts(p + 37, 11, 24);                   /* dz 3 m */
    m25.puts(p + 48, 11, 100);                  /* daf0 100 * 2^-31 s */
    m25.puts(p + 59, 8, 2);                     /* dvx 2^-10 m/s */
    m25.puts(p + 83, 8, -1);                    /* daf1 -2^-39 */
    m25.put(p + 91, 13, (100000 % 86400) / 16); /* time of day */
    m25.put(p + 104, 2, 2);
    p = 120;
    m25.put(p, 1, 0);
    m25.put(p + 1, 6, 2);
    m25.put(p + 7, 8, 5);
    m25.puts(p + 15, 9, -8); /* dx -1 m */
    m25.puts(p + 42, 10, -3);
    m25.put(p + 52, 6, 5);
    m25.put(p + 103, 2, 2);
    ASSERT_EQ(sbsupdatecorr(&m25.f, nav), 25);
    const sbaslongcorr_t &c1 = nav->sbssat.sat[0].lcorr;
    EXPECT_EQ(c1.iode, 77);
    EXPECT_EQ(c1.dpos[1], -2.0);
    EXPECT_EQ(c1.dvel[0], 1.0 / 1024.0);
    EXPECT_EQ(c1.daf0, 100.0 / 2147483648.0);
    EXPECT_EQ(c1.daf1, -std::ldexp(1.0, -39));
    EXPECT_EQ(etimediff(c1.t0,
                        gpsweektoetime(2000, 100000 - 100000 % 86400 + (100000 % 86400) / 16 * 16)),
              0.0);
    EXPECT_EQ(nav->sbssat.sat[1].lcorr.dpos[0], -1.0);
    EXPECT_EQ(nav->sbssat.sat[1].lcorr.daf0, -3.0 / 2147483648.0);
    EXPECT_EQ(nav->sbssat.sat[4].lcorr.iode, 0);

    double drs[3], ddts;
    ASSERT_EQ(sbslongcorr(etimeadd(c1.t0, 1800.0), g01, &nav->sbssat, drs, &ddts), 1);
    EXPECT_NEAR(drs[0], 1.0 + 1800.0 / 1024.0, 1e-12);
    EXPECT_NEAR(ddts, 100.0 / 2147483648.0 - 1800.0 * std::ldexp(1.0, -39), 1e-20);
    EXPECT_EQ(sbslongcorr(etimeadd(c1.t0, 1801.0), g01, &nav->sbssat, drs, &ddts), 0);
    EXPECT_EQ(sbslongcorr(t0, satindex(SYS_SBS, 120), &nav->sbssat, drs, &ddts), 1);
    EXPECT_EQ(sbslongcorr(t0, satindex(SYS_GPS, 3), &nav->sbssat, drs, &ddts), 0);

    /* both together on a broadcast position and clock */
    double rs[3] = { 1e7, 2e7, 0.0 }, dts[1] = { 1e-4 };
    ASSERT_EQ(sbssatcorr(etimeadd(t0, 10.0), g02, nav, rs, dts, &var), 1);
    EXPECT_EQ(rs[0], 1e7 - 1.0);
    EXPECT_NEAR(dts[0], 1e-4 - 3.0 / 2147483648.0 + (-10.0) / VZ_CLIGHT, 1e-18);

    /* type 24: six fast corrections of block 0, then a long-term half */
    Msg m24(24, 2000, 100100);
    m24.puts(14, 12, 16); /* 2 m */
    m24.put(86, 4, 1);
    m24.put(110, 2, 2);
    m24.put(112, 2, 0);
    m24.put(114, 2, 3);
    m24.put(120, 1, 0);
    m24.put(121, 6, 3);
    m24.puts(121 + 14, 9, 4);
    m24.put(121 + 51, 6, 6); /* an empty second slot (0) would refuse the half */
    m24.put(120 + 103, 2, 2);
    ASSERT_EQ(sbsupdatecorr(&m24.f, nav), 24);
    EXPECT_EQ(nav->sbssat.sat[0].fcorr.prc, 2.0);
    EXPECT_EQ(nav->sbssat.sat[0].fcorr.rrc, 0.0);
    EXPECT_EQ(nav->sbssat.sat[2].lcorr.dpos[0], 0.5);

    /* refused: week 0, unknown type, mask number 0 */
    Msg w0(2, 0);
    EXPECT_EQ(sbsupdatecorr(&w0.f, nav), -1);
    Msg t63(63);
    EXPECT_EQ(sbsupdatecorr(&t63.f, nav), -1);
    Msg bad25(25);
    bad25.put(14, 1, 1);
    bad25.put(14 + 104, 2, 2);
    EXPECT_EQ(sbsupdatecorr(&bad25.f, nav), -1);
}

/* IGP masks name the DO-229 grid points; delays of type 26; the slant delay
 * from four, three or too few points. */
TEST(Sbas, Ionosphere)
{
    Nav n;
    navdata_t *nav = n.nav;
    struct Point {
        int band, bit, lat, lon;
    } points[] = {
        { 0, 1, -75, -180 }, { 0, 28, 85, -180 }, { 0, 29, -55, -175 },   { 1, 1, -85, -140 },
        { 9, 1, 60, -180 },  { 9, 73, 65, -180 }, { 10, 181, -85, -170 }, { 10, 192, -85, 160 },
    };
    for (const Point &pt : points) {
        Msg m(18);
        m.put(14, 4, 11);
        m.put(18, 4, (uint32)pt.band);
        m.put(22, 2, 1);
        m.put(23 + pt.bit, 1, 1);
        ASSERT_EQ(sbsupdatecorr(&m.f, nav), 18);
        const sbasionband_t &b = nav->sbsion[pt.band];
        ASSERT_EQ(b.nigp, 1);
        EXPECT_EQ(b.igp[0].lat, pt.lat) << pt.band << ":" << pt.bit;
        EXPECT_EQ(b.igp[0].lon, pt.lon) << pt.band << ":" << pt.bit;
    }
    Msg b11(18);
    b11.put(18, 4, 11);
    EXPECT_EQ(sbsupdatecorr(&b11.f, nav), -1);

    /* type 26 on band 5 with four points: delay 9 bits x 0.125 m, GIVE + 1 */
    sbasionband_t &b = nav->sbsion[5];
    b.iodi = 1;
    b.nigp = 4;
    const int lat[4] = { 40, 45, 40, 45 }, lon[4] = { -100, -100, -95, -95 };
    for (int i = 0; i < 4; i++) b.igp[i].lat = (int16)lat[i], b.igp[i].lon = (int16)lon[i];
    Msg m26(26, 2000, 200000);
    m26.put(14, 4, 5);
    m26.put(18, 4, 0);
    const int delay[4] = { 8, 16, 24, 40 }; /* 1, 2, 3, 5 m */
    for (int i = 0; i < 4; i++) {
        m26.put(22 + 13 * i, 9, (uint32)delay[i]);
        m26.put(31 + 13 * i, 4, 4); /* GIVE variance 0.2079 */
    }
    m26.put(217, 2, 1);
    ASSERT_EQ(sbsupdatecorr(&m26.f, nav), 26);
    EXPECT_EQ(b.igp[3].delay, 5.0f);
    EXPECT_EQ(b.igp[3].give, 5);

    /* straight up at 41N 99W: x = y = 0.2 in the cell, slant factor 1 */
    const double d2r = M_PI / 180.0;
    const double pos[3] = { 41.0 * d2r, -99.0 * d2r, 100.0 }, up[2] = { 0.0, M_PI / 2 };
    epochtime_t t = gpsweektoetime(2000, 200000);
    double d = 0, var = 0;
    ASSERT_EQ(sbsioncorr(t, nav, pos, up, &d, &var), 1);
    EXPECT_NEAR(d, 0.64 * 1 + 0.16 * 2 + 0.16 * 3 + 0.04 * 5, 1e-9);
    EXPECT_NEAR(var, 0.2079, 1e-9);
    ASSERT_EQ(sbsioncorr(etimeadd(t, 1000.0), nav, pos, up, &d, &var), 1);
    EXPECT_NEAR(var, 0.2079 + 9e-8 * 1000.0, 1e-9);
    b.igp[3].give = 0; /* NE not monitored: three-point weights */
    ASSERT_EQ(sbsioncorr(t, nav, pos, up, &d, &var), 1);
    EXPECT_NEAR(d, 0.6 * 1 + 0.2 * 2 + 0.2 * 3, 1e-9);
    b.igp[2].give = 0;
    EXPECT_EQ(sbsioncorr(t, nav, pos, up, &d, &var), 0);
    const double low[2] = { 0.0, -0.01 };
    EXPECT_EQ(sbsioncorr(t, nav, pos, low, &d, &var), 1);
    EXPECT_EQ(d, 0.0);
}

/* The DO-229 tropospheric model at 10N (the 15-degree row, no season), its
 * limits, and the kept zenith delays recomputed on another day. */
TEST(Sbas, Troposphere)
{
    sbstropreset();
    const double d2r = M_PI / 180.0;
    const double pos[3] = { 10.0 * d2r, 20.0 * d2r, 0.0 };
    const double up[2] = { 0.0, M_PI / 2 }, low[2] = { 0.0, 10.0 * d2r };
    epochtime_t t = gpsweektoetime(2100, 100000);
    double zh = 1e-6 * 77.604 * 287.054 * 1013.25 / 9.784;
    double zw = 1e-6 * 382000.0 * 287.054 / (9.784 * 3.77 - 6.30e-3 * 287.054) * 26.31 / 299.65;
    double var = 0.0;
    EXPECT_NEAR(sbstropcorr(t, pos, up, &var), (zh + zw) * 1.001 / std::sqrt(1.002001), 1e-9);
    double m = 1.001 / std::sqrt(0.002001 + std::pow(std::sin(10.0 * d2r), 2));
    EXPECT_NEAR(sbstropcorr(t, pos, low, &var), (zh + zw) * m, 1e-9);
    EXPECT_NEAR(var, 0.0144 * m * m, 1e-12);

    struct Limit {
        double h, el;
    } limits[] = { { -100.5, 45.0 }, { 10000.5, 45.0 }, { 0.0, 0.0 } };
    for (const Limit &l : limits) {
        const double p2[3] = { pos[0], pos[1], l.h }, ae[2] = { 0.0, l.el * d2r };
        var = 1.0;
        EXPECT_EQ(sbstropcorr(t, p2, ae, &var), 0.0) << l.h;
        EXPECT_EQ(var, 0.0);
    }

    /* 45N: winter and summer differ, also at the same position */
    const double mid[3] = { 45.0 * d2r, 0.0, 0.0 };
    double jan = sbstropcorr(gpsweektoetime(2100, 0), mid, up, &var);
    double jul = sbstropcorr(etimeadd(gpsweektoetime(2100, 0), 182.0 * 86400.0), mid, up, &var);
    EXPECT_GT(std::fabs(jan - jul), 0.005);
    /* another thread keeps its own zenith delays */
    double other = 0.0;
    std::thread th([&] {
        double v;
        other = sbstropcorr(gpsweektoetime(2100, 0), mid, up, &v);
    });
    th.join();
    EXPECT_EQ(other, jan);
}
