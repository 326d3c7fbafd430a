/*
 * Precise orbits and clocks (SP3-a..d, RINEX clock), satellite antenna
 * offsets (ANTEX) and the code-bias and fractional-cycle-bias files: real
 * product files read whole and checked value by value against a reader
 * written here from the SP3 documents, interpolation against left-out
 * epochs, and the edge cases of the interpolation window.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string data(const std::string &name)
{
    return std::string(MARLITE_TEST_DATA) + "/" + name;
}

/* A private folder that is removed with its files. */
struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/vzpephXXXXXX";
        const char *p = mkdtemp(tmpl);
        path = p ? p : "/tmp";
    }
    ~TempDir()
    {
        for (const auto &f : files) remove(f.c_str());
        rmdir(path.c_str());
    }
    std::string file(const std::string &name)
    {
        files.push_back(path + "/" + name);
        return files.back();
    }
    std::vector<std::string> files;
};

/* Unpacks a gzip fixture into dir under name; the unpacked path. */
std::string gunzip(TempDir &dir, const std::string &gz, const std::string &name)
{
    std::string out = dir.file(name);
    gzFile in = gzopen(gz.c_str(), "rb");
    EXPECT_TRUE(in != nullptr) << gz;
    FILE *fp = fopen(out.c_str(), "wb");
    char buf[65536];
    int n;
    while (in && fp && (n = gzread(in, buf, sizeof(buf))) > 0) fwrite(buf, 1, (size_t)n, fp);
    if (in) gzclose(in);
    if (fp) fclose(fp);
    return out;
}

void writetext(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

struct Nav {
    navdata_t *nav;
    Nav() : nav((navdata_t *)calloc(1, sizeof(navdata_t))) {}
    ~Nav()
    {
        free(nav->peph);
        free(nav->pclk);
        free(nav->fcb);
        free(nav);
    }
    Nav(const Nav &) = delete;
    Nav &operator=(const Nav &) = delete;
};

/* The SP3 records of a file as the SP3 documents describe them: the epoch
 * line, then for each P/V record the satellite id in columns 2-4 and the
 * four values that follow, split at blanks. */
struct Sp3Value {
    int epoch;
    int sat;
    char kind; /* 'P' or 'V' */
    double v[4];
};
std::vector<Sp3Value> referencesp3(const std::string &path, int *nepoch)
{
    std::vector<Sp3Value> out;
    std::ifstream in(path);
    std::string line;
    int epoch = -1;
    while (std::getline(in, line)) {
        if (line.rfind("EOF", 0) == 0) break;
        if (line[0] == '*') {
            epoch++;
            continue;
        }
        if (epoch < 0 || line.size() < 4 || (line[0] != 'P' && line[0] != 'V')) continue;
        char id[4] = { line[1] == ' ' ? 'G' : line[1], line[2] == ' ' ? '0' : line[2], line[3], 0 };
        Sp3Value r = { epoch, satidparse(id), line[0], { 0, 0, 0, 0 } };
        std::istringstream ss(line.substr(4, 56));
        for (double &x : r.v) ss >> x;
        if (r.sat) out.push_back(r);
    }
    *nepoch = epoch + 1;
    return out;
}

int nonzero(const double *p)
{
    return p[0] != 0.0 || p[1] != 0.0 || p[2] != 0.0;
}

} // namespace

/* Every position, clock, velocity and rate of five real SP3 files (SP3-a to
 * SP3-d, a 116-satellite multi-system SP3-d with 73 epochs) equals the
 * reference reading; missing values (0, 999999.999999) stay empty. */
TEST(PrecEph, RealFilesReadWhole)
{
    struct Case {
        const char *gz;
        const char *name;
        int nsat; /* satellites the header lists */
    } cases[] = {
        { "peph/COD0MGXFIN_20211180000_01D_05M_ORB.SP3.gz", "cod.SP3", 116 },
        { "peph/test_input_SP3a.sp3.gz", "a.sp3", 29 },
        { "peph/test_input_SP3b.sp3.gz", "b.sp3", 29 },
        { "peph/test_input_SP3c.sp3.gz", "c.sp3", 30 },
        { "peph/test_input_SP3d.sp3.gz", "d.sp3", 101 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = gunzip(dir, data(c.gz), c.name);

        FILE *fp = fopen(path.c_str(), "r");
        ASSERT_TRUE(fp);
        epochtime_t t0;
        char type, tsys[4];
        int sats[MAXSAT];
        double bfact[2];
        EXPECT_EQ(readsp3h(fp, &t0, &type, sats, bfact, tsys), std::min(c.nsat, MAXSAT));
        fclose(fp);

        Nav n;
        readpephs(path.c_str(), n.nav, 0);
        int nepoch = 0;
        std::vector<Sp3Value> ref = referencesp3(path, &nepoch);
        ASSERT_EQ(n.nav->ne, nepoch);
        /* the gnss_lib_py copy keeps the epochs from 18:00 of the day only */
        EXPECT_EQ(etimediff(n.nav->peph[0].time, t0), c.nsat == 116 ? 64800.0 : 0.0);
        size_t checked = 0, sats_seen[MAXSAT] = {};
        for (const Sp3Value &r : ref) {
            const precorbit_t *e = n.nav->peph + r.epoch;
            for (int j = 0; j < 4; j++) {
                double want = r.v[j];
                if (want == 0.0 || std::fabs(want - 999999.999999) < 1e-6) want = 0.0;
                double got;
                if (r.kind == 'P') {
                    got = e->pos[r.sat - 1][j] / (j < 3 ? 1e3 : 1e-6);
                } else {
                    if (!nonzero(e->pos[r.sat - 1])) want = 0.0; /* no position, no velocity */
                    got = e->vel[r.sat - 1][j] / (j < 3 ? 0.1 : 1e-10);
                }
                ASSERT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want)))
                    << "epoch " << r.epoch << " sat " << satidtext(r.sat) << " " << r.kind << j;
                checked++;
            }
            sats_seen[r.sat - 1] = 1;
        }
        size_t nseen = 0;
        for (size_t s : sats_seen) nseen += s;
        EXPECT_GT(checked, 100u);
        EXPECT_GE(nseen, (size_t)std::min(c.nsat, 29) - 4); /* LEO ids have no index */
    }
}

/* The 116-satellite file (73 epochs) with every other epoch left out: the 11-point
 * interpolation at the missing 5-minute epochs against the file's values. */
TEST(PrecEph, InterpolationAtLeftOutEpochs)
{
    TempDir dir;
    std::string path = gunzip(dir, data("peph/COD0MGXFIN_20211180000_01D_05M_ORB.SP3.gz"), "c.SP3");
    Nav full, half;
    readpephs(path.c_str(), full.nav, 0);
    ASSERT_EQ(full.nav->ne, 73);
    half.nav->peph = (precorbit_t *)calloc((size_t)full.nav->ne, sizeof(precorbit_t));
    for (int i = 0; i < full.nav->ne; i += 2) half.nav->peph[half.nav->ne++] = full.nav->peph[i];

    double sum = 0.0, worst = 0.0;
    int n = 0, nsat = 0;
    for (int sat = 1; sat <= MAXSAT; sat++) {
        int used = 0;
        for (int i = 1; i < full.nav->ne; i += 2) {
            const precorbit_t *e = full.nav->peph + i;
            if (!nonzero(e->pos[sat - 1])) continue;
            double rs[3], dts[1], vare, varc;
            if (!pephpos(e->time, sat, half.nav, rs, dts, &vare, &varc)) continue;
            double d2 = 0.0;
            for (int k = 0; k < 3; k++) d2 += std::pow(rs[k] - e->pos[sat - 1][k], 2);
            sum += d2;
            worst = std::max(worst, std::sqrt(d2));
            n++;
            used = 1;
        }
        nsat += used;
    }
    double rms = std::sqrt(sum / n);
    printf("interpolation at %d left-out positions of %d satellites: rms %.4f m, worst %.4f m\n", n,
           nsat, rms, worst);
    EXPECT_GT(nsat, 100);
    EXPECT_LT(rms, 0.01);
    EXPECT_LT(worst, 0.10);
}

/* The interpolation window: ten epochs give nothing, eleven do; 900 s past
 * either end interpolates with a growing variance, 900.5 s does not; a
 * missing position in the window is an outage; the SP3 clock is used
 * without precise clocks, interpolated linearly. */
TEST(PrecEph, WindowEdges)
{
    TempDir dir;
    std::string path = gunzip(dir, data("peph/COD0MGXFIN_20211180000_01D_05M_ORB.SP3.gz"), "c.SP3");
    Nav full;
    readpephs(path.c_str(), full.nav, 0);
    ASSERT_GE(full.nav->ne, 20);
    const int g01 = satidparse("G01");
    double rs[6], dts[2], var;

    Nav part;
    part.nav->peph = (precorbit_t *)calloc(11, sizeof(precorbit_t));
    for (int i = 0; i < 10; i++) part.nav->peph[part.nav->ne++] = full.nav->peph[i];
    epochtime_t mid = etimeadd(full.nav->peph[4].time, 150.0);
    EXPECT_EQ(peph2pos(mid, g01, part.nav, 0, rs, dts, &var), 0);
    part.nav->peph[part.nav->ne++] = full.nav->peph[10];
    EXPECT_EQ(peph2pos(mid, g01, part.nav, 0, rs, dts, &var), 1);
    /* SP3 clock halfway between two epochs, less the relativity term */
    double c0 = full.nav->peph[4].pos[g01 - 1][3], c1 = full.nav->peph[5].pos[g01 - 1][3];
    double rel = -2.0 * (rs[0] * rs[3] + rs[1] * rs[4] + rs[2] * rs[5]) / VZ_CLIGHT / VZ_CLIGHT;
    EXPECT_NEAR(dts[0], (c0 + c1) / 2.0 + rel, 1e-15);
    EXPECT_NEAR(dts[1], (c1 - c0) / 300.0, 1e-15);
    /* earth-fixed velocity by difference: 2.5 to 3.9 km/s for a GPS satellite */
    double v = std::sqrt(rs[3] * rs[3] + rs[4] * rs[4] + rs[5] * rs[5]);
    EXPECT_NEAR(v, 3200.0, 700.0);

    struct Edge {
        double offset; /* s from the first (<0) or last (>0) epoch */
        int ok;
    } edges[] = { { -900.0, 1 }, { -900.5, 0 }, { 899.0, 1 }, { 900.5, 0 } };
    double vin = 0.0;
    {
        double r3[3], d1[1], vare, varc;
        ASSERT_EQ(pephpos(mid, g01, part.nav, r3, d1, &vare, &varc), 1);
        vin = vare;
    }
    for (const Edge &e : edges) {
        epochtime_t t = e.offset < 0 ? etimeadd(part.nav->peph[0].time, e.offset)
                                     : etimeadd(part.nav->peph[10].time, e.offset);
        double r3[3], d1[1], vare = 0.0, varc;
        EXPECT_EQ(pephpos(t, g01, part.nav, r3, d1, &vare, &varc), e.ok) << e.offset;
        if (e.ok) {
            EXPECT_GT(vare, vin + 0.03) << "extrapolation term " << e.offset;
        }
    }

    /* a satellite missing from one epoch of the window */
    part.nav->peph[7].pos[g01 - 1][0] = part.nav->peph[7].pos[g01 - 1][1] =
        part.nav->peph[7].pos[g01 - 1][2] = 0.0;
    EXPECT_EQ(peph2pos(mid, g01, part.nav, 0, rs, dts, &var), 0);
    EXPECT_EQ(peph2pos(mid, 0, full.nav, 0, rs, dts, &var), 0);
    EXPECT_EQ(peph2pos(mid, MAXSAT + 1, full.nav, 0, rs, dts, &var), 0);
}

/* Two files with the same epochs merge into one set of epochs, a satellite
 * of the second file only keeping its values; option 4 keeps both. Option 1
 * skips predicted values, option 2 keeps only them. */
TEST(PrecEph, MergeAndPredictedOptions)
{
    TempDir dir;
    const char *head = "#cP2011 10  9  0  0  0.00000000       2 DD+AD WGS84 FIT  NGA\n"
                       "## 1657      0.00000000   900.00000000 55843 0.0000000000000\n"
                       "+    2   G01G02\n"
                       "%c G  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc\n"
                       "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000\n";
    std::string a = dir.file("a.sp3"), b = dir.file("b.sp3");
    writetext(
        a, std::string(head) +
               "*  2011 10  9  0  0  0.00000000\n"
               "PG01   4248.687713  14626.937122 -21770.627524      9.918888 25 22 21 260\n"
               "PG02 999999.999999 999999.999999 999999.999999 999999.999999\n"
               "*  2011 10  9  0 15  0.00000000\n"
               "PG01   4000.000000  14000.000000 -21000.000000      9.900000 25 22 21 260  P   P\n"
               "PG02   1000.000000   2000.000000   3000.000000      1.000000\n"
               "EOF\n");
    writetext(b, std::string(head) +
                     "*  2011 10  9  0  0  0.00000000\n"
                     "PG02  18217.581007 -14220.522580  12707.796859    359.907134\n"
                     "EOF\n");
    const int g01 = satidparse("G01"), g02 = satidparse("G02");
    {
        Nav n;
        readpephs((dir.path + "/*.sp3").c_str(), n.nav, 0);
        ASSERT_EQ(n.nav->ne, 2);
        EXPECT_DOUBLE_EQ(n.nav->peph[0].pos[g01 - 1][0], 4248687.713);
        EXPECT_DOUBLE_EQ(n.nav->peph[0].pos[g02 - 1][0], 18217581.007);
        EXPECT_FLOAT_EQ(n.nav->peph[0].std[g01 - 1][0], (float)(std::pow(1.25, 25) * 1e-3));
        EXPECT_FLOAT_EQ(n.nav->peph[0].std[g01 - 1][3], (float)(std::pow(1.025, 260) * 1e-12));
    }
    {
        Nav n;
        readpephs((dir.path + "/*.sp3").c_str(), n.nav, 4);
        EXPECT_EQ(n.nav->ne, 3);
    }
    {
        Nav n;
        readpephs(a.c_str(), n.nav, 1); /* G01 at 00:15 is predicted */
        ASSERT_EQ(n.nav->ne, 2);
        EXPECT_EQ(n.nav->peph[1].pos[g01 - 1][0], 0.0);
        EXPECT_DOUBLE_EQ(n.nav->peph[1].pos[g02 - 1][0], 1e6);
    }
    {
        Nav n;
        readpephs(a.c_str(), n.nav, 2);
        ASSERT_EQ(n.nav->ne, 1);
        EXPECT_DOUBLE_EQ(n.nav->peph[0].pos[g01 - 1][0], 4e6);
        EXPECT_EQ(n.nav->peph[0].pos[g02 - 1][0], 0.0);
    }
    {
        Nav n; /* only names with an SP3 extension are read */
        std::string c = dir.file("c.txt");
        writetext(c, "#cP2011\n");
        readpephs(c.c_str(), n.nav, 0);
        EXPECT_EQ(n.nav->ne, 0);
        readpephs((dir.path + "/missing.sp3").c_str(), n.nav, 0);
        EXPECT_EQ(n.nav->ne, 0);
    }
}

/* Precise clocks of the RINEX clock file of the same day replace the SP3
 * clock: at a clock epoch its value, between two epochs the straight line. */
TEST(PrecEph, PreciseClocksFromRinexClock)
{
    TempDir dir;
    std::string path = gunzip(dir, data("peph/COD0MGXFIN_20211180000_01D_05M_ORB.SP3.gz"), "c.SP3");
    Nav n;
    readpephs(path.c_str(), n.nav, 0);
    ASSERT_GT(readrnxc(data("rinex/COD0MGXFIN_20211180000_01D_30S_CLK.CLK.slice").c_str(), n.nav),
              0);
    ASSERT_GE(n.nav->nc, 3);
    const int g01 = satidparse("G01");
    /* AS G01 2021 04 28 19 30 30 and 19 31 00 of the clock file */
    const double ep[6] = { 2021, 4, 28, 19, 30, 30 };
    epochtime_t t = caltoetime(ep);
    double clk = -1.0, varc = 0.0;
    ASSERT_EQ(pephclk(t, g01, n.nav, &clk, &varc), 1);
    EXPECT_NEAR(clk, 0.703906610330e-3, 1e-15);
    ASSERT_EQ(pephclk(etimeadd(t, 15.0), g01, n.nav, &clk, &varc), 1);
    EXPECT_NEAR(clk, (0.703906610330e-3 + 0.703906303563e-3) / 2.0, 1e-15);

    double rs[6], dts[2], var;
    ASSERT_EQ(peph2pos(etimeadd(t, 15.0), g01, n.nav, 0, rs, dts, &var), 1);
    double rel = -2.0 * (rs[0] * rs[3] + rs[1] * rs[4] + rs[2] * rs[5]) / VZ_CLIGHT / VZ_CLIGHT;
    EXPECT_NEAR(dts[0], clk + rel, 1e-15);
    EXPECT_NEAR(dts[1], (0.703906303563e-3 - 0.703906610330e-3) / 30.0, 1e-14);

    /* a satellite with no clock at the chosen epochs is an outage */
    const int g31 = satidparse("G31");
    double keep = 7.0;
    for (int i = 0; i < n.nav->nc; i++) n.nav->pclk[i].clk[g31 - 1] = 0.0;
    EXPECT_EQ(pephclk(etimeadd(t, 15.0), g31, n.nav, &keep, NULL), 0);
    /* far outside the clock epochs: no precise clock, the value is left */
    EXPECT_EQ(pephclk(etimeadd(t, 7200.0), g01, n.nav, &keep, NULL), 1);
    EXPECT_EQ(keep, 7.0);
}

/* readsap takes from a real ANTEX file the record valid at the time;
 * satantoff projects the ionosphere-free offset on the satellite's body axes
 * (z to the earth, y across the sun). */
TEST(PrecEph, SatelliteAntennaOffsets)
{
    TempDir dir;
    std::string atx = gunzip(dir, data("peph/igs14_small.atx.gz"), "igs14_small.atx");
    Nav n;
    const int g01 = satidparse("G01");
    const double ep[6] = { 2008, 12, 1, 0, 0, 0 }; /* G037's time as G01 */
    ASSERT_EQ(readsap(atx.c_str(), caltoetime(ep), n.nav), 1);
    EXPECT_STREQ(n.nav->pcvs[g01 - 1].type, "BLOCK IIA           ");
    EXPECT_STREQ(n.nav->pcvs[g01 - 1].code, "G01                 ");
    EXPECT_NEAR(n.nav->pcvs[g01 - 1].offset[0][2], 2.2893, 1e-9);
    EXPECT_NEAR(n.nav->pcvs[g01 - 1].offset[0][0], 0.279, 1e-9);
    EXPECT_NEAR(n.nav->pcvs[g01 - 1].variation[0][0], -0.0008, 1e-12);
    const double ep2[6] = { 2000, 1, 1, 0, 0, 0 };
    ASSERT_EQ(readsap(atx.c_str(), caltoetime(ep2), n.nav), 1);
    EXPECT_NEAR(n.nav->pcvs[g01 - 1].offset[0][2], 2.3195, 1e-9);
    EXPECT_EQ(readsap((dir.path + "/none.atx").c_str(), caltoetime(ep2), n.nav), 0);

    /* hand computation: offsets (x, y, z) of 1 m, 0.5 m and 2 m on L1 and
     * (0.8, 0.5, 2.2) on L2; satellite on the x axis */
    memset(n.nav->pcvs, 0, sizeof(n.nav->pcvs));
    const double lam1 = VZ_CLIGHT / 1575.42e6, lam2 = VZ_CLIGHT / 1227.60e6;
    n.nav->wavelen[g01 - 1][0] = lam1;
    n.nav->wavelen[g01 - 1][1] = lam2;
    const double o1[3] = { 1.0, 0.5, 2.0 }, o2[3] = { 0.8, 0.5, 2.2 };
    memcpy(n.nav->pcvs[g01 - 1].offset[0], o1, sizeof(o1));
    memcpy(n.nav->pcvs[g01 - 1].offset[1], o2, sizeof(o2));
    const double t6[6] = { 2021, 3, 20, 12, 0, 0 };
    epochtime_t t = caltoetime(t6);
    const double rs[3] = { 26560e3, 0.0, 0.0 };
    double rsun[3];
    sunmoonpos(etimegps2utc(t), NULL, rsun, NULL, NULL);
    double ez[3] = { -1, 0, 0 }, es[3], ey[3], ex[3];
    double d[3] = { rsun[0] - rs[0], rsun[1] - rs[1], rsun[2] - rs[2] };
    double ds = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; i++) es[i] = d[i] / ds;
    double c[3] = { ez[1] * es[2] - ez[2] * es[1], ez[2] * es[0] - ez[0] * es[2],
                    ez[0] * es[1] - ez[1] * es[0] };
    double cn = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    for (int i = 0; i < 3; i++) ey[i] = c[i] / cn;
    ex[0] = ey[1] * ez[2] - ey[2] * ez[1];
    ex[1] = ey[2] * ez[0] - ey[0] * ez[2];
    ex[2] = ey[0] * ez[1] - ey[1] * ez[0];
    double g = lam2 * lam2 / (lam1 * lam1);
    double oif[3];
    for (int k = 0; k < 3; k++) oif[k] = (g * o1[k] - o2[k]) / (g - 1.0);
    double dant[3];
    satantoff(t, rs, g01, n.nav, dant);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(dant[i], oif[0] * ex[i] + oif[1] * ey[i] + oif[2] * ez[i], 1e-9) << i;
    }
    /* the z offset points to the earth's centre: -x here */
    EXPECT_LT(dant[0], -1.0);

    /* no wavelength: no offset */
    n.nav->wavelen[g01 - 1][1] = 0.0;
    satantoff(t, rs, g01, n.nav, dant);
    EXPECT_EQ(dant[0] * dant[0] + dant[1] * dant[1] + dant[2] * dant[2], 0.0);
}

/* DCB files: a heading selects the kind, lines before any heading are
 * ignored, station rows go to the named station; FCB epochs are sorted. */
TEST(PrecEph, CodeAndFractionalCycleBiases)
{
    TempDir dir;
    std::string dcb = dir.file("P1C1.DCB");
    writetext(dcb, "G01                       1.000\n"
                   "CODE'S MONTHLY GPS P1-C1 DCB SOLUTION\n"
                   "DIFFERENTIAL (P1-C1) CODE BIASES FOR SATELLITES AND RECEIVERS:\n"
                   "PRN / STATION NAME        VALUE (NS)  RMS (NS)\n"
                   "***   ****************    *****.***   *****.***\n"
                   "G01                          -0.868      0.011\n"
                   "R05                           2.500      0.011\n"
                   "G   ALGO                      3.000      0.100\n"
                   "DIFFERENTIAL (P1-P2) CODE BIASES FOR SATELLITES AND RECEIVERS:\n"
                   "G01                          10.000      0.011\n"
                   "R   ALGO                     -4.000      0.100\n");
    Nav n;
    station_t sta[3] = {};
    snprintf(sta[1].name, sizeof(sta[1].name), "ALGO");
    ASSERT_EQ(readdcb(dcb.c_str(), n.nav, sta), 1);
    const double ns = 1e-9 * VZ_CLIGHT;
    const int g01 = satidparse("G01"), r05 = satidparse("R05");
    EXPECT_NEAR(n.nav->cbias[g01 - 1][1], -0.868 * ns, 1e-12);
    EXPECT_NEAR(n.nav->cbias[g01 - 1][0], 10.0 * ns, 1e-12);
    EXPECT_NEAR(n.nav->cbias[r05 - 1][1], 2.5 * ns, 1e-12);
    EXPECT_NEAR(n.nav->rbias[1][0][1], 3.0 * ns, 1e-12);
    EXPECT_NEAR(n.nav->rbias[1][1][0], -4.0 * ns, 1e-12);
    EXPECT_EQ(n.nav->rbias[0][0][1], 0.0);

    std::string fcb = dir.file("a.fcb");
    writetext(fcb, "# fractional-cycle biases\n"
                   "2021/04/28 01:00:00 2021/04/28 02:00:00 G01 0.1 0.01 0.2 0.02 0.3 0.03\n"
                   "2021/04/28 01:00:00 2021/04/28 02:00:00 G02 0.4 0.04 0.5 0.05 0.6 0.06\n"
                   "2021/04/28 00:00:00 2021/04/28 01:00:00 G01 0.7 0.07 0.8 0.08 0.9 0.09\n"
                   "2021/04/28 00:00:00 2021/04/28 01:00:00 X99 1 1 1 1 1 1\n"
                   "2021/04/28 00:00:00 2021/04/28 01:00:00 G03 0.1 0.1\n");
    ASSERT_EQ(readfcb(fcb.c_str(), n.nav), 1);
    ASSERT_EQ(n.nav->nf, 2);
    const double e0[6] = { 2021, 4, 28, 0, 0, 0 };
    EXPECT_EQ(etimediff(n.nav->fcb[0].ts, caltoetime(e0)), 0.0);
    EXPECT_DOUBLE_EQ(n.nav->fcb[0].bias[g01 - 1][2], 0.9);
    EXPECT_DOUBLE_EQ(n.nav->fcb[1].bias[satidparse("G02") - 1][1], 0.5);
    EXPECT_DOUBLE_EQ(n.nav->fcb[1].std[g01 - 1][0], 0.01);
    EXPECT_EQ(n.nav->fcb[0].bias[satidparse("G03") - 1][0], 0.0);
}
