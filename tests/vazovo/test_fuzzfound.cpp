/*
 * Inputs the fuzz targets (tests/fuzz) found to be mishandled, minimised,
 * each with the sound behaviour: broken fields of files and streams are
 * refused instead of reaching undefined conversions or memory outside the
 * records.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{

std::string tempfile(const std::string &name, const std::string &text)
{
    std::string path = std::string("/tmp/vzfuzz_") + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace

/* An SBAS message log line whose time of week is far past the week is
 * skipped (its whole seconds do not fit the message record); the good line
 * after it is read. */
TEST(Sbas, LogLineWithTimeOfWeekPastTheWeekIsSkipped)
{
    const std::string hex = "C6243A0581B555352C4056AAE0103CF03DAFF2E00057FF7FDFF8010180";
    const std::string text = "1747 4.119e31 138 : " + hex + "\n" + /* found by fuzz_sbaslex */
                             "1747 -3.5 138 : " + hex + "\n" +     /* before the week */
                             "1747 411900 138 : " + hex + "\n";
    const std::string path = tempfile("tow.sbs", text);
    sbasframelist_t list = {};
    EXPECT_EQ(sbsreadmsg(path.c_str(), 0, &list), 1);
    ASSERT_EQ(list.n, 1);
    EXPECT_EQ(list.msgs[0].week, 1747);
    EXPECT_EQ(list.msgs[0].tow, 411900);
    free(list.msgs);
    remove(path.c_str());
}

namespace
{

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void setbe4(std::string &b, size_t at, uint32 v)
{
    for (int k = 0; k < 4; k++) b[at + (size_t)k] = (char)(v >> (24 - 8 * k));
}

} // namespace

/* A shapefile record whose length (in the index and in its own header)
 * claims 2^30 words, far past the end of the file, is skipped without the
 * length being doubled past the int range or a buffer of that size being
 * taken; the records around it are read. */
TEST(Gis, RecordLongerThanTheFileIsSkipped)
{
    const std::string dir = std::string(MARLITE_TEST_DATA) + "/shp/";
    std::string shp = slurp(dir + "points.shp"), shx = slurp(dir + "points.shx");
    ASSERT_EQ(shx.size(), 100u + 3 * 8);
    const size_t entry = 100 + 8; /* the second record */
    const size_t offset = 2 * (size_t)(((uint8)shx[entry] << 24) | ((uint8)shx[entry + 1] << 16) |
                                       ((uint8)shx[entry + 2] << 8) | (uint8)shx[entry + 3]);
    ASSERT_LT(offset + 8, shp.size());
    setbe4(shx, entry + 4, 0x40000000u); /* found by fuzz_gis */
    setbe4(shp, offset + 4, 0x40000000u);
    const std::string path = tempfile("long.shp", shp);
    const std::string index = path.substr(0, path.size() - 4) + ".shx";
    std::ofstream(index, std::ios::binary) << shx;

    gisdata_t *gis = new gisdata_t();
    ASSERT_EQ(gis_read(path.c_str(), gis, 0), 1);
    int n = 0;
    for (const gisshape_t *s = gis->data[0]; s; s = s->next) n++;
    EXPECT_EQ(n, 2);
    gis_release(gis);
    delete gis;
    remove(path.c_str());
    remove(index.c_str());
}

/* Integer columns of a two-line element set that spell numbers far outside
 * the int range ("3e98" in the element number, found by fuzz_tle; "9e999"
 * and "nan" in the revolution number) read as 0; the other fields stay. */
TEST(Tle, IntegerColumnsOutOfRangeReadAsZero)
{
    std::string l1 = "1 88888U          80275.98708465  .00073094  13844-3  66816-4 0    87";
    std::string l2 = "2 88888  72.8435 115.9689 0086731  52.6988 110.5714 16.05824518  1058";
    l1.replace(64, 4, "3e98");
    for (const char *rev : { "9e999", "  nan" }) {
        SCOPED_TRACE(rev);
        std::string two = l2;
        two.replace(63, 5, rev);
        tleelem_t e;
        memset(&e, 0, sizeof(e));
        ASSERT_EQ(tleline1(l1.c_str(), &e), 1);
        ASSERT_EQ(tleline2(two.c_str(), &e), 1);
        EXPECT_EQ(e.eleno, 0);
        EXPECT_EQ(e.revno, 0);
        EXPECT_STREQ(e.satno, "88888");
        EXPECT_NEAR(e.n, 16.05824518, 1e-9);
    }
}

namespace
{

/* An IONEX header or map line: text padded to column 60, then the label. */
std::string ionexline(const std::string &text, const std::string &label)
{
    return text + std::string(60 - text.size(), ' ') + label + "\n";
}

} // namespace

/* Grid places that are not numbers, or whose index lies beyond any grid (a
 * step of 1e-99 in the header, a pierce point of a map whose base radius and
 * height are 0, found by fuzz_ionex), are outside the grid, and a delay
 * looked up in such a map is refused, instead of converting them to int. */
TEST(Ionex, GridPlacesBeyondAnyGridAreOutside)
{
    const double nan = std::nan("");
    const struct {
        double value, axis[3];
        int count;
    } cases[] = {
        { 10.0, { 87.5, -87.5, -1e-99 }, 0 },
        { 10.0, { -180.0, 180.0, 1e-99 }, 0 },
        { nan, { 87.5, -87.5, -2.5 }, 71 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(tecgridindex(c.value, c.axis), -1);
        EXPECT_EQ(tecgridcount(c.axis), c.count);
    }
    const double lat[3] = { 87.5, -87.5, -2.5 };
    EXPECT_EQ(tecgridindex(-87.5, lat), 70); /* a sound grid is unchanged */

    tecmap_t map = {};
    map.ndata[0] = 71;
    map.ndata[1] = 73;
    map.ndata[2] = 1;
    map.lats[0] = 87.5, map.lats[1] = -87.5, map.lats[2] = -2.5;
    map.lons[0] = -180.0, map.lons[1] = 180.0, map.lons[2] = 5.0;
    std::vector<double> data(71 * 73, 20.0);
    std::vector<float> rms(71 * 73, 2.0f);
    map.data = data.data();
    map.rms = rms.data();
    double tec, var;
    const double posp[][3] = { { nan, 0.1, 0.0 }, { 1e300, 0.1, 0.0 }, { 0.1, nan, 0.0 } };
    for (const double *p : posp) EXPECT_EQ(interptec(&map, 0, p, &tec, &var), 0);

    /* the minimised map file, with two maps of one row each */
    std::string text = ionexline("     1.0            IONOSPHERE MAPS     MIX", "IONEX VERSION / TYPE") +
                       ionexline("     0.0", "BASE RADIUS") +
                       ionexline("     0.0   0.0   0.0", "HGT1 / HGT2 / DHGT") +
                       ionexline("    87.5 -87.5  -2.5", "LAT1 / LAT2 / DLAT") +
                       ionexline("  -180.0 180.0   5.0", "LON1 / LON2 / DLON") +
                       ionexline("    -1", "EXPONENT") + ionexline("", "END OF HEADER");
    std::string rows; /* 73 values of 20.0 TECU, 16 a line */
    for (int j = 0; j < 73; j++) rows += std::string("  200") + (j % 16 == 15 || j == 72 ? "\n" : "");
    for (int m = 1; m <= 2; m++) {
        text += ionexline("     " + std::to_string(m), "START OF TEC MAP") +
                ionexline("  2020     9    24     " + std::to_string(m - 1) + "     0     0",
                          "EPOCH OF CURRENT MAP") +
                ionexline("    30.0-180.0 180.0   5.0   0.0", "LAT/LON1/LON2/DLON/H") +
                rows + ionexline("     " + std::to_string(m), "END OF TEC MAP");
    }
    const std::string path = tempfile("zero.20i", text);
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    ASSERT_NE(nav, nullptr);
    readtec(path.c_str(), nav, 0);
    ASSERT_EQ(nav->nt, 2);
    EXPECT_EQ(nav->tec[0].rb, 0.0);
    EXPECT_NEAR(nav->tec[0].data[tecdataindex(tecgridindex(30.0, nav->tec[0].lats), 0, 0,
                                              nav->tec[0].ndata)],
                20.0, 1e-9);
    const double pos[3] = { 0.5, 0.0, 100.0 }, azel[2] = { 0.0, 0.5 };
    double delay, dvar;
    EXPECT_EQ(iontec(etimeadd(nav->tec[0].time, 1800.0), nav, pos, azel, 0, &delay, &dvar), 0);
    navrelease(nav, 0xFF);
    free(nav);
    remove(path.c_str());
}
