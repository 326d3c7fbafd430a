/*
 * Shapefile layers: fixtures made with GDAL's ogr2ogr from WKT (points, a
 * multipoint, polylines of two parts, a polygon with a hole, a PointZ file)
 * load with the counts and extents that ogrinfo reports; records that
 * disagree with the index, lying counts and part indexes, cut files and
 * mismatched headers are skipped or refused without reading outside.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vazovo/vazovo.h"

namespace
{

std::string data(const std::string &name)
{
    return std::string(MARLITE_TEST_DATA) + "/shp/" + name;
}

std::vector<unsigned char> slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

struct Gis {
    gisdata_t *g = new gisdata_t();
    ~Gis()
    {
        gis_release(g);
        delete g;
    }
};

/* Latitude and longitude (deg) of an ECEF position at height 0. */
void latlon(const double *r, double *lat, double *lon)
{
    double pos[3];
    xyztogeo(r, pos);
    *lat = pos[0] * VZ_R2D;
    *lon = pos[1] * VZ_R2D;
    EXPECT_NEAR(pos[2], 0.0, 1e-6);
}

std::vector<gisshape_t *> shapes(const gisdata_t *g, int layer)
{
    std::vector<gisshape_t *> out;
    for (gisshape_t *s = g->data[layer]; s; s = s->next) out.push_back(s);
    return out;
}

/* The ogrinfo extent (lon min, lat min) - (lon max, lat max) against the
 * bounds (rad). */
void expectExtent(const gisdata_t *g, double lonmin, double latmin, double lonmax, double latmax)
{
    EXPECT_NEAR(g->bounds[0] * VZ_R2D, latmin, 1e-9);
    EXPECT_NEAR(g->bounds[1] * VZ_R2D, latmax, 1e-9);
    EXPECT_NEAR(g->bounds[2] * VZ_R2D, lonmin, 1e-9);
    EXPECT_NEAR(g->bounds[3] * VZ_R2D, lonmax, 1e-9);
}

struct Scratch {
    char dir[64] = "/tmp/vazovo_gisXXXXXX";
    Scratch() { EXPECT_NE(mkdtemp(dir), nullptr); }
    ~Scratch()
    {
        for (const char *n : { "a.shp", "a.shx", "b", "b.shx", "v1.2/roads", "v1.2/roads.shx" })
            remove(path(n).c_str());
        rmdir(path("v1.2").c_str());
        rmdir(dir);
    }
    std::string path(const std::string &name) const { return std::string(dir) + "/" + name; }
};

} // namespace

TEST(GisRead, PointsInFileOrderWithOgrinfoExtent)
{
    Gis gis;
    ASSERT_EQ(gis_read(data("points.shp").c_str(), gis.g, 3), 1);
    EXPECT_EQ(gis.g->flag[3], 1);
    EXPECT_EQ(gis.g->flag[0], 0);
    const std::vector<gisshape_t *> s = shapes(gis.g, 3);
    ASSERT_EQ(s.size(), 3u); // ogrinfo: Feature Count 3
    const double want[3][2] = { { 35.6, 139.7 }, { 35.8, 139.9 }, { 35.7, 139.5 } };
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(s[i]->type, GIS_POINT);
        double lat, lon;
        latlon((const double *)s[i]->data, &lat, &lon);
        EXPECT_NEAR(lat, want[i][0], 1e-9);
        EXPECT_NEAR(lon, want[i][1], 1e-9);
    }
    expectExtent(gis.g, 139.5, 35.6, 139.9, 35.8);
}

TEST(GisRead, MultipointGivesOnePointEach)
{
    Gis gis;
    ASSERT_EQ(gis_read(data("multipoint.shp").c_str(), gis.g, 0), 1);
    const std::vector<gisshape_t *> s = shapes(gis.g, 0);
    ASSERT_EQ(s.size(), 3u);
    for (gisshape_t *p : s) EXPECT_EQ(p->type, GIS_POINT);
    expectExtent(gis.g, 10.0, 49.5, 12.0, 51.0);
}

TEST(GisRead, PolylinePartsAndPolygonRings)
{
    Gis gis;
    ASSERT_EQ(gis_read(data("lines.shp").c_str(), gis.g, 0), 1);
    std::vector<gisshape_t *> s = shapes(gis.g, 0);
    ASSERT_EQ(s.size(), 3u); // two parts of record 1, one of record 2
    const int counts[3] = { 3, 4, 2 };
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(s[i]->type, GIS_POLYLINE);
        EXPECT_EQ(((gispoly_t *)s[i]->data)->n, counts[i]);
    }
    const gispoly_t *second = (gispoly_t *)s[1]->data;
    double lat, lon;
    latlon(second->positions + 9, &lat, &lon); // fourth point: (13, 11)
    EXPECT_NEAR(lon, 13.0, 1e-9);
    EXPECT_NEAR(lat, 11.0, 1e-9);
    EXPECT_NEAR(second->bounds[0] * VZ_R2D, 10.0, 1e-9);
    EXPECT_NEAR(second->bounds[3] * VZ_R2D, 13.0, 1e-9);
    expectExtent(gis.g, -6.0, -7.0, 13.0, 11.0);

    ASSERT_EQ(gis_read(data("polygons.shp").c_str(), gis.g, 1), 1);
    s = shapes(gis.g, 1);
    ASSERT_EQ(s.size(), 2u); // outer ring and hole
    for (gisshape_t *p : s) {
        EXPECT_EQ(p->type, GIS_POLYGON);
        EXPECT_EQ(((gispoly_t *)p->data)->n, 5);
    }
    expectExtent(gis.g, 0.0, 0.0, 10.0, 10.0); // each load starts a new box
}

TEST(GisRead, PointZLoadsEmptyAndRefusals)
{
    Gis gis;
    ASSERT_EQ(gis_read(data("pointz.shp").c_str(), gis.g, 2), 1);
    EXPECT_EQ(gis.g->flag[2], 1);
    EXPECT_EQ(gis.g->data[2], nullptr);

    EXPECT_EQ(gis_read(data("none.shp").c_str(), gis.g, 0), 0);
    EXPECT_EQ(gis_read(data("points.shp").c_str(), gis.g, 32), 0);
    EXPECT_EQ(gis_read(data("points.shp").c_str(), gis.g, -1), 0);
    EXPECT_EQ(gis.g->flag[0], 0);

    // A main file and an index of different shape types.
    Scratch tmp;
    spit(tmp.path("a.shp"), slurp(data("points.shp")));
    spit(tmp.path("a.shx"), slurp(data("lines.shx")));
    EXPECT_EQ(gis_read(tmp.path("a.shp").c_str(), gis.g, 0), 0);
    EXPECT_EQ(gis.g->data[0], nullptr);
    // A short header.
    std::vector<unsigned char> shx = slurp(data("points.shx"));
    shx.resize(60);
    spit(tmp.path("a.shx"), shx);
    EXPECT_EQ(gis_read(tmp.path("a.shp").c_str(), gis.g, 0), 0);
}

TEST(GisRead, NameWithoutExtensionTakesItsIndex)
{
    Scratch tmp;
    spit(tmp.path("b"), slurp(data("points.shp")));
    spit(tmp.path("b.shx"), slurp(data("points.shx")));
    Gis gis;
    ASSERT_EQ(gis_read(tmp.path("b").c_str(), gis.g, 0), 1);
    EXPECT_EQ(shapes(gis.g, 0).size(), 3u);

    // A '.' in a folder name is no extension: "v1.2/roads" takes
    // "v1.2/roads.shx", not "v1.shx" beside the folder.
    ASSERT_EQ(mkdir(tmp.path("v1.2").c_str(), 0700), 0);
    spit(tmp.path("v1.2/roads"), slurp(data("points.shp")));
    spit(tmp.path("v1.2/roads.shx"), slurp(data("points.shx")));
    ASSERT_EQ(gis_read(tmp.path("v1.2/roads").c_str(), gis.g, 1), 1);
    EXPECT_EQ(shapes(gis.g, 1).size(), 3u);
}

/* Damaged files: the record head at the index's offset must agree, and
 * counts and part starts must fit the record; the rest loads. */
TEST(GisRead, DamagedRecordsAreSkipped)
{
    Scratch tmp;
    struct Case {
        const char *name;
        const char *file;
        void (*damage)(std::vector<unsigned char> &shp, std::vector<unsigned char> &shx);
        size_t shapes;
    };
    const Case cases[] = {
        { "record number out of order", "points",
          [](std::vector<unsigned char> &shp, std::vector<unsigned char> &) {
              shp[100 + 28 + 3] = 9; // second record (points records are 28 bytes) says 9
          },
          2 },
        { "index length differs", "points",
          [](std::vector<unsigned char> &, std::vector<unsigned char> &shx) {
              shx[100 + 8 + 7] = 20; // second index entry
          },
          2 },
        { "index offset past the end", "points",
          [](std::vector<unsigned char> &, std::vector<unsigned char> &shx) {
              shx[100 + 16] = 0x7f;
          },
          2 },
        { "main file cut inside the last record", "points",
          [](std::vector<unsigned char> &shp, std::vector<unsigned char> &) {
              shp.resize(shp.size() - 10);
          },
          2 },
        { "point count beyond the record", "lines",
          [](std::vector<unsigned char> &shp, std::vector<unsigned char> &) {
              // Record 1: head 12, box 32, part count at 44, point count
              // at 48 (little-endian), part starts at 52.
              shp[100 + 48 + 3] = 0x10;
          },
          1 },
        { "part start beyond the points", "lines",
          [](std::vector<unsigned char> &shp, std::vector<unsigned char> &) {
              shp[100 + 56] = 0x40; // start of part 2 of record 1: 64 of 7 points
          },
          1 },
        { "negative part count", "lines",
          [](std::vector<unsigned char> &shp, std::vector<unsigned char> &) {
              shp[100 + 47] = 0x80;
          },
          1 },
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> shp = slurp(data(std::string(c.file) + ".shp"));
        std::vector<unsigned char> shx = slurp(data(std::string(c.file) + ".shx"));
        ASSERT_GT(shp.size(), 150u);
        c.damage(shp, shx);
        spit(tmp.path("a.shp"), shp);
        spit(tmp.path("a.shx"), shx);
        Gis gis;
        EXPECT_EQ(gis_read(tmp.path("a.shp").c_str(), gis.g, 0), 1) << c.name;
        EXPECT_EQ(shapes(gis.g, 0).size(), c.shapes) << c.name;
    }
}

TEST(GisRead, SecondLoadReversesTheHeldShapesAndAddsItsOwnInFileOrder)
{
    Gis gis;
    ASSERT_EQ(gis_read(data("points.shp").c_str(), gis.g, 0), 1);
    const std::vector<gisshape_t *> first = shapes(gis.g, 0);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(gis_read(data("lines.shp").c_str(), gis.g, 0), 1);
    const std::vector<gisshape_t *> s = shapes(gis.g, 0);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[0], first[2]);
    EXPECT_EQ(s[1], first[1]);
    EXPECT_EQ(s[2], first[0]);
    const int counts[3] = { 3, 4, 2 }; // the new parts in file order
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(s[3 + i]->type, GIS_POLYLINE);
        EXPECT_EQ(((const gispoly_t *)s[3 + i]->data)->n, counts[i]);
    }
}

TEST(GisRelease, EmptiesEveryLayerAndANewReadStartsANewBox)
{
    Gis gis;
    ASSERT_EQ(gis_read(data("lines.shp").c_str(), gis.g, 0), 1);
    ASSERT_EQ(gis_read(data("points.shp").c_str(), gis.g, 31), 1);
    snprintf(gis.g->name[0], sizeof(gis.g->name[0]), "%s", "lines");
    gis_release(gis.g);
    for (int i = 0; i < GIS_MAXLAYER; i++) {
        EXPECT_EQ(gis.g->data[i], nullptr);
        EXPECT_EQ(gis.g->flag[i], 0);
        EXPECT_STREQ(gis.g->name[i], "");
    }
    ASSERT_EQ(gis_read(data("points.shp").c_str(), gis.g, 0), 1);
    expectExtent(gis.g, 139.5, 35.6, 139.9, 35.8);
}
