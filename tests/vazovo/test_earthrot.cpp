// Earth rotation parameter table and ocean-loading coefficient files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "vazovo/vazovo.h"

namespace
{

const double kArcsec = 4.84813681109536e-6;

std::string DataPath(const char *name)
{
    return std::string(MARLITE_TEST_DATA) + "/pos/" + name;
}

/* GPS time of a UTC modified Julian date (1992: UTC = GPS - 7 s). */
epochtime_t GpsOfMjd(double mjd)
{
    const double ep[6] = { 2000, 1, 1, 12, 0, 0 };
    return etimeutc2gps(etimeadd(caltoetime(ep), (mjd - 51544.5) * 86400.0));
}

TEST(EarthRotation, RealFileRowsAndInterpolation)
{
    earthrot_t erp = {};
    ASSERT_EQ(readerp(DataPath("ddbase_1992H1.erp").c_str(), &erp), 1);
    /* 182 data rows; the four header and legend lines give fewer than 5 numbers */
    ASSERT_EQ(erp.count, 182);
    EXPECT_DOUBLE_EQ(erp.rows[0].mjd, 48622.0);
    EXPECT_NEAR(erp.rows[0].pole_x, 182970e-6 * kArcsec, 1e-18);
    EXPECT_NEAR(erp.rows[0].pole_y, 168781e-6 * kArcsec, 1e-18);
    EXPECT_NEAR(erp.rows[0].ut1_minus_utc, -0.1251688, 1e-12);
    EXPECT_NEAR(erp.rows[0].day_excess, 0.0018335, 1e-12);
    EXPECT_NEAR(erp.rows[0].pole_x_rate, -2373e-6 * kArcsec, 1e-18);
    EXPECT_NEAR(erp.rows[0].pole_y_rate, -1999e-6 * kArcsec, 1e-18);

    double v[4];
    /* exactly at a row: that row's values */
    ASSERT_EQ(geterp(&erp, GpsOfMjd(48623.0), v), 1);
    EXPECT_NEAR(v[0], 180597e-6 * kArcsec, 1e-15);
    EXPECT_NEAR(v[2], -0.1269580, 1e-9);
    /* a quarter into the day between rows 1 and 2 */
    ASSERT_EQ(geterp(&erp, GpsOfMjd(48623.25), v), 1);
    EXPECT_NEAR(v[0], (0.75 * 180597 + 0.25 * 178166) * 1e-6 * kArcsec, 1e-15);
    EXPECT_NEAR(v[1], (0.75 * 166782 + 0.25 * 164810) * 1e-6 * kArcsec, 1e-15);
    EXPECT_NEAR(v[2], (0.75 * -1269580 + 0.25 * -1287025) * 1e-7, 1e-9);
    EXPECT_NEAR(v[3], (0.75 * 17556 + 0.25 * 17450) * 1e-7, 1e-9);
    /* two days before the table: extrapolated with the first row's rates */
    ASSERT_EQ(geterp(&erp, GpsOfMjd(48620.0), v), 1);
    EXPECT_NEAR(v[0], (182970 + 2 * 2373) * 1e-6 * kArcsec, 1e-15);
    EXPECT_NEAR(v[2], -0.1251688 + 2 * 0.0018335, 1e-9);
    freeerp(&erp);
    EXPECT_EQ(erp.count, 0);
    EXPECT_EQ(erp.rows, nullptr);
}

TEST(EarthRotation, TableEdges)
{
    double v[4] = { 7, 7, 7, 7 };
    earthrot_t empty = {};
    EXPECT_EQ(geterp(&empty, GpsOfMjd(50000.0), v), 0);
    EXPECT_EQ(v[0], 7.0); /* untouched */
    EXPECT_EQ(readerp("/nonexistent/file.erp", &empty), 0);

    earthrotrow_t rows[1] = {
        { 50000.0, 1e-6, 2e-6, 1e-8, -1e-8, 0.3, 0.002 },
    };
    earthrot_t one = { 1, 1, rows };
    /* a one-row table extrapolates from that row everywhere */
    for (double mjd : { 49999.0, 50000.0, 50003.5 }) {
        ASSERT_EQ(geterp(&one, GpsOfMjd(mjd), v), 1);
        double day = mjd - 50000.0;
        EXPECT_NEAR(v[0], 1e-6 + 1e-8 * day, 1e-12);
        EXPECT_NEAR(v[1], 2e-6 - 1e-8 * day, 1e-12);
        EXPECT_NEAR(v[2], 0.3 - 0.002 * day, 1e-7);
        EXPECT_NEAR(v[3], 0.002, 1e-12);
    }
}

TEST(OceanLoading, BlqStationBlock)
{
    char path[] = "/tmp/marlite_blq_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *fp = fdopen(fd, "w");
    fputs("$$ Ocean loading displacement\n"
          "$$\n"
          "  ONSA\n"
          "$$ Complete FES2004\n"
          "$$ Computed by OLMPP by H G Scherneck, Onsala Space Observatory, 2011\n"
          "$$ ONSA,                              lon/lat:   11.9255   57.3953    45.00\n"
          "  .00352 .00123 .00080 .00032 .00187 .00112 .00063 .00003 .00082 .00044 .00037\n"
          "  .00144 .00035 .00035 .00008 .00053 .00049 .00018 .00009 .00012 .00005 .00006\n"
          "  .00086 .00023 .00023 .00006 .00029 .00028 .00010 .00007 .00004 .00002 .00001\n"
          "  -64.7  -52.0  -96.2  -55.2  -58.8 -151.4  -65.6 -138.1    8.4    5.2    2.1\n"
          "   85.5  114.5   56.5  113.6   99.4   19.1   94.1  -10.4 -167.4 -170.0 -177.7\n"
          "  109.5  147.0   92.7  148.8   50.5   -7.5   36.8  -14.9 -167.2 -177.8 -179.2\n"
          "$$\n"
          "  WTZR 14201M010\n"
          "  .00500 .00100 .00100 .00100 .00100 .00100 .00100 .00100 .00100 .00100 .00100\n"
          "  .00100 .00100 .00100 .00100 .00100 .00100 .00100 .00100 .00100 .00100 .00100\n"
          "$$ truncated block\n",
          fp);
    fclose(fp);

    double odisp[66] = { 0 };
    /* case does not matter and only the first word of the name counts */
    ASSERT_EQ(otlfromblq(path, "onsa 10402M004", odisp), 1);
    EXPECT_DOUBLE_EQ(odisp[0], 0.00352);          /* row 0, M2 */
    EXPECT_DOUBLE_EQ(odisp[1], 0.00144);          /* row 1, M2 */
    EXPECT_DOUBLE_EQ(odisp[0 + 6 * 10], 0.00037); /* row 0, last constituent */
    EXPECT_DOUBLE_EQ(odisp[3 + 6 * 0], -64.7);    /* first phase line */
    EXPECT_DOUBLE_EQ(odisp[5 + 6 * 10], -179.2);  /* last value */
    /* a block of two rows is incomplete; an absent station and file give 0 */
    EXPECT_EQ(otlfromblq(path, "WTZR", odisp), 0);
    EXPECT_EQ(otlfromblq(path, "ABCD", odisp), 0);
    EXPECT_EQ(otlfromblq("/nonexistent.blq", "ONSA", odisp), 0);
    remove(path);
}

} // namespace
