/*
 * Sun and moon directions against published values: the apparent right
 * ascensions and declinations of Meeus, Astronomical Algorithms (2nd ed.),
 * examples 25.b (sun, VSOP87) and 47.a (moon, ELP-2000/82), and the solid
 * tide computed from them. The earth-fixed result is turned back to the true equator
 * and equinox of date with a sidereal time computed here from the public
 * formulas (IAU 1982 GMST, equation of the equinoxes from the low-accuracy
 * nutation series), independently of the library's rotation.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

const double kD2R = M_PI / 180.0;

/* Julian date of a calendar epoch (UT). */
double julian(const double *ep)
{
    static const double j2000[6] = { 2000, 1, 1, 12, 0, 0 };
    return etimediff(caltoetime(ep), caltoetime(j2000)) / 86400.0 + 2451545.0;
}

/* Greenwich apparent sidereal time (deg) at a Julian date of UT. */
double gast(double jd)
{
    double d = jd - 2451545.0, T = d / 36525.0;
    double gmst = 280.46061837 + 360.98564736629 * d + 0.000387933 * T * T - T * T * T / 38710000.0;
    double om = (125.04452 - 1934.136261 * T) * kD2R;
    double L = (280.4665 + 36000.7698 * T) * kD2R, Lp = (218.3165 + 481267.8813 * T) * kD2R;
    double dpsi = -17.20 * sin(om) - 1.32 * sin(2 * L) - 0.23 * sin(2 * Lp) + 0.21 * sin(2 * om);
    double eps = 23.4392911 - 0.0130042 * T;
    return fmod(gmst + dpsi / 3600.0 * cos(eps * kD2R), 360.0);
}

/* Angle (deg) between an earth-fixed vector and the direction of a right
 * ascension and declination of date, at a Julian date of UT. */
double offradec(const double *r, double jd, double ra, double dec)
{
    double th = gast(jd) * kD2R, c = cos(th), s = sin(th);
    double x = c * r[0] - s * r[1], y = s * r[0] + c * r[1];
    double u[3] = { cos(dec * kD2R) * cos(ra * kD2R), cos(dec * kD2R) * sin(ra * kD2R),
                    sin(dec * kD2R) };
    double n = sqrt(x * x + y * y + r[2] * r[2]);
    double cosang = (x * u[0] + y * u[1] + r[2] * u[2]) / n;
    return acos(std::min(1.0, cosang)) / kD2R;
}

/* Published apparent positions. Dynamical time of the examples to UTC:
 * TT - UTC = 32.184 s + TAI - UTC (26 s before 1992-07-01, 27 s after). */
struct Almanac {
    const char *what;
    double ep[6]; /* UTC */
    bool sun;
    double ra, dec; /* apparent, deg */
    double dist;    /* m */
    double tol;     /* direction (deg) */
    double tidetol; /* solid tide (m) */
};
const Almanac kAlmanac[] = {
    /* 1992-10-13 0h TD: 13h13m30.749s, -7d47'01.74", 0.99760775 AU */
    { "sun",
      { 1992, 10, 12, 23, 59, 0.816 },
      true,
      198.378121,
      -7.783817,
      0.99760775 * 149597870691.0,
      0.01,
      5e-5 },
    /* 1992-04-12 0h TD: 134.688470, +13.768368, 368409.7 km; the moon's
     * short series is good to a few tenths of a degree */
    { "moon",
      { 1992, 4, 11, 23, 59, 1.816 },
      false,
      134.688470,
      13.768368,
      368409.7e3,
      0.3,
      0.003 },
};

TEST(SunMoon, AgreesWithPublishedPositions)
{
    for (const Almanac &c : kAlmanac) {
        double r[3];
        sunmoonpos(caltoetime(c.ep), nullptr, c.sun ? r : nullptr, c.sun ? nullptr : r, nullptr);
        double off = offradec(r, julian(c.ep), c.ra, c.dec);
        EXPECT_LT(off, c.tol) << c.what;
        EXPECT_NEAR(veclen(r, 3) / c.dist, 1.0, c.sun ? 1e-4 : 5e-3) << c.what;
        printf("%s: %.4f deg from the published direction\n", c.what, off);
    }
}

/* The solid tide of tidedisp, which takes the sun and the moon from
 * sunmoonpos, against the same model fed with the published direction and
 * distance of one body (the other from sunmoonpos). */
TEST(SunMoon, SolidTideThroughAlmanacPositions)
{
    const double site[3] = { 3924687.7020, 301132.7660, 5001910.7750 }; /* DELF */
    for (const Almanac &c : kAlmanac) {
        epochtime_t t = caltoetime(c.ep);
        double th = gast(julian(c.ep)) * kD2R, ra = c.ra * kD2R, dec = c.dec * kD2R;
        /* true equator of date to earth-fixed: turn by the sidereal time */
        double u[3] = { cos(dec) * cos(ra - th), cos(dec) * sin(ra - th), sin(dec) };
        double rs[3], rm[3], gmst;
        sunmoonpos(t, nullptr, rs, rm, &gmst);
        double *body = c.sun ? rs : rm;
        for (int i = 0; i < 3; i++) body[i] = u[i] * c.dist;

        double r = veclen(site, 3), pos[3], E[9], dr[3], want[3];
        pos[0] = asin(site[2] / r);
        pos[1] = atan2(site[1], site[0]);
        pos[2] = 0.0;
        enurotation(pos, E);
        tide_solid(rs, rm, pos, E, gmst, TIDE_SOLID, want);
        tidedisp(t, site, TIDE_SOLID, nullptr, nullptr, dr);
        double d[3] = { dr[0] - want[0], dr[1] - want[1], dr[2] - want[2] };
        printf("solid tide through sunmoonpos (%s): %.4f %.4f %.4f m, %.5f m from the almanac %s\n",
               c.what, dr[0], dr[1], dr[2], veclen(d, 3), c.what);
        EXPECT_LT(veclen(d, 3), c.tidetol) << c.what;
        EXPECT_GT(veclen(dr, 3), 0.01) << c.what;
    }
}

} // namespace
