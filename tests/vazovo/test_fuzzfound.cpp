/*
 * Inputs the fuzz targets (tests/fuzz) found to be mishandled, minimised,
 * each with the sound behaviour: broken fields of files and streams are
 * refused instead of reaching undefined conversions or memory outside the
 * records.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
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
