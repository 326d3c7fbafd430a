/*
 * Tidal displacement of a ground site following the IERS Conventions (2010)
 * chapter 7: solid earth tide by the time-domain step 1 (degree 2 and 3
 * terms, out-of-phase corrections) with the frequency-domain K1 term of step
 * 2; ocean tide loading from the eleven constituents of a BLQ block (Onsala
 * service layout); pole tide from the mean-pole model of the 2010
 * Conventions.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

// Gravitational parameters in m^3/s^2. tide_pl uses only the ratio of the sun's or moon's value to
// GME, so all three must share units.
static const double GME = 3.986004415e14; /* earth (m^3/s^2) */
static const double GMS = 1.327124e20;    /* sun */
static const double GMM = 4.902801e12;    /* moon */
static const double RE_WGS = 6378137.0;
// One arcsecond in radians. tide_pole divides the pole coordinates by it to get arcseconds.
static const double ARCSEC = 4.84813681109536e-6;
// About ten years after the ep2000 epoch of meanpole. Before it the cubic model applies, and from
// it on the linear one.
static const double MEANPOLE_SWITCH = 3653.0 / 365.25; /* years after 2000-01-01 */

// Degree-2 and degree-3 displacement caused by one body. up is the site's unit up vector, body is
// the body's ECEF position (m) and pos holds geocentric latitude and longitude (rad). The result
// is split into a part along the body direction and a part along up, then written to dr as ECEF
// metres. If body is at the origin, dr is left untouched, so callers must zero it first.
void tide_pl(const double *up, const double *body, double gm, const double *pos, double *dr)
{
    const double H3 = 0.292, L3 = 0.015;
    double r = veclen(body, 3), ep[3];
    if (r <= 0.0) return;
    for (int i = 0; i < 3; i++) ep[i] = body[i] / r;
    // K2 = (GM/GME) Re^4 / r^3 is the degree-2 scale in metres. K3 adds one more factor of Re/r.
    double K2 = gm / GME * RE_WGS * RE_WGS * RE_WGS * RE_WGS / (r * r * r);
    double K3 = K2 * RE_WGS / r;
    double latp = asin(ep[2]), lonp = atan2(ep[1], ep[0]);
    double cosp = cos(latp), sinl = sin(pos[0]), cosl = cos(pos[0]);
    // p is the second Legendre polynomial of the site latitude and makes the Love and Shida
    // numbers depend on latitude. At the equator p = -0.5, so H2 = 0.6081 and L2 = 0.0846.
    double p = (3.0 * sinl * sinl - 1.0) / 2.0;
    double H2 = 0.6078 - 0.0006 * p, L2 = 0.0847 + 0.0002 * p;
    // a is the cosine of the angle between the body direction and the local vertical.
    double a = vecdot(ep, up, 3);
    double dp = K2 * 3.0 * L2 * a;
    double du = K2 * (H2 * (1.5 * a * a - 0.5) - 3.0 * L2 * a * a);
    dp += K3 * L3 * (7.5 * a * a - 1.5);
    du += K3 * (H3 * (2.5 * a * a * a - 1.5 * a) - L3 * (7.5 * a * a - 1.5) * a);
    // Out-of-phase corrections, both radial. The first is diurnal, using the body's latitude and
    // the longitude difference. The next line is semidiurnal, using twice that difference.
    du += 0.001875 * K2 * sin(2.0 * latp) * sin(2.0 * pos[0]) * sin(pos[1] - lonp);
    du += 0.00165 * K2 * cosp * cosp * cosl * cosl * sin(2.0 * (pos[1] - lonp));
    for (int i = 0; i < 3; i++) dr[i] = dp * ep[i] + du * up[i];
}

// Sums the sun and moon terms from tide_pl, the frequency-domain K1 radial term and, when
// TIDE_PERMANENT is set, a term that depends only on latitude. dr is in ECEF metres.
void tide_solid(const double *sun, const double *moon, const double *pos, const double *E,
                double gmst, int flags, double *dr)
{
    // Elements 2, 5 and 8 of E are taken as the local up vector, and elements 1, 4 and 7 as north.
    double up[3] = { E[2], E[5], E[8] }, north[3] = { E[1], E[4], E[7] };
    // Zeroed because tide_pl writes nothing when a body position is at the origin.
    double dr1[3] = { 0 }, dr2[3] = { 0 };
    tide_pl(up, sun, GMS, pos, dr1);
    tide_pl(up, moon, GMM, pos, dr2);
    // K1 correction, radial only, driven by gmst plus the site longitude. It vanishes at the
    // equator and the poles, where sin(2 lat) is zero.
    double du = -0.012 * sin(2.0 * pos[0]) * sin(gmst + pos[1]);
    for (int i = 0; i < 3; i++) dr[i] = dr1[i] + dr2[i] + du * up[i];
    if (flags & TIDE_PERMANENT) {
        double sinl = sin(pos[0]);
        // At the equator sinl is 0, which gives dup = 0.1196 * -0.5 = -0.0598 m and dn = 0.
        double dup = 0.1196 * (1.5 * sinl * sinl - 0.5), dn = 0.0247 * sin(2.0 * pos[0]);
        for (int i = 0; i < 3; i++) dr[i] += dup * up[i] + dn * north[i];
    }
}

// Sums eleven constituent cosines per component from odisp. Amplitudes (m) are at index k + 6i and
// phases (deg) at k + 3 + 6i. The up/west/south sums are then mapped to east/north/up.
void tide_oload(epochtime_t tut, const double *odisp, double *denu)
{
    // Each row holds the angular rate in rad/s (applied to seconds of day), the multipliers of the
    // angles a[1..3], and a phase in cycles that is scaled by a[4] = 2pi.
    static const double args[11][5] = {
        { 1.40519e-4, 2, -2, 0, 0.00 }, /* M2 */
        { 1.45444e-4, 0, 0, 0, 0.00 },  /* S2 */
        { 1.37880e-4, 2, -3, 1, 0.00 }, /* N2 */
        { 1.45842e-4, 2, 0, 0, 0.00 },  /* K2 */
        { 7.2921e-5, 1, 0, 0, 0.25 },   /* K1 */
        { 6.7598e-5, 1, -2, 0, -0.25 }, /* O1 */
        { 7.2523e-5, -1, 0, 0, -0.25 }, /* P1 */
        { 6.4959e-5, 1, -3, 1, -0.25 }, /* Q1 */
        { 5.3234e-6, 0, 2, 0, 0.00 },   /* Mf */
        { 2.6392e-6, 0, 1, -1, 0.00 },  /* Mm */
        { 3.982e-7, 2, 0, 0, 0.00 }     /* Ssa */
    };
    static const double ep1975[6] = { 1975, 1, 1, 0, 0, 0 };
    double ep[6], dp[3] = { 0 };
    etimetocal(tut, ep);
    double fday = ep[3] * 3600.0 + ep[4] * 60.0 + ep[5];
    ep[3] = ep[4] = ep[5] = 0.0;
    // Whole days since the 1975 reference at 0h, plus one. The time of day is carried separately
    // in fday.
    double days = etimediff(caltoetime(ep), caltoetime(ep1975)) / 86400.0 + 1.0;
    double t = (27392.500528 + 1.000000035 * days) / 36525.0, t2 = t * t, t3 = t2 * t;
    double a[5];
    a[0] = fday;
    a[1] = (279.69668 + 36000.768930485 * t + 3.03e-4 * t2) * VZ_D2R;
    a[2] = (270.434358 + 481267.88314137 * t - 0.001133 * t2 + 1.9e-6 * t3) * VZ_D2R;
    a[3] = (334.329653 + 4069.0340329577 * t - 0.010325 * t2 - 1.2e-5 * t3) * VZ_D2R;
    a[4] = 2.0 * VZ_PI;
    for (int i = 0; i < 11; i++) {
        double ang = 0.0;
        // For M2 this gives 1.40519e-4 * fday + 2 a[1] - 2 a[2]. K1 adds 0.25 * 2pi to its angle.
        for (int j = 0; j < 5; j++) ang += a[j] * args[i][j];
        for (int k = 0; k < 3; k++) {
            dp[k] += odisp[k + i * 6] * cos(ang - odisp[k + 3 + i * 6] * VZ_D2R);
        }
    }
    // West and south are negated to give east and north.
    denu[0] = -dp[1];
    denu[1] = -dp[2];
    denu[2] = dp[0];
}

// Mean pole in milliarcseconds, which tide_pole scales by 1e-3 to arcseconds. At y = 0 the cubic
// gives xbar = 55.974 and ybar = 346.346.
void meanpole(epochtime_t tut, double *xbar, double *ybar)
{
    static const double ep2000[6] = { 2000, 1, 1, 0, 0, 0 };
    // Years of 365.25 days since ep2000. Earlier times give a negative y, which still takes the
    // cubic branch.
    double y = etimediff(tut, caltoetime(ep2000)) / 86400.0 / 365.25;
    if (y < MEANPOLE_SWITCH) {
        double y2 = y * y, y3 = y2 * y;
        *xbar = 55.974 + 1.8243 * y + 0.18413 * y2 + 0.007024 * y3;
        *ybar = 346.346 + 1.7896 * y - 0.10729 * y2 - 0.000908 * y3;
    } else {
        *xbar = 23.513 + 7.6141 * y;
        *ybar = 358.891 - 0.6287 * y;
    }
}

// Pole tide as east, north and up metres at latitude pos[0] and longitude pos[1], from the pole
// coordinates erpv[0] and erpv[1] (rad).
void tide_pole(epochtime_t tut, const double *pos, const double *erpv, double *denu)
{
    double xbar, ybar;
    meanpole(tut, &xbar, &ybar);
    // m1 and m2 are the offsets from the mean pole in arcseconds, with the sign of the y offset
    // reversed.
    double m1 = erpv[0] / ARCSEC - xbar * 1e-3, m2 = -erpv[1] / ARCSEC + ybar * 1e-3;
    double cosl = cos(pos[1]), sinl = sin(pos[1]);
    denu[0] = 9e-3 * sin(pos[0]) * (m1 * sinl - m2 * cosl);
    denu[1] = -9e-3 * cos(2.0 * pos[0]) * (m1 * cosl + m2 * sinl);
    denu[2] = -33e-3 * sin(2.0 * pos[0]) * (m1 * cosl + m2 * sinl);
}

// Adds the selected tides into dr in ECEF metres. Without erp, erpv stays zero, so UT1 equals UTC
// and the pole tide is skipped. Ocean loading also requires odisp.
void tidedisp(epochtime_t tutc, const double *site, int flags, const earthrot_t *erp,
              const double *odisp, double *dr)
{
    double erpv[5] = { 0 }, pos[3], E[9], denu[3], drt[3];

    // geterp is given GPS time. Its erpv[2] is then added to UTC as the UT1 offset in seconds.
    if (erp) geterp(erp, etimeutc2gps(tutc), erpv);
    epochtime_t tut = etimeadd(tutc, erpv[2]);
    // Cleared before the early return, so a site at the origin yields zero displacement.
    dr[0] = dr[1] = dr[2] = 0.0;
    double r = veclen(site, 3);
    if (r <= 0.0) return;
    pos[0] = asin(site[2] / r);
    pos[1] = atan2(site[1], site[0]);
    enurotation(pos, E);

    if (flags & TIDE_SOLID) {
        double rs[3], rm[3], gmst;
        // The solid tide uses UTC, while the ocean and pole tides below use tut.
        sunmoonpos(tutc, erpv, rs, rm, &gmst);
        tide_solid(rs, rm, pos, E, gmst, flags, drt);
        for (int i = 0; i < 3; i++) dr[i] += drt[i];
    }
    if ((flags & TIDE_OCEAN) && odisp) {
        tide_oload(tut, odisp, denu);
        // Local east/north/up offsets are rotated to ECEF before being added.
        enutoxyz(pos, denu, drt);
        for (int i = 0; i < 3; i++) dr[i] += drt[i];
    }
    if ((flags & TIDE_POLE) && erp) {
        tide_pole(tut, pos, erpv, denu);
        enutoxyz(pos, denu, drt);
        for (int i = 0; i < 3; i++) dr[i] += drt[i];
    }
}
