/*
 * Antenna phase-centre models (ANTEX 1.4, NGS calibration files) and the
 * sun and moon positions of the low-precision series.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include "pos_fixture.h"
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{

struct PcvSet {
    antpcvset_t set = { 0, 0, nullptr };
    ~PcvSet() { free(set.records); }
};

std::string tempfile(const std::string &name, const std::string &text)
{
    std::string path = std::string("/tmp/vzpcv_") + std::to_string(getpid()) + "_" + name;
    std::ofstream(path) << text;
    return path;
}

/* One ANTEX line: text padded to column 61, then the label. */
std::string atx(const std::string &text, const std::string &label)
{
    std::string s = text;
    if (s.size() < 60) s.resize(60, ' ');
    return s + label + "\n";
}

} // namespace

/* A real ANTEX file: satellite records by validity, a receiver antenna with
 * its north/east swapped into east/north/up and its elevation row. */
TEST(AntPcv, RealAntexFile)
{
    std::string path = posfix::gunzipfixture("peph/igs14_small.atx.gz", "igs14.atx");
    ASSERT_NE(path, "");
    PcvSet s;
    ASSERT_EQ(readpcv(path.c_str(), &s.set), 1);
    remove(path.c_str());
    /* the small copy cuts two antennas short of their END OF ANTENNA */
    EXPECT_EQ(s.set.count, 4);
    const double y2008[6] = { 2008, 12, 1, 0, 0, 0 };
    const antpcv_t *g01 = searchpcv(satidparse("G01"), "", caltoetime(y2008), &s.set);
    ASSERT_TRUE(g01);
    EXPECT_NEAR(g01->offset[0][2], 2.2893, 1e-12);
    const antpcv_t *rx = searchpcv(0, "JPSLEGANT_E NONE", caltoetime(y2008), &s.set);
    ASSERT_TRUE(rx);
    EXPECT_EQ(rx->sat, 0);
    EXPECT_NEAR(rx->offset[0][0], -0.43e-3, 1e-12); /* east */
    EXPECT_NEAR(rx->offset[0][1], 1.36e-3, 1e-12);  /* north */
    EXPECT_NEAR(rx->offset[1][2], 54.15e-3, 1e-12);
    EXPECT_NEAR(rx->variation[0][1], -1.73e-3, 1e-12);
    /* 0..80 degrees: the 80-degree value fills the 85 and 90 */
    EXPECT_NEAR(rx->variation[0][18], 3.73e-3, 1e-12);
    EXPECT_EQ(rx->variation[0][18], rx->variation[0][16]);
    const double y1990[6] = { 1990, 1, 1, 0, 0, 0 };
    EXPECT_EQ(searchpcv(satidparse("G01"), "", caltoetime(y1990), &s.set), nullptr);
    EXPECT_EQ(readpcv("/tmp/vzpcv_none.atx", &s.set), 0);
}

/* Frequency blocks 1, 2, 5 fill slots 0..2, block 6 reaches no slot; a
 * 17-value row is filled out with its last value; radome search. */
TEST(AntPcv, AntexSlotsRowsAndSearch)
{
    std::string text = atx("", "START OF ANTENNA") +
                       atx("ANTA            NONE", "TYPE / SERIAL NO") +
                       atx("   G01", "START OF FREQUENCY") +
                       atx("      1.00      2.00     30.00", "NORTH / EAST / UP") +
                       atx("   NOAZI    1.00    2.00    3.00    4.00    5.00    6.00    7.00    "
                           "8.00    9.00   10.00"
                           "   11.00   12.00   13.00   14.00   15.00   16.00   17.00",
                           "") +
                       atx("   G01", "END OF FREQUENCY") + atx("   G05", "START OF FREQUENCY") +
                       atx("      5.00      6.00     70.00", "NORTH / EAST / UP") +
                       atx("   G05", "END OF FREQUENCY") + atx("   G06", "START OF FREQUENCY") +
                       atx("      9.00      9.00     99.00", "NORTH / EAST / UP") +
                       atx("   G06", "END OF FREQUENCY") + atx("", "END OF ANTENNA") +
                       atx("", "START OF ANTENNA") +
                       atx("ANTA            SCIS", "TYPE / SERIAL NO") + atx("", "END OF ANTENNA");
    PcvSet s;
    ASSERT_EQ(readantex(tempfile("a.atx", text).c_str(), &s.set), 1);
    ASSERT_EQ(s.set.count, 2);
    const antpcv_t *a = s.set.records;
    EXPECT_NEAR(a->offset[0][0], 2e-3, 1e-12);
    EXPECT_NEAR(a->offset[0][1], 1e-3, 1e-12);
    EXPECT_NEAR(a->offset[2][2], 70e-3, 1e-12);
    EXPECT_EQ(a->offset[1][2], 0.0); /* block 6 went nowhere */
    EXPECT_NEAR(a->variation[0][16], 17e-3, 1e-12);
    EXPECT_NEAR(a->variation[0][17], 17e-3, 1e-12);
    EXPECT_NEAR(a->variation[0][18], 17e-3, 1e-12);

    epochtime_t t0 = {};
    struct Search {
        const char *type;
        int record; /* -1 none */
    } searches[] = {
        { "ANTA NONE", 0 },  { "ANTA SCIS", 1 }, { "ANTA LEIS", 0 }, /* radome unknown */
        { "ANTB NONE", -1 }, { "", -1 },
    };
    for (const Search &q : searches) {
        const antpcv_t *p = searchpcv(0, q.type, t0, &s.set);
        if (q.record < 0) {
            EXPECT_EQ(p, nullptr) << q.type;
        } else {
            EXPECT_EQ(p, s.set.records + q.record) << q.type;
        }
    }
}

/* NGS records of seven lines; the model along a line of sight. */
TEST(AntPcv, NgsFileAndModels)
{
    std::string text = "ANTB            NONE                          NGS ( 1) 01/01/01\n"
                       "      1.0      2.0     60.0\n"
                       "   0.0   1.0   2.0   3.0   4.0   5.0   6.0   7.0   8.0   9.0\n"
                       "  10.0  11.0  12.0  13.0  14.0  15.0  16.0  17.0  18.0\n"
                       "      0.0      0.0     70.0\n"
                       "   0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.0\n"
                       "   0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.0\n";
    PcvSet s;
    ASSERT_EQ(readpcv(tempfile("b.pcv", text).c_str(), &s.set), 1);
    ASSERT_EQ(s.set.count, 1);
    const antpcv_t *p = s.set.records;
    EXPECT_NEAR(p->offset[0][0], 2e-3, 1e-12);
    EXPECT_NEAR(p->offset[0][1], 1e-3, 1e-12);
    EXPECT_NEAR(p->offset[1][2], 70e-3, 1e-12);
    EXPECT_NEAR(p->variation[0][18], 18e-3, 1e-12);

    const double del[3] = { 0.0, 0.0, 0.1 };
    double d[3];
    /* zenith: up offset plus delta, first variation value */
    double zen[2] = { 0.0, M_PI / 2 };
    antmodel(p, del, zen, 1, d);
    EXPECT_NEAR(d[0], -(0.06 + 0.1) + 0.0, 1e-12);
    /* horizon, due east: east offset, last value */
    double east[2] = { M_PI / 2, 0.0 };
    antmodel(p, del, east, 1, d);
    EXPECT_NEAR(d[0], -2e-3 + 18e-3, 1e-12);
    antmodel(p, del, east, 0, d);
    EXPECT_NEAR(d[0], -2e-3, 1e-12);
    /* 12.5 degrees between two rows */
    EXPECT_NEAR(pcvinterp(12.5, p->variation[0]), 2.5e-3, 1e-12);
    EXPECT_EQ(pcvinterp(-6.0, p->variation[0]), p->variation[0][0]);
    EXPECT_EQ(pcvinterp(95.0, p->variation[0]), p->variation[0][18]);
    /* satellite nadir 20 degrees: the 18-degree value */
    antmodel_s(p, 20.0 * M_PI / 180.0, d);
    EXPECT_NEAR(d[0], 18e-3, 1e-12);
    antmodel_s(p, 3.5 * M_PI / 180.0, d);
    EXPECT_NEAR(d[0], 3.5e-3, 1e-12);
    double v[4];
    char words[] = "1000 2000";
    EXPECT_EQ(mmfields(words, 4, v), 2);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(v[3], 0.0);
}

/* Sun and moon: the distance at J2000, the sun over the equator at the
 * March equinox and at 23.4 degrees north at the June solstice, near the
 * Greenwich meridian at noon; the moon at its distance. */
TEST(SunMoon, Positions)
{
    const double j2000[6] = { 2000, 1, 1, 12, 0, 0 };
    double rs[3], rm[3], gmst = -1.0;
    sunmoonpos_eci(caltoetime(j2000), rs, nullptr);
    const double d2r = M_PI / 180.0;
    double want = 149597870691.0 * (1.000140612 - 0.016708617 * std::cos(357.5277233 * d2r) -
                                    0.000139589 * std::cos(715.0554466 * d2r));
    EXPECT_NEAR(std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]), want, 1.0);

    struct Case {
        double ep[6];
        double lat; /* sun declination (deg) */
        double lon; /* sun longitude (deg) */
        double tol; /* deg */
    } cases[] = {
        { { 2021, 3, 20, 9, 37, 0 }, 0.0, 0.0, 0.02 },   /* equinox: latitude only */
        { { 2021, 6, 21, 3, 32, 0 }, 23.44, 0.0, 0.02 }, /* solstice */
        { { 2021, 4, 28, 12, 0, 0 }, 14.2, -0.7, 0.5 },  /* noon, equation of time +2.8 min */
    };
    for (const Case &c : cases) {
        sunmoonpos(caltoetime(c.ep), nullptr, rs, rm, &gmst);
        double r = std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]);
        EXPECT_NEAR(std::asin(rs[2] / r) / d2r, c.lat, c.tol) << c.ep[1];
        if (c.ep[3] == 12) {
            EXPECT_NEAR(std::atan2(rs[1], rs[0]) / d2r, c.lon, c.tol);
        }
        double m = std::sqrt(rm[0] * rm[0] + rm[1] * rm[1] + rm[2] * rm[2]);
        EXPECT_GT(m, 356000e3);
        EXPECT_LT(m, 407000e3);
        EXPECT_GE(gmst, 0.0);
    }
    /* no outputs but the sidereal time */
    double g2 = -1.0;
    sunmoonpos(caltoetime(cases[2].ep), nullptr, nullptr, nullptr, &g2);
    EXPECT_EQ(g2, gmst);
}
