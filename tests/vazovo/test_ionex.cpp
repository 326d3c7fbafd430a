// IONEX maps on a real global ionosphere file (IGS rapid, 2020-09-24), against
// node values read from the text by a reader written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pos_fixture.h"
#include "rnx_fixture.h"

namespace
{

const std::string kFile = posfix::data("pos/igrg2680.20i.slice");

/* TEC (TECU) by map number (1-based), latitude and longitude from the text. */
std::map<std::tuple<int, double, double>, double> ReadNodes(bool rms)
{
    std::map<std::tuple<int, double, double>, double> out;
    std::ifstream in(kFile);
    std::string line;
    int map = 0;
    bool on = false;
    while (std::getline(in, line)) {
        if (line.find(rms ? "START OF RMS MAP" : "START OF TEC MAP") != std::string::npos) {
            map = std::atoi(line.c_str());
            on = true;
        } else if (line.find("END OF") != std::string::npos &&
                   line.find("MAP") != std::string::npos) {
            on = false;
        } else if (on && line.find("LAT/LON1/LON2/DLON/H") != std::string::npos) {
            double lat = std::atof(line.substr(2, 6).c_str());
            std::vector<double> vals;
            while ((int)vals.size() < 73 && std::getline(in, line)) {
                for (size_t p = 0; p + 5 <= line.size() && (int)vals.size() < 73; p += 5)
                    vals.push_back(std::atof(line.substr(p, 5).c_str()));
            }
            for (int j = 0; j < 73; j++) out[{ map, lat, -180.0 + 5.0 * j }] = vals[j] * 0.1;
        }
    }
    return out;
}

struct Nav : posfix::Nav {
    Nav() { readtec(kFile.c_str(), nav, 0); }
};

TEST(Ionex, MapsNodesAndBiases)
{
    Nav n;
    ASSERT_EQ(n.nav->nt, 3);
    const tecmap_t &m = n.nav->tec[0];
    EXPECT_EQ(m.ndata[0], 71);
    EXPECT_EQ(m.ndata[1], 73);
    EXPECT_EQ(m.ndata[2], 1);
    EXPECT_DOUBLE_EQ(m.rb, 6371.0);
    EXPECT_EQ(etimediff(n.nav->tec[1].time, m.time), 7200.0);
    auto tec = ReadNodes(false), rms = ReadNodes(true);
    ASSERT_EQ(tec.size(), 3u * 71 * 73);
    int checked = 0;
    for (const auto &kv : tec) {
        int mp = std::get<0>(kv.first);
        double lat = std::get<1>(kv.first), lon = std::get<2>(kv.first);
        const tecmap_t &t = n.nav->tec[mp - 1];
        int i = tecgridindex(lat, t.lats), j = tecgridindex(lon, t.lons);
        int idx = tecdataindex(i, j, 0, t.ndata);
        ASSERT_GE(idx, 0);
        EXPECT_NEAR(t.data[idx], kv.second, 1e-9);
        EXPECT_NEAR(t.rms[idx], rms[kv.first], 1e-5);
        checked++;
    }
    EXPECT_EQ(checked, 3 * 71 * 73);
    /* P1-P2 biases in metres: G01 -7.009 ns */
    EXPECT_NEAR(n.nav->cbias[satindex(SYS_GPS, 1) - 1][0], -7.009e-9 * VZ_CLIGHT, 1e-9);
    EXPECT_NEAR(n.nav->cbias[satindex(SYS_GPS, 8) - 1][0], -6.699e-9 * VZ_CLIGHT, 1e-9);
}

TEST(Ionex, SlantDelayInterpolation)
{
    Nav n;
    auto tec = ReadNodes(false);
    const double kTec = 40.30e16 / (1.57542e9 * 1.57542e9);
    /* a zenith ray: the pierce point is the receiver's own latitude and
     * longitude; inside a cell, bilinear */
    double lat = 51.3, lon = 6.2;
    double pos[3] = { lat * VZ_D2R, lon * VZ_D2R, 50.0 }, azel[2] = { 0.0, VZ_PI / 2 };
    epochtime_t t0 = n.nav->tec[0].time;
    double d, v;
    ASSERT_EQ(iontec(t0, n.nav, pos, azel, 0, &d, &v), 1);
    double a = (lat - 52.5) / -2.5, b = (lon - 5.0) / 5.0;
    double bil = (1 - a) * (1 - b) * tec[{ 1, 52.5, 5.0 }] + a * (1 - b) * tec[{ 1, 50.0, 5.0 }] +
                 (1 - a) * b * tec[{ 1, 52.5, 10.0 }] + a * b * tec[{ 1, 50.0, 10.0 }];
    EXPECT_NEAR(d, kTec * bil, 1e-9);
    EXPECT_GT(v, 0.0);
    /* half way between the first two maps: the mean of both */
    double d1, d2;
    iontec(etimeadd(t0, 7200.0 - 1e-9), n.nav, pos, azel, 0, &d2, &v);
    ASSERT_EQ(iontec(etimeadd(t0, 3600.0), n.nav, pos, azel, 0, &d1, &v), 1);
    double bil2 = (1 - a) * (1 - b) * tec[{ 2, 52.5, 5.0 }] + a * (1 - b) * tec[{ 2, 50.0, 5.0 }] +
                  (1 - a) * b * tec[{ 2, 52.5, 10.0 }] + a * b * tec[{ 2, 50.0, 10.0 }];
    EXPECT_NEAR(d1, kTec * (bil + bil2) / 2.0, 1e-9);
    EXPECT_NEAR(d2, kTec * bil2, 1e-6);
    /* just before the last map's epoch: the last map with weight ~1; at
     * that epoch no map is later, so it is out of period */
    epochtime_t tl = n.nav->tec[2].time;
    ASSERT_EQ(iontec(etimeadd(tl, -1e-6), n.nav, pos, azel, 0, &d, &v), 1);
    double bil3 = (1 - a) * (1 - b) * tec[{ 3, 52.5, 5.0 }] + a * (1 - b) * tec[{ 3, 50.0, 5.0 }] +
                  (1 - a) * b * tec[{ 3, 52.5, 10.0 }] + a * b * tec[{ 3, 50.0, 10.0 }];
    EXPECT_NEAR(d, kTec * bil3, 1e-6);
    EXPECT_EQ(iontec(tl, n.nav, pos, azel, 0, &d, &v), 0);
    /* outside the period, below the horizon, too deep */
    EXPECT_EQ(iontec(etimeadd(tl, 1.0), n.nav, pos, azel, 0, &d, &v), 0);
    EXPECT_EQ(iontec(etimeadd(t0, -1.0), n.nav, pos, azel, 0, &d, &v), 0);
    double low[2] = { 0.0, -0.1 };
    ASSERT_EQ(iontec(t0, n.nav, pos, low, 0, &d, &v), 1);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(v, 900.0);
    /* a slant ray is longer than the zenith one */
    double slant[2] = { 1.0, 20.0 * VZ_D2R };
    ASSERT_EQ(iontec(t0, n.nav, pos, slant, 2, &d, &v), 1);
    EXPECT_GT(d, kTec * bil * 1.5);
}

TEST(Ionex, GridHelpersAndBadFiles)
{
    const double lat[3] = { 87.5, -87.5, -2.5 }, lon[3] = { -180, 180, 5 }, h[3] = { 450, 450, 0 };
    EXPECT_EQ(tecgridcount(lat), 71);
    EXPECT_EQ(tecgridcount(lon), 73);
    EXPECT_EQ(tecgridcount(h), 1);
    EXPECT_EQ(tecgridindex(-87.5, lat), 70);
    EXPECT_EQ(tecgridindex(-90.0, lat), -1);
    EXPECT_EQ(tecgridindex(181.0, lon), -1);
    const int nd[3] = { 71, 73, 1 };
    EXPECT_EQ(tecdataindex(70, 72, 0, nd), 70 + 71 * 72);
    EXPECT_EQ(tecdataindex(71, 0, 0, nd), -1);

    /* a header without END OF HEADER, and a type other than I, give no maps */
    std::string text = rnxfix::slurp(kFile);
    std::string noend = text.substr(0, text.find("END OF HEADER") - 60);
    std::string nottype = text;
    nottype[20] = 'X';
    for (const std::string &bad : { noend, nottype }) {
        char path[] = "/tmp/marlite_ionex_XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        FILE *fp = fdopen(fd, "w");
        fwrite(bad.data(), 1, bad.size(), fp);
        fclose(fp);
        posfix::Nav n;
        readtec(path, n.nav, 0);
        EXPECT_EQ(n.nav->nt, 0);
        remove(path);
    }
    /* the same file twice: one map per epoch */
    posfix::Nav n;
    readtec(kFile.c_str(), n.nav, 0);
    readtec(kFile.c_str(), n.nav, 1);
    EXPECT_EQ(n.nav->nt, 3);
}

} // namespace
