/*
 * Two-line elements and SGP4: the element set 88888 of Spacetrack Report
 * No. 3 against the report's table, near-Earth sets of python-sgp4's
 * verification file (SGP4-VER.TLE) against python-sgp4 2.15 with the
 * WGS-72 old constants (values recorded here), line checks, names, the name
 * file and the earth-fixed position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "vazovo/vazovo.h"

namespace
{

const char *const kL1 = "1 88888U          80275.98708465  .00073094  13844-3  66816-4 0    87";
const char *const kL2 = "2 88888  72.8435 115.9689 0086731  52.6988 110.5714 16.05824518  1058";

struct TleFile {
    char path[64] = "/tmp/vazovo_tleXXXXXX";
    explicit TleFile(const std::string &text)
    {
        const int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        FILE *fp = fdopen(fd, "w");
        fputs(text.c_str(), fp);
        fclose(fp);
    }
    ~TleFile() { remove(path); }
};

struct Tle {
    tledata_t t = { 0, 0, nullptr };
    ~Tle() { tlefree(&t); }
};

} // namespace

/* Spacetrack Report No. 3, SGP4 test case: positions (km) at 0 to 1440 min. */
TEST(Tle, Sgp4MatchesSpacetrackReport3)
{
    tleelem_t e;
    memset(&e, 0, sizeof(e));
    ASSERT_EQ(tleline1(kL1, &e), 1);
    ASSERT_EQ(tleline2(kL2, &e), 1);
    const double table[5][4] = { { 0, 2328.97048951, -5995.22076416, 1719.97067261 },
                                 { 360, 2456.10705566, -6071.93853760, 1222.89727783 },
                                 { 720, 2567.56195068, -6112.50384522, 713.96397400 },
                                 { 1080, 2663.09078980, -6115.48229980, 196.39640427 },
                                 { 1440, 2742.55133057, -6079.67144775, -326.38095856 } };
    for (const auto &row : table) {
        double rv[6];
        tlepropagate(row[0], &e, rv);
        const double d =
            std::sqrt(std::pow(rv[0] - row[1] * 1e3, 2) + std::pow(rv[1] - row[2] * 1e3, 2) +
                      std::pow(rv[2] - row[3] * 1e3, 2));
        EXPECT_LT(d, 20.0) << "t=" << row[0];
    }
    // The report's first velocity (km/s).
    double rv[6];
    tlepropagate(0.0, &e, rv);
    EXPECT_NEAR(rv[3], 2912.07230, 5.0);
    EXPECT_NEAR(rv[4], -983.41546, 5.0);
    EXPECT_NEAR(rv[5], -7090.81703, 5.0);
}

TEST(Tle, NearEarthSetsMatchPythonSgp4)
{
    struct Case {
        const char *l1, *l2;
        double t, r[3]; // min, km
    };
    const Case cases[] = {
        { "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
          "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667",
          0.0,
          { 7022.465291, -1400.082967, 0.039952 } },
        { "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
          "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667",
          1440.0,
          { -938.559239, -6268.187486, -4294.029246 } },
        { "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
          "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774",
          720.0,
          { 3692.600299, -976.242652, -5623.364473 } },
        { "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
          "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774",
          1440.0,
          { -2777.146823, -5663.160315, -2462.548891 } },
        { "1 28057U 03049A   06177.78615833  .00000060  00000-0  35940-4 0  1836",
          "2 28057  98.4283 247.6961 0000884  88.1964 271.9322 14.35478080140550",
          720.0,
          { -2090.798842, -2723.228321, 6266.133564 } },
        { "1 29238U 06022G   06177.28732010  .00766286  10823-4  13334-2 0   101",
          "2 29238  51.5595 213.7903 0202579  95.2503 267.9010 15.73823839  1061",
          1440.0,
          { -2629.550127, 3400.980392, -5344.382168 } },
    };
    for (const Case &c : cases) {
        tleelem_t e;
        memset(&e, 0, sizeof(e));
        ASSERT_TRUE(tlelinechecksum(c.l1) && tlelinechecksum(c.l2)) << c.l1;
        ASSERT_EQ(tleline1(c.l1, &e), 1);
        ASSERT_EQ(tleline2(c.l2, &e), 1);
        double rv[6];
        tlepropagate(c.t, &e, rv);
        const double d =
            std::sqrt(std::pow(rv[0] - c.r[0] * 1e3, 2) + std::pow(rv[1] - c.r[1] * 1e3, 2) +
                      std::pow(rv[2] - c.r[2] * 1e3, 2));
        // The report's model against python-sgp4's improved one.
        EXPECT_LT(d, 10.0) << e.satno << " t=" << c.t;
    }
}

TEST(Tle, LineFields)
{
    tleelem_t e;
    memset(&e, 0, sizeof(e));
    ASSERT_EQ(tleline1("1 25544U 98067A   20045.18587073  .00000950  00000-0  25302-4 0  9990", &e),
              1);
    EXPECT_STREQ(e.satno, "25544");
    EXPECT_EQ(e.satclass, 'U');
    EXPECT_STREQ(e.desig, "98067A");
    const double ep[6] = { 2020, 2, 14, 4, 27, 39.231 };
    EXPECT_NEAR(etimediff(e.epoch, caltoetime(ep)), 0.0, 1e-3);
    EXPECT_DOUBLE_EQ(e.ndot, 0.0000095);
    EXPECT_NEAR(e.bstar, 0.25302e-4, 1e-12);
    EXPECT_EQ(e.eleno, 999);

    // Epoch years: 57 is 1957, 56 is 2056.
    struct Year {
        const char *yy;
        int year;
    };
    for (const Year &y : { Year{ "57", 1957 }, Year{ "56", 2056 }, Year{ "00", 2000 } }) {
        std::string l1 = kL1;
        l1.replace(18, 2, y.yy);
        ASSERT_EQ(tleline1(l1.c_str(), &e), 1);
        const double jan1[6] = { (double)y.year, 1, 1, 0, 0, 0 };
        EXPECT_NEAR(etimediff(e.epoch, caltoetime(jan1)), 274.98708465 * 86400.0, 1e-3) << y.yy;
    }

    // Line 2 with another catalogue number, a zero mean motion or a negative
    // eccentricity is refused.
    ASSERT_EQ(tleline1(kL1, &e), 1);
    std::string other = kL2;
    other.replace(2, 5, "88889");
    EXPECT_EQ(tleline2(other.c_str(), &e), 0);
    std::string still = kL2;
    still.replace(52, 11, " 0.00000000");
    EXPECT_EQ(tleline2(still.c_str(), &e), 0);

    EXPECT_TRUE(tlelinechecksum(kL1));
    std::string bad = kL1;
    bad[68] = '8';
    EXPECT_FALSE(tlelinechecksum(bad.c_str()));
    EXPECT_FALSE(tlelinechecksum(std::string(kL1).substr(0, 68).c_str()));
}

TEST(Tle, LoadNamesAndLookup)
{
    const std::string iss1 =
        "1 25544U 98067A   20045.18587073  .00000950  00000-0  25302-4 0  9990";
    const std::string iss2 =
        "2 25544  51.6443 242.0161 0004885 264.6060 207.3845 15.49165514212791";
    std::string bad2 = iss2;
    bad2[68] = '0';
    const std::string text = "# comment line\n"
                             "STR3 TEST (report)  \n" +
                             std::string(kL1) + "\n" + kL2 + "\n" + kL2 + "  # again\n" +
                             "ISS (ZARYA)\n" + iss1 + "\r\n" + bad2 + "\n" + iss2 + "\n" +
                             "AAA FIRST\n" + iss1 + "\n" + iss2 + "\n";
    TleFile file(text);
    Tle tle;
    ASSERT_EQ(tleloadfile(file.path, &tle.t), 1);
    // The bad line 2 is a name line: it forgets the line 1, so the good line
    // 2 after it is not taken. The second line 2 after one line 1 is a copy.
    // Sorted by name: the unnamed copy first.
    ASSERT_EQ(tle.t.n, 3);
    EXPECT_STREQ(tle.t.data[0].name, "");
    EXPECT_STREQ(tle.t.data[0].satno, "88888");
    EXPECT_STREQ(tle.t.data[1].name, "AAA FIRST");
    EXPECT_STREQ(tle.t.data[2].name, "STR3 TEST");

    double rs[6], rs2[6];
    const epochtime_t t = gpsweektoetime(2092, 432000.0);
    EXPECT_EQ(tlesatpos(t, "AAA FIRST", "", "", &tle.t, nullptr, rs), 1);
    EXPECT_EQ(tlesatpos(t, "NO SUCH", "25544", "", &tle.t, nullptr, rs2), 1);
    EXPECT_EQ(rs[0], rs2[0]);
    EXPECT_EQ(tlesatpos(t, "", "", "98067A", &tle.t, nullptr, rs2), 1);
    EXPECT_EQ(tlesatpos(t, "NO SUCH", "", "", &tle.t, nullptr, rs), 0);
    // The ISS stays between 6,600 and 6,900 km from the centre at about
    // 7.66 km/s inertial (7.2-7.7 earth-fixed).
    const double r = std::sqrt(rs2[0] * rs2[0] + rs2[1] * rs2[1] + rs2[2] * rs2[2]);
    const double v = std::sqrt(rs2[3] * rs2[3] + rs2[4] * rs2[4] + rs2[5] * rs2[5]);
    EXPECT_GT(r, 6.6e6);
    EXPECT_LT(r, 6.9e6);
    EXPECT_GT(v, 7.1e3);
    EXPECT_LT(v, 7.8e3);

    // A name file renames by catalogue number or designator.
    TleFile names("G99 88888\nISS 00000 98067A\nONLYONEWORD\n");
    ASSERT_EQ(tleloadnames(names.path, &tle.t), 1);
    EXPECT_EQ(tlesatpos(t, "G99", "", "", &tle.t, nullptr, rs), 1);
    EXPECT_EQ(tlesatpos(t, "ISS", "", "", &tle.t, nullptr, rs), 1);

    EXPECT_EQ(tleloadfile("/nonexistent/x.tle", &tle.t), 0);
    EXPECT_EQ(tleloadnames("/nonexistent/x.txt", &tle.t), 0);
}

/* Earth-fixed position: the TEME state turned by sidereal time, and by the
 * pole when parameters are given. */
TEST(Tle, EarthFixedPosition)
{
    TleFile file(std::string("TEST\n") + kL1 + "\n" + kL2 + "\n");
    Tle tle;
    ASSERT_EQ(tleloadfile(file.path, &tle.t), 1);
    tleelem_t &e = tle.t.data[0];
    const epochtime_t tutc = etimeadd(e.epoch, 720.0 * 60.0);
    const epochtime_t tgps = etimeutc2gps(tutc);
    double rs[6], rv[6];
    ASSERT_EQ(tlesatpos(tgps, "TEST", "", "", &tle.t, nullptr, rs), 1);
    tlepropagate(720.0, &e, rv);
    const double g = utcgmst(tutc, 0.0);
    EXPECT_NEAR(rs[0], std::cos(g) * rv[0] + std::sin(g) * rv[1], 1e-3);
    EXPECT_NEAR(rs[1], -std::sin(g) * rv[0] + std::cos(g) * rv[1], 1e-3);
    EXPECT_NEAR(rs[2], rv[2], 1e-6);
    // Same distance from the centre; the earth-fixed speed is the inertial
    // one less the earth's turning.
    EXPECT_NEAR(std::hypot(std::hypot(rs[0], rs[1]), rs[2]),
                std::hypot(std::hypot(rv[0], rv[1]), rv[2]), 1e-3);
}
