/* Geoid model: embedded grid and small synthetic files in the published
 * layouts of EGM96 15', EGM2008 2.5' and the GSI text model. */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

std::string temp_path()
{
    char tmpl[] = "/tmp/marlite_geoidXXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    return tmpl;
}

double at(double lat, double lon)
{
    double pos[3] = { lat * VZ_D2R, lon * VZ_D2R, 0.0 };
    return geoidsep(pos);
}

/* EGM96 15': 721 rows from 90 N, 1440 columns from 0 E, big-endian int16 cm.
 * Value = column + 2 x row (cm), so that each position tells its cell. */
std::string egm96_file()
{
    std::string path = temp_path();
    std::vector<uint8> b(2 * 1440 * 721);
    for (int r = 0; r < 721; r++) {
        for (int c = 0; c < 1440; c++) {
            int16 v = (int16)(c + 2 * r);
            b[2 * (c + 1440 * r)] = (uint8)((uint16)v >> 8);
            b[2 * (c + 1440 * r) + 1] = (uint8)v;
        }
    }
    FILE *fp = fopen(path.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), fp);
    fclose(fp);
    return path;
}

} /* namespace */

TEST(Geoid, EmbeddedModelAndRanges)
{
    closegoid();
    EXPECT_EQ(at(35, 139), 0.0);
    EXPECT_EQ(at(-90, -0.5), 0.0);
    EXPECT_EQ(opengeoid(0, "whatever"), 1);
    EXPECT_EQ(opengeoid(5, "whatever"), 0);
    EXPECT_EQ(opengeoid(1, "/nonexistent/egm96"), 0);

    /* Values placed in the embedded grid are interpolated. */
    float(*g)[181] = geoidgrid();
    g[359][90] = 10.0f; /* lon 359, lat 0 */
    g[360][90] = 20.0f;
    EXPECT_NEAR(at(0, -0.5), 15.0, 1e-9);     /* longitude -0.5 is 359.5 */
    EXPECT_EQ(at(0, 359.9999999999995), 0.0); /* beyond the grid's edge */
    g[250][0] = 300.0f;
    EXPECT_EQ(at(-90, 250), 0.0); /* above 200 m: refused */
    g[359][90] = g[360][90] = g[250][0] = 0.0f;
}

TEST(Geoid, Egm96File)
{
    std::string path = egm96_file();
    ASSERT_EQ(opengeoid(1, path.c_str()), 1);
    EXPECT_NEAR(at(90, 0), 0.0, 1e-9);                     /* row 0 */
    EXPECT_NEAR(at(89.875, 0), 0.01, 1e-9);                /* halfway to row 1 */
    EXPECT_NEAR(at(-90, 10), 0.01 * (40 + 2 * 720), 1e-9); /* row 720 twice */
    /* Longitude 359.9: between column 1439 and column 0. */
    double a = (359.9 - 359.75) / 0.25, v1439 = 14.39 + 0.02 * 180, v0 = 0.02 * 180;
    EXPECT_NEAR(at(45, 359.9), v1439 * (1 - a) + v0 * a, 1e-9);
    closegoid();
    EXPECT_EQ(at(45, 10), 0.0);
    unlink(path.c_str());
}

TEST(Geoid, Egm2008FileLayout)
{
    /* 2.5': 4321 rows of 8640 floats, each row framed by 4-byte markers.
     * Only the rows the test reads are written; the rest stay zero. */
    std::string path = temp_path();
    FILE *fp = fopen(path.c_str(), "wb");
    const long pitch = 8642;
    auto put = [&](int r, int c, float v) {
        fseek(fp, 4 + 4 * (c + r * pitch), SEEK_SET);
        uint32 u;
        memcpy(&u, &v, 4);
        uint8 b[4] = { (uint8)u, (uint8)(u >> 8), (uint8)(u >> 16), (uint8)(u >> 24) };
        fwrite(b, 1, 4, fp);
    };
    /* lat 45 N is row 1080, lon 10 E column 240. */
    put(1080, 240, 40.0f);
    put(1080, 241, 42.0f);
    put(1081, 240, 44.0f);
    put(1081, 241, 46.0f);
    put(4320, 8639, 0.0f); /* full size */
    fclose(fp);
    ASSERT_EQ(opengeoid(2, path.c_str()), 1);
    EXPECT_NEAR(at(45, 10), 40.0, 1e-5);
    EXPECT_NEAR(at(45 - 1.0 / 48, 10 + 1.0 / 48), 43.0, 1e-4);
    closegoid();
    unlink(path.c_str());
}

TEST(Geoid, GsiTextModel)
{
    /* Header line, then per latitude row 43 lines of 28 values of 9
     * characters and CR LF. Values: 30 + row/100 except one outage. */
    std::string path = temp_path();
    FILE *fp = fopen(path.c_str(), "wb");
    std::string header(252, ' ');
    fputs((header + "\r\n").c_str(), fp);
    int row35 = 15 * 60; /* 35 N */
    for (int j = 0; j <= row35 + 1; j++) {
        for (int line = 0; line < 43; line++) {
            std::string text;
            for (int k = 0; k < 28; k++) {
                int i = line * 28 + k;
                double v = (j == row35 + 1 && i == 1000) ? 999.0 : 30.0 + j / 100.0;
                char cell[16];
                snprintf(cell, sizeof(cell), "%9.4f", v);
                text += cell;
            }
            fputs((text + "\r\n").c_str(), fp);
        }
    }
    fclose(fp);
    ASSERT_EQ(opengeoid(4, path.c_str()), 1);
    EXPECT_NEAR(at(35, 140), 30.0 + row35 / 100.0, 1e-9);
    double ll[2] = { 35 + 0.5 / 60, 140 };
    EXPECT_NEAR(geoidh_gsi(ll), 30.0 + (row35 + 0.5) / 100.0, 1e-9);
    EXPECT_EQ(at(35 + 0.5 / 60, 145.0), 0.0); /* column 1000 of the next row is an outage */
    EXPECT_EQ(at(10, 140), 0.0);
    closegoid();
    unlink(path.c_str());
}
