/* Coordinates and transforms. Reference positions were computed with
 * GeographicLib 2.1.2 (CartConvert, Debian package geographiclib-tools) and
 * the ECI to ECEF matrices with ERFA 2.0 (pnm80, gst94, pom00); the values
 * are recorded here, the tools are not run by the tests. */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace
{

const double D2R = VZ_PI / 180.0;

struct GeoCase {
    const char *name;
    double lat, lon, h; /* degrees, metres */
    double x, y, z;     /* ECEF metres */
};

/* geodetic -> ECEF by CartConvert -p 6 */
const GeoCase kGeo[] = {
    { "north pole", 90, 0, 0, 0.0, 0.0, 6356752.314245 },
    { "south pole 100 m up", -90, 0, 100, 0.0, 0.0, -6356852.314245 },
    { "Tokyo", 35.6812, 139.7671, 40, -3959690.802569, 3350097.500459, 3699540.124670 },
    { "Sydney", -33.8568, 151.2153, 20, -4646983.193771, 2553084.917571, -3533278.269873 },
    { "Quito", -0.1807, -78.4678, 2850, 1275671.792318, -6252139.976954, -19989.727526 },
    { "Reykjavik", 64.1466, -21.9426, 50, 2586874.130118, -1042151.588393, 5716905.319256 },
    { "equator at 180", 0, 180, 0, -6378137.0, 0.0, 0.0 },
    { "below the ellipsoid", 45, -45, -1000, 3193919.145061, -3193919.145061, 4486641.302085 },
    { "near the pole", 89.9999, 30, 8848, 9.686356, 5.592420, 6365600.314235 },
};

} /* namespace */

TEST(Coord, GeodeticToEcef)
{
    for (const auto &c : kGeo) {
        SCOPED_TRACE(c.name);
        const double pos[3] = { c.lat * D2R, c.lon * D2R, c.h };
        double r[3];
        geotoxyz(pos, r);
        EXPECT_NEAR(r[0], c.x, 1e-5);
        EXPECT_NEAR(r[1], c.y, 1e-5);
        EXPECT_NEAR(r[2], c.z, 1e-5);
    }
}

TEST(Coord, EcefToGeodetic)
{
    for (const auto &c : kGeo) {
        SCOPED_TRACE(c.name);
        const double r[3] = { c.x, c.y, c.z };
        double pos[3];
        xyztogeo(r, pos);
        EXPECT_NEAR(pos[0], c.lat * D2R, 1e-10);
        /* longitude is undefined on the axis: 0 there */
        double lon = fabs(c.lat) == 90 ? 0.0 : c.lon * D2R;
        /* the reference ECEF is given to 1e-6 m: near the axis that is
         * a visible angle */
        double rh = hypot(c.x, c.y);
        EXPECT_NEAR(pos[1], lon, rh > 0 ? 1e-10 + 2e-6 / rh : 0.0);
        EXPECT_NEAR(pos[2], c.h, 1e-4);
    }
}

TEST(Coord, EcefToGeodeticOddPoints)
{
    struct {
        const char *name;
        double r[3];
        double lat, lon, h; /* degrees, metres */
    } cases[] = {
        /* CartConvert -r -p 12 */
        { "near the south pole",
          { 1000, 2000, -6357000 },
          -89.979981182904652,
          63.434948822922010,
          248.0763894942 },
        { "ordinary",
          { -3955000.123, 3350000.456, 3700000.789 },
          35.703731943892585,
          139.734427712483694,
          -2649.7872645279 },
        { "on the equator", { 6378137, 0, 0 }, 0, 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        double pos[3];
        xyztogeo(c.r, pos);
        EXPECT_NEAR(pos[0], c.lat * D2R, 1e-10);
        EXPECT_NEAR(pos[1], c.lon * D2R, 1e-10);
        EXPECT_NEAR(pos[2], c.h, 1e-4);
    }
}

TEST(Coord, EcefToGeodeticOnTheAxis)
{
    /* the origin: the loop ends at once and z = 0 counts as not positive
     * (GeographicLib answers +90 degrees and the polar radius here) */
    const double o[3] = { 0, 0, 0 };
    double pos[3];
    xyztogeo(o, pos);
    EXPECT_EQ(pos[0], -VZ_PI / 2);
    EXPECT_EQ(pos[1], 0.0);
    EXPECT_EQ(pos[2], -6378137.0);

    const double north[3] = { 0, 0, 6356752.314245 + 10 };
    xyztogeo(north, pos);
    EXPECT_EQ(pos[0], VZ_PI / 2);
    EXPECT_EQ(pos[1], 0.0);
    EXPECT_NEAR(pos[2], 10.0, 1e-4);

    const double south[3] = { 0, 0, -6356752.314245 };
    xyztogeo(south, pos);
    EXPECT_EQ(pos[0], -VZ_PI / 2);
    EXPECT_NEAR(pos[2], 0.0, 1e-4);
}

TEST(Coord, RoundTripWithinIterationTolerance)
{
    for (double lat = -90; lat <= 90; lat += 7.5) {
        for (double lon = -180; lon < 180; lon += 33) {
            for (double h : { -5000.0, 0.0, 123.456, 20200e3 }) {
                const double pos[3] = { lat * D2R, lon * D2R, h };
                double r[3], back[3], pos2[3];
                geotoxyz(pos, r);
                xyztogeo(r, pos2);
                geotoxyz(pos2, back);
                for (int i = 0; i < 3; i++) EXPECT_NEAR(back[i], r[i], 1e-4);
            }
        }
    }
}

TEST(Coord, OtherEllipsoids)
{
    const double r[3] = { 2850000.5, 2200000.25, 5250000.75 };
    double pos[3];
    /* CartConvert -r -e 6378245 1/298.3 (Krassovsky 1940) */
    xyztogeo_krass(r, pos);
    EXPECT_NEAR(pos[0], 55.737629019937557 * D2R, 1e-10);
    EXPECT_NEAR(pos[1], 37.665619485787836 * D2R, 1e-10);
    EXPECT_NEAR(pos[2], 2246.8865783901, 1e-4);
    /* CartConvert -r -e 6378388 1/297 (International 1924) */
    xyztogeo_ellip(6378388.0, 1.0 / 297.0, r, pos);
    EXPECT_NEAR(pos[0], 55.738415962659801 * D2R, 1e-10);
    EXPECT_NEAR(pos[1], 37.665619485787836 * D2R, 1e-10);
    EXPECT_NEAR(pos[2], 2168.0749890837, 1e-4);

    /* WGS 84 given by its parameters matches xyztogeo */
    double w[3];
    xyztogeo(r, w);
    xyztogeo_ellip(6378137.0, 1.0 / 298.257223563, r, pos);
    for (int i = 0; i < 2; i++) EXPECT_NEAR(pos[i], w[i], 1e-14);
    EXPECT_NEAR(pos[2], w[2], 1e-6);
}

TEST(Coord, EnuAxes)
{
    struct {
        const char *name;
        double lat, lon; /* degrees */
        double enu[3];   /* of the ECEF vector {1, 2, 3} */
    } cases[] = {
        { "origin of both angles", 0, 0, { 2, 3, 1 } },
        { "lon 90", 0, 90, { -1, 3, 2 } },
        { "north pole", 90, 0, { 2, -1, 3 } },
        { "south pole", -90, 0, { 2, 1, -3 } },
    };
    const double v[3] = { 1, 2, 3 };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const double pos[3] = { c.lat * D2R, c.lon * D2R, 0 };
        double e[3], back[3];
        enufromxyz(pos, v, e);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(e[i], c.enu[i], 1e-15);
        enutoxyz(pos, e, back);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(back[i], v[i], 1e-15);
    }
}

TEST(Coord, EnuOfBaselines)
{
    /* local ENU of a point seen from an origin: CartConvert -l lat0 lon0 h0 */
    struct {
        const char *name;
        double o[3], p[3]; /* geodetic, degrees and metres */
        double enu[3];
    } cases[] = {
        { "Tokyo",
          { 35.6812, 139.7671, 40 },
          { 35.6895, 139.6917, 250 },
          { -6825.156743, 923.567011, 206.285466 } },
        { "Sydney",
          { -33.8568, 151.2153, 20 },
          { -33.9, 151.3, -10 },
          { 7834.133732, -4794.970323, -36.615131 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const double po[3] = { c.o[0] * D2R, c.o[1] * D2R, c.o[2] };
        const double pp[3] = { c.p[0] * D2R, c.p[1] * D2R, c.p[2] };
        double ro[3], rp[3], d[3], e[3];
        geotoxyz(po, ro);
        geotoxyz(pp, rp);
        for (int i = 0; i < 3; i++) d[i] = rp[i] - ro[i];
        enufromxyz(po, d, e);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(e[i], c.enu[i], 1e-5);
    }
}

TEST(Coord, EnuCovariance)
{
    /* at latitude 0, longitude 0: east = y, north = z, up = x */
    const double pos0[3] = { 0, 0, 0 };
    const double P[9] = { 1, 0, 0, 0, 2, 0, 0, 0, 3 };
    double Q[9];
    enucov(pos0, P, Q);
    const double want[9] = { 2, 0, 0, 0, 3, 0, 0, 0, 1 };
    for (int i = 0; i < 9; i++) EXPECT_NEAR(Q[i], want[i], 1e-15);

    /* a full covariance at Tokyo goes there and back; the trace is kept */
    const double pos[3] = { 35.6812 * D2R, 139.7671 * D2R, 40 };
    const double Pf[9] = { 4, 0.5, -0.3, 0.5, 2, 0.1, -0.3, 0.1, 9 };
    double Qf[9], Pb[9];
    enucov(pos, Pf, Qf);
    EXPECT_NEAR(Qf[0] + Qf[4] + Qf[8], 15.0, 1e-12);
    EXPECT_NEAR(Qf[1], Qf[3], 1e-12);
    enucovtoxyz(pos, Qf, Pb);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(Pb[i], Pf[i], 1e-12);
}

TEST(Coord, AngleToDms)
{
    struct {
        double deg;
        int ndec;
        double d, m, s;
    } cases[] = {
        { 10.999999999, 5, 11, 0, 0 }, /* seconds and minutes carry */
        { 35.6812, 5, 35, 40, 52.32 },
        { -139.7671, 5, -139, 46, 1.56 },
        { 35.6812, 0, 35, 40, 52 },           /* whole seconds */
        { 1.0 + 29.6 / 3600.0, 0, 1, 0, 30 }, /* rounds up */
        { 0.0, 3, 0, 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deg);
        double dms[3];
        angletodms(c.deg, dms, c.ndec);
        EXPECT_EQ(dms[0], c.d);
        EXPECT_EQ(dms[1], c.m);
        EXPECT_NEAR(dms[2], c.s, 1e-9);
    }
}

TEST(Coord, DmsKeepsTheSignOfSmallNegativeAngles)
{
    /* a longitude just west of Greenwich must not come back east of it */
    double dms[3];
    angletodms(-0.5, dms, 5);
    EXPECT_EQ(dms[0], 0.0);
    EXPECT_TRUE(std::signbit(dms[0]));
    EXPECT_EQ(dms[1], 30.0);
    EXPECT_EQ(dms[2], 0.0);
    double back = dmstoangle(dms);
    EXPECT_EQ(back, -0.5);
    EXPECT_TRUE(std::signbit(back));

    angletodms(0.5, dms, 5);
    EXPECT_FALSE(std::signbit(dms[0]));
    EXPECT_EQ(dmstoangle(dms), 0.5);
}

TEST(Coord, DmsToAngle)
{
    const double a[3] = { -139, 46, 1.56 };
    EXPECT_NEAR(dmstoangle(a), -139.7671, 1e-12);
    const double b[3] = { 10, 30, 36 };
    EXPECT_NEAR(dmstoangle(b), 10.51, 1e-12);
    for (double deg : { -179.999, -45.25, -0.001, 0.0, 12.345678, 89.5 }) {
        double dms[3];
        angletodms(deg, dms, 5);
        EXPECT_NEAR(dmstoangle(dms), deg, 0.5e-5 / 3600 + 1e-12) << deg;
    }
}

/* ECI to ECEF against ERFA: U = pom00(xp, yp, 0) rz(gst94(UT1)) pnm80(TT),
 * with TT = UTC + leap seconds + 32.184 s and UT1 = UTC + dut1. The small
 * differences (below 3e-10) come from the IERS 1996 fundamental arguments
 * used here against ERFA's 1980 ones. */
TEST(Coord, EciToEcef)
{
    const double as2r = 4.84813681109536e-6;
    struct {
        const char *name;
        double ep[6];
        double erp[4];
        double gmst;
        double U[3][3]; /* row by row */
    } cases[] = {
        { "2020-06-01 12:00 UTC",
          { 2020, 6, 1, 12, 0, 0 },
          { 0.1 * as2r, 0.4 * as2r, -0.2, 0 },
          1.2292739522064053,
          { { 0.339219776324792, 0.940706922486765, -0.000655237085659 },
            { -0.940705135629256, 0.339220409106345, 0.001833533873879 },
            { 0.001947087800031, -0.000005586059047, 0.999998104407151 } } },
        { "2000-01-01 18:00 UTC",
          { 2000, 1, 1, 18, 0, 0 },
          { -0.05 * as2r, 0.3 * as2r, 0.3, 0 },
          0.18689480673726208,
          { { 0.982585969348315, 0.185808535492201, 0.000031274184377 },
            { -0.185808536190115, 0.982585969487481, 0.000021100545215 },
            { -0.000026808913372, -0.000026544110093, 0.999999999288346 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        double U[9], gmst = 0;
        eci2ecef(caltoetime(c.ep), c.erp, U, &gmst);
        EXPECT_NEAR(gmst, c.gmst, 1e-10);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_NEAR(U[i + 3 * j], c.U[i][j], 5e-10);
    }
}

TEST(Coord, EciToEcefCacheWithinTenMilliseconds)
{
    const double ep[6] = { 2015, 3, 20, 9, 45, 0 };
    const double erp1[4] = { 1e-6, 2e-6, 0.1, 0 };
    const double erp2[4] = { -1e-6, -2e-6, -0.4, 0 };
    epochtime_t t = caltoetime(ep);
    double U1[9], U2[9], U3[9], g1, g2, g3;
    eci2ecef(t, erp1, U1, &g1);
    /* other parameters, 5 ms later: the cached result comes back */
    eci2ecef(etimeadd(t, 0.005), erp2, U2, &g2);
    for (int i = 0; i < 9; i++) EXPECT_EQ(U2[i], U1[i]);
    EXPECT_EQ(g2, g1);
    eci2ecef(etimeadd(t, 0.005), erp2, U2, nullptr);
    /* 20 ms later it is computed again, with the new parameters */
    eci2ecef(etimeadd(t, 0.02), erp2, U3, &g3);
    EXPECT_NE(g3, g1);
    EXPECT_GT(fabs(U3[6] - U1[6]), 1e-7); /* pole x moved by 2e-6 rad */

    /* the result is a rotation */
    double UUt[9];
    mtxmul("NT", 3, 3, 3, 1.0, U3, U3, 0.0, UUt);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(UUt[i + 3 * j], i == j ? 1.0 : 0.0, 1e-14);
}

TEST(Coord, SolutionCovariances)
{
    /* lower triangle 0.1, 0.2, 0.3 differs from the upper 7, 8, 9: storing
     * reads the lower one only */
    const double P[9] = { 4.0, 0.1, 0.2, 7.0, 2.0, 0.3, 8.0, 9.0, 1.0 / 3.0 };
    sol_t *sol = (sol_t *)calloc(1, sizeof(sol_t));
    ASSERT_NE(sol, nullptr);
    solcovstore(P, sol);
    EXPECT_EQ(sol->pos_var[0], 4.0f);
    EXPECT_EQ(sol->pos_var[1], 2.0f);
    EXPECT_EQ(sol->pos_var[2], (float)(1.0 / 3.0));
    EXPECT_EQ(sol->pos_var[3], 0.1f); /* xy = P(1,0) */
    EXPECT_EQ(sol->pos_var[4], 0.3f); /* yz = P(2,1) */
    EXPECT_EQ(sol->pos_var[5], 0.2f); /* zx = P(2,0) */
    for (int i = 0; i < 6; i++) EXPECT_EQ(sol->vel_var[i], 0.0f);

    double Q[9];
    solcovmatrix(sol, Q);
    const double want[9] = { 4.0, 0.1f, 0.2f, 0.1f, 2.0, 0.3f, 0.2f, 0.3f, (float)(1.0 / 3.0) };
    for (int i = 0; i < 9; i++) EXPECT_EQ(Q[i], want[i]) << i;

    solvelcovstore(P, sol);
    double V[9];
    solvelcovmatrix(sol, V);
    for (int i = 0; i < 9; i++) EXPECT_EQ(V[i], want[i]) << i;

    /* a variance beyond the float range is clamped, not turned into garbage */
    const double big[9] = { 1e300, 0, -1e300, 0, 1, 0, 0, 0, 1 };
    solcovstore(big, sol);
    EXPECT_EQ(sol->pos_var[0], FLT_MAX);
    EXPECT_EQ(sol->pos_var[5], -FLT_MAX);
    free(sol);
}
