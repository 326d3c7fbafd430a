/*
 * Coordinates and transforms: ECEF <-> geodetic on WGS 84 (and Krassovsky
 * 1940 or any given ellipsoid), rotations of vectors and covariances between
 * ECEF and local east/north/up, the ECI to ECEF rotation (IAU 1976
 * precession, IAU 1980 nutation, apparent sidereal time, polar motion) and
 * degrees/minutes/seconds.
 *
 * Ellipsoid constants: WGS 84 as defined in NIMA TR8350.2; Krassovsky 1940
 * as used by the Russian SK-42 datum. Precession: Lieske et al. (1977).
 * Nutation: the IAU 1980 theory (Seidelmann 1982), fundamental arguments as
 * given in the IERS Conventions (1996), chapter 5.
 */
#include "vazovo/vazovo.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{

const double RE_WGS84 = 6378137.0;              /* WGS 84 semi-major axis (m) */
const double E2_WGS84 = 0.0066943799901413165;  /* f(2-f), f = 1/298.257223563 */
const double ONEME2_WGS84 = 0.9933056200098587; /* 1 - e^2 */
const double RE_KRASS = 6378245.0;              /* Krassovsky 1940 (m) */
const double E2_KRASS = 0.006693421622965943;

const double AS2R = 4.84813681109536e-6; /* one arcsecond in radians */

/* ECEF to geodetic on the ellipsoid (a, e2): fixed-point iteration on the
 * auxiliary z until it moves by less than 0.1 mm. It contracts by about e^2
 * per step, and a NaN input ends the loop at once. */
void xyztogeo_ae(double a, double e2, const double *r, double *pos)
{
    double r2 = vecdot(r, r, 2);
    double z = r[2], zk = 0.0, v = a;
    while (fabs(z - zk) >= 1e-4) {
        zk = z;
        double sinp = z / sqrt(r2 + z * z);
        v = a / sqrt(1.0 - e2 * sinp * sinp);
        z = r[2] + v * e2 * sinp;
    }
    pos[0] = r2 > 1e-12 ? atan(z / sqrt(r2)) : (r[2] > 0.0 ? VZ_PI / 2.0 : -VZ_PI / 2.0);
    pos[1] = r2 > 1e-12 ? atan2(r[1], r[0]) : 0.0;
    pos[2] = sqrt(r2 + z * z) - v;
}

/* Elementary rotations, column-major (rows as written in the comments). */
void rotx(double t, double *X) /* [1 0 0; 0 c s; 0 -s c] */
{
    double c = cos(t), s = sin(t);
    X[0] = 1.0;
    X[3] = 0.0;
    X[6] = 0.0;
    X[1] = 0.0;
    X[4] = c;
    X[7] = s;
    X[2] = 0.0;
    X[5] = -s;
    X[8] = c;
}

void roty(double t, double *Y) /* [c 0 -s; 0 1 0; s 0 c] */
{
    double c = cos(t), s = sin(t);
    Y[0] = c;
    Y[3] = 0.0;
    Y[6] = -s;
    Y[1] = 0.0;
    Y[4] = 1.0;
    Y[7] = 0.0;
    Y[2] = s;
    Y[5] = 0.0;
    Y[8] = c;
}

void rotz(double t, double *Z) /* [c s 0; -s c 0; 0 0 1] */
{
    double c = cos(t), s = sin(t);
    Z[0] = c;
    Z[3] = s;
    Z[6] = 0.0;
    Z[1] = -s;
    Z[4] = c;
    Z[7] = 0.0;
    Z[2] = 0.0;
    Z[5] = 0.0;
    Z[8] = 1.0;
}

/* The 106 terms of the IAU 1980 nutation series, in the published order:
 * Seidelmann, "1980 IAU Theory of Nutation: The Final Report of the IAU
 * Working Group on Nutation", Celest. Mech. 27 (1982) 79-106, Table 1; also
 * the Explanatory Supplement to the Astronomical Almanac (1992), Table
 * 3.222.1. Each row: multipliers of l, l', F, D, Omega; period (days);
 * A, A' (longitude) and B, B' (obliquity) in 0.0001 arcsecond (per century
 * for A', B'). */
const double NUT80[106][10] = { { 0, 0, 0, 0, 1, -6798.4, -171996, -174.2, 92025, 8.9 },
                                { 0, 0, 0, 0, 2, 3399.2, 2062, 0.2, -895, 0.5 },
                                { -2, 0, 2, 0, 1, 1305.5, 46, 0, -24, 0 },
                                { 2, 0, -2, 0, 0, 1095.2, 11, 0, 0, 0 },
                                { -2, 0, 2, 0, 2, 1615.7, -3, 0, 1, 0 },
                                { 1, -1, 0, -1, 0, 3232.9, -3, 0, 0, 0 },
                                { 0, -2, 2, -2, 1, 6786.3, -2, 0, 1, 0 },
                                { 2, 0, -2, 0, 1, 943.2, 1, 0, 0, 0 },
                                { 0, 0, 2, -2, 2, 182.6, -13187, -1.6, 5736, -3.1 },
                                { 0, 1, 0, 0, 0, 365.3, 1426, -3.4, 54, -0.1 },
                                { 0, 1, 2, -2, 2, 121.7, -517, 1.2, 224, -0.6 },
                                { 0, -1, 2, -2, 2, 365.2, 217, -0.5, -95, 0.3 },
                                { 0, 0, 2, -2, 1, 177.8, 129, 0.1, -70, 0 },
                                { 2, 0, 0, -2, 0, 205.9, 48, 0, 1, 0 },
                                { 0, 0, 2, -2, 0, 173.3, -22, 0, 0, 0 },
                                { 0, 2, 0, 0, 0, 182.6, 17, -0.1, 0, 0 },
                                { 0, 1, 0, 0, 1, 386.0, -15, 0, 9, 0 },
                                { 0, 2, 2, -2, 2, 91.3, -16, 0.1, 7, 0 },
                                { 0, -1, 0, 0, 1, 346.6, -12, 0, 6, 0 },
                                { -2, 0, 0, 2, 1, 199.8, -6, 0, 3, 0 },
                                { 0, -1, 2, -2, 1, 346.6, -5, 0, 3, 0 },
                                { 2, 0, 0, -2, 1, 212.3, 4, 0, -2, 0 },
                                { 0, 1, 2, -2, 1, 119.6, 4, 0, -2, 0 },
                                { 1, 0, 0, -1, 0, 411.8, -4, 0, 0, 0 },
                                { 2, 1, 0, -2, 0, 131.7, 1, 0, 0, 0 },
                                { 0, 0, -2, 2, 1, 169.0, 1, 0, 0, 0 },
                                { 0, 1, -2, 2, 0, 329.8, -1, 0, 0, 0 },
                                { 0, 1, 0, 0, 2, 409.2, 1, 0, 0, 0 },
                                { -1, 0, 0, 1, 1, 388.3, 1, 0, 0, 0 },
                                { 0, 1, 2, -2, 0, 117.5, -1, 0, 0, 0 },
                                { 0, 0, 2, 0, 2, 13.7, -2274, -0.2, 977, -0.5 },
                                { 1, 0, 0, 0, 0, 27.6, 712, 0.1, -7, 0 },
                                { 0, 0, 2, 0, 1, 13.6, -386, -0.4, 200, 0 },
                                { 1, 0, 2, 0, 2, 9.1, -301, 0, 129, -0.1 },
                                { 1, 0, 0, -2, 0, 31.8, -158, 0, -1, 0 },
                                { -1, 0, 2, 0, 2, 27.1, 123, 0, -53, 0 },
                                { 0, 0, 0, 2, 0, 14.8, 63, 0, -2, 0 },
                                { 1, 0, 0, 0, 1, 27.7, 63, 0.1, -33, 0 },
                                { -1, 0, 0, 0, 1, 27.4, -58, -0.1, 32, 0 },
                                { -1, 0, 2, 2, 2, 9.6, -59, 0, 26, 0 },
                                { 1, 0, 2, 0, 1, 9.1, -51, 0, 27, 0 },
                                { 0, 0, 2, 2, 2, 7.1, -38, 0, 16, 0 },
                                { 2, 0, 0, 0, 0, 13.8, 29, 0, -1, 0 },
                                { 1, 0, 2, -2, 2, 23.9, 29, 0, -12, 0 },
                                { 2, 0, 2, 0, 2, 6.9, -31, 0, 13, 0 },
                                { 0, 0, 2, 0, 0, 13.6, 26, 0, -1, 0 },
                                { -1, 0, 2, 0, 1, 27.0, 21, 0, -10, 0 },
                                { -1, 0, 0, 2, 1, 32.0, 16, 0, -8, 0 },
                                { 1, 0, 0, -2, 1, 31.7, -13, 0, 7, 0 },
                                { -1, 0, 2, 2, 1, 9.5, -10, 0, 5, 0 },
                                { 1, 1, 0, -2, 0, 34.8, -7, 0, 0, 0 },
                                { 0, 1, 2, 0, 2, 13.2, 7, 0, -3, 0 },
                                { 0, -1, 2, 0, 2, 14.2, -7, 0, 3, 0 },
                                { 1, 0, 2, 2, 2, 5.6, -8, 0, 3, 0 },
                                { 1, 0, 0, 2, 0, 9.6, 6, 0, 0, 0 },
                                { 2, 0, 2, -2, 2, 12.8, 6, 0, -3, 0 },
                                { 0, 0, 0, 2, 1, 14.8, -6, 0, 3, 0 },
                                { 0, 0, 2, 2, 1, 7.1, -7, 0, 3, 0 },
                                { 1, 0, 2, -2, 1, 23.9, 6, 0, -3, 0 },
                                { 0, 0, 0, -2, 1, 14.7, -5, 0, 3, 0 },
                                { 1, -1, 0, 0, 0, 29.8, 5, 0, 0, 0 },
                                { 2, 0, 2, 0, 1, 6.9, -5, 0, 3, 0 },
                                { 0, 1, 0, -2, 0, 15.4, -4, 0, 0, 0 },
                                { 1, 0, -2, 0, 0, 26.9, 4, 0, 0, 0 },
                                { 0, 0, 0, 1, 0, 29.5, -4, 0, 0, 0 },
                                { 1, 1, 0, 0, 0, 25.6, -3, 0, 0, 0 },
                                { 1, 0, 2, 0, 0, 9.1, 3, 0, 0, 0 },
                                { 1, -1, 2, 0, 2, 9.4, -3, 0, 1, 0 },
                                { -1, -1, 2, 2, 2, 9.8, -3, 0, 1, 0 },
                                { -2, 0, 0, 0, 1, 13.7, -2, 0, 1, 0 },
                                { 3, 0, 2, 0, 2, 5.5, -3, 0, 1, 0 },
                                { 0, -1, 2, 2, 2, 7.2, -3, 0, 1, 0 },
                                { 1, 1, 2, 0, 2, 8.9, 2, 0, -1, 0 },
                                { -1, 0, 2, -2, 1, 32.6, -2, 0, 1, 0 },
                                { 2, 0, 0, 0, 1, 13.8, 2, 0, -1, 0 },
                                { 1, 0, 0, 0, 2, 27.8, -2, 0, 1, 0 },
                                { 3, 0, 0, 0, 0, 9.2, 2, 0, 0, 0 },
                                { 0, 0, 2, 1, 2, 9.3, 2, 0, -1, 0 },
                                { -1, 0, 0, 0, 2, 27.3, 1, 0, -1, 0 },
                                { 1, 0, 0, -4, 0, 10.1, -1, 0, 0, 0 },
                                { -2, 0, 2, 2, 2, 14.6, 1, 0, -1, 0 },
                                { -1, 0, 2, 4, 2, 5.8, -2, 0, 1, 0 },
                                { 2, 0, 0, -4, 0, 15.9, -1, 0, 0, 0 },
                                { 1, 1, 2, -2, 2, 22.5, 1, 0, -1, 0 },
                                { 1, 0, 2, 2, 1, 5.6, -1, 0, 1, 0 },
                                { -2, 0, 2, 4, 2, 7.3, -1, 0, 1, 0 },
                                { -1, 0, 4, 0, 2, 9.1, 1, 0, 0, 0 },
                                { 1, -1, 0, -2, 0, 29.3, 1, 0, 0, 0 },
                                { 2, 0, 2, -2, 1, 12.8, 1, 0, -1, 0 },
                                { 2, 0, 2, 2, 2, 4.7, -1, 0, 0, 0 },
                                { 1, 0, 0, 2, 1, 9.6, -1, 0, 0, 0 },
                                { 0, 0, 4, -2, 2, 12.7, 1, 0, 0, 0 },
                                { 3, 0, 2, -2, 2, 8.7, 1, 0, 0, 0 },
                                { 1, 0, 2, -2, 0, 23.8, -1, 0, 0, 0 },
                                { 0, 1, 2, 0, 1, 13.1, 1, 0, 0, 0 },
                                { -1, -1, 0, 2, 1, 35.0, 1, 0, 0, 0 },
                                { 0, 0, -2, 0, 1, 13.6, -1, 0, 0, 0 },
                                { 0, 0, 2, -1, 2, 25.4, -1, 0, 0, 0 },
                                { 0, 1, 0, 2, 0, 14.8, -1, 0, 0, 0 },
                                { 1, 0, -2, -2, 0, 9.5, -1, 0, 0, 0 },
                                { 0, -1, 2, 0, 1, 14.2, -1, 0, 0, 0 },
                                { 1, 1, 0, -2, 1, 34.7, -1, 0, 0, 0 },
                                { 1, 0, -2, 2, 0, 32.8, -1, 0, 0, 0 },
                                { 2, 0, 0, 2, 0, 7.1, 1, 0, 0, 0 },
                                { 0, 0, 2, 4, 2, 4.8, -1, 0, 0, 0 },
                                { 0, 1, 0, 1, 0, 27.3, 1, 0, 0, 0 } };

/* Nutation in longitude and obliquity (rad) at T Julian centuries of TT. */
void nutation1980(double T, const double *f, double *dpsi, double *deps)
{
    *dpsi = *deps = 0.0;
    for (int i = 0; i < 106; i++) {
        double ang = 0.0;
        for (int j = 0; j < 5; j++) ang += NUT80[i][j] * f[j];
        *dpsi += (NUT80[i][6] + NUT80[i][7] * T) * sin(ang);
        *deps += (NUT80[i][8] + NUT80[i][9] * T) * cos(ang);
    }
    *dpsi *= 1e-4 * AS2R;
    *deps *= 1e-4 * AS2R;
}

/* IAU 1976 precession matrix from the mean equator and equinox of J2000 to
 * those of date, at T Julian centuries of TT (Lieske et al. 1977). */
void precession1976(double t, double *P)
{
    double t2 = t * t, t3 = t2 * t;
    double ze = (2306.2181 * t + 0.30188 * t2 + 0.017998 * t3) * AS2R;
    double th = (2004.3109 * t - 0.42665 * t2 - 0.041833 * t3) * AS2R;
    double z = (2306.2181 * t + 1.09468 * t2 + 0.018203 * t3) * AS2R;
    double R1[9], R2[9], R3[9], R[9];
    rotz(-z, R1);
    roty(th, R2);
    rotz(-ze, R3);
    mtxmul("NN", 3, 3, 3, 1.0, R1, R2, 0.0, R);
    mtxmul("NN", 3, 3, 3, 1.0, R, R3, 0.0, P);
}

/* Julian centuries of TT since J2000 at a UTC time:
 * TT = GPS + 19 s (TAI - GPS) + 32.184 s. */
double ttcenturies(epochtime_t tutc)
{
    static const double ep2000[6] = { 2000, 1, 1, 12, 0, 0 };
    epochtime_t tgps = etimeutc2gps(tutc);
    return (etimediff(tgps, caltoetime(ep2000)) + 19.0 + 32.184) / 86400.0 / 36525.0;
}

/* eci2ecef's one-entry cache, guarded so concurrent callers never read a
 * half-written matrix. */
std::mutex eci_lock;
epochtime_t eci_time = { 0, 0.0 };
double eci_U[9];
double eci_gmst;

/* The six floats are xx, yy, zz, xy, yz, zx. */
void covmatrix(const float *var, double *P)
{
    P[0] = var[0];
    P[4] = var[1];
    P[8] = var[2];
    P[1] = P[3] = var[3];
    P[5] = P[7] = var[4];
    P[2] = P[6] = var[5];
}

/* Narrowed to float; a value beyond the float range is clamped to the
 * largest float of its sign rather than converted out of range. */
float tofloat(double v)
{
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return (float)v;
}

void covstore(const double *P, float *var)
{
    var[0] = tofloat(P[0]);
    var[1] = tofloat(P[4]);
    var[2] = tofloat(P[8]);
    var[3] = tofloat(P[1]);
    var[4] = tofloat(P[5]);
    var[5] = tofloat(P[2]);
}

} /* namespace */

/* Delaunay arguments l, l', F, D, Omega (rad) at T Julian centuries of TT
 * since J2000 (IERS Conventions 1996, eq. 5.43). */
void fundargs(double T, double *f)
{
    /* c0 in degrees, c1..c4 in arcseconds per century^k */
    static const double fc[5][5] = {
        { 134.96340251, 1717915923.2178, 31.8792, 0.051635, -0.00024470 },
        { 357.52910918, 129596581.0481, -0.5532, 0.000136, -0.00001149 },
        { 93.27209062, 1739527262.8478, -12.7512, -0.001037, 0.00000417 },
        { 297.85019547, 1602961601.2090, -6.3706, 0.006593, -0.00003169 },
        { 125.04455501, -6962890.2665, 7.4722, 0.007702, -0.00005939 }
    };
    double tt[4] = { T, T * T, T * T * T, T * T * T * T };
    for (int i = 0; i < 5; i++) {
        f[i] = fc[i][0] * 3600.0;
        for (int j = 0; j < 4; j++) f[i] += fc[i][j + 1] * tt[j];
        f[i] = fmod(f[i] * AS2R, 2.0 * VZ_PI);
    }
}

void xyztogeo(const double *r, double *pos)
{
    xyztogeo_ae(RE_WGS84, E2_WGS84, r, pos);
}

void xyztogeo_krass(const double *r, double *pos)
{
    xyztogeo_ae(RE_KRASS, E2_KRASS, r, pos);
}

void xyztogeo_ellip(double a, double f, const double *r, double *pos)
{
    xyztogeo_ae(a, f * (2.0 - f), r, pos);
}

void geotoxyz(const double *pos, double *r)
{
    double sinp = sin(pos[0]), cosp = cos(pos[0]);
    double sinl = sin(pos[1]), cosl = cos(pos[1]);
    double v = RE_WGS84 / sqrt(1.0 - E2_WGS84 * sinp * sinp);
    r[0] = (v + pos[2]) * cosp * cosl;
    r[1] = (v + pos[2]) * cosp * sinl;
    r[2] = (v * ONEME2_WGS84 + pos[2]) * sinp;
}

void enurotation(const double *pos, double *E)
{
    double sinp = sin(pos[0]), cosp = cos(pos[0]);
    double sinl = sin(pos[1]), cosl = cos(pos[1]);
    E[0] = -sinl;
    E[3] = cosl;
    E[6] = 0.0;
    E[1] = -sinp * cosl;
    E[4] = -sinp * sinl;
    E[7] = cosp;
    E[2] = cosp * cosl;
    E[5] = cosp * sinl;
    E[8] = sinp;
}

void enufromxyz(const double *pos, const double *r, double *e)
{
    double E[9];
    enurotation(pos, E);
    mtxmul("NN", 3, 1, 3, 1.0, E, r, 0.0, e);
}

void enutoxyz(const double *pos, const double *e, double *r)
{
    double E[9];
    enurotation(pos, E);
    mtxmul("TN", 3, 1, 3, 1.0, E, e, 0.0, r);
}

void enucov(const double *pos, const double *P, double *Q)
{
    double E[9], EP[9];
    enurotation(pos, E);
    mtxmul("NN", 3, 3, 3, 1.0, E, P, 0.0, EP);
    mtxmul("NT", 3, 3, 3, 1.0, EP, E, 0.0, Q);
}

void enucovtoxyz(const double *pos, const double *Q, double *P)
{
    double E[9], EQ[9];
    enurotation(pos, E);
    mtxmul("TN", 3, 3, 3, 1.0, E, Q, 0.0, EQ);
    mtxmul("NN", 3, 3, 3, 1.0, EQ, E, 0.0, P);
}

void solcovmatrix(const sol_t *sol, double *P)
{
    covmatrix(sol->pos_var, P);
}

void solcovstore(const double *P, sol_t *sol)
{
    covstore(P, sol->pos_var);
}

void solvelcovmatrix(const sol_t *sol, double *Q)
{
    covmatrix(sol->vel_var, Q);
}

void solvelcovstore(const double *Q, sol_t *sol)
{
    covstore(Q, sol->vel_var);
}

void eci2ecef(epochtime_t tutc, const double *erpv, double *U, double *gmst)
{
    std::lock_guard<std::mutex> guard(eci_lock);

    if (fabs(etimediff(tutc, eci_time)) < 0.01) {
        mtxcopy(U, eci_U, 3, 3);
        if (gmst) *gmst = eci_gmst;
        return;
    }
    eci_time = tutc;

    double t = ttcenturies(tutc);
    double t2 = t * t, t3 = t2 * t;

    double f[5];
    fundargs(t, f);

    /* IAU 1976 precession and mean obliquity (Lieske et al. 1977) */
    double eps = (84381.448 - 46.8150 * t - 0.00059 * t2 + 0.001813 * t3) * AS2R;

    double R1[9], R2[9], R3[9], R[9], W[9], P[9], N[9], NP[9];
    precession1976(t, P);

    double dpsi, deps;
    nutation1980(t, f, &dpsi, &deps);
    rotx(-eps - deps, R1);
    rotz(-dpsi, R2);
    rotx(eps, R3);
    mtxmul("NN", 3, 3, 3, 1.0, R1, R2, 0.0, R);
    mtxmul("NN", 3, 3, 3, 1.0, R, R3, 0.0, N);

    /* apparent sidereal time: equation of the equinoxes with the IAU 1994
     * Omega terms */
    double gmst_ = utcgmst(tutc, erpv[2]);
    double gast = gmst_ + dpsi * cos(eps);
    gast += (0.00264 * sin(f[4]) + 0.000063 * sin(2.0 * f[4])) * AS2R;

    rotx(-erpv[1], R1);
    roty(-erpv[0], R2);
    rotz(gast, R3);
    mtxmul("NN", 3, 3, 3, 1.0, R2, R1, 0.0, W);
    mtxmul("NN", 3, 3, 3, 1.0, W, R3, 0.0, R);
    mtxmul("NN", 3, 3, 3, 1.0, N, P, 0.0, NP);
    mtxmul("NN", 3, 3, 3, 1.0, R, NP, 0.0, eci_U);
    eci_gmst = gmst_;

    mtxcopy(U, eci_U, 3, 3);
    if (gmst) *gmst = gmst_;
}

void angletodms(double deg, double *dms, int ndec)
{
    double unit = pow(0.1, ndec);
    double a = fabs(deg);
    double d = floor(a);
    double m = floor((a - d) * 60.0);
    double s = floor(((a - d) * 60.0 - m) * 60.0 / unit + 0.5) * unit;
    if (s >= 60.0) {
        s = 0.0;
        m += 1.0;
    }
    if (m >= 60.0) {
        m = 0.0;
        d += 1.0;
    }
    /* -0.0 for angles above -1 degree keeps the sign in the degrees field */
    dms[0] = deg < 0.0 ? -d : d;
    dms[1] = m;
    dms[2] = s;
}

double dmstoangle(const double *dms)
{
    /* signbit, not "< 0": degrees of -0.0 mark a negative angle above -1
     * degree (a longitude just west of Greenwich) */
    double sign = std::signbit(dms[0]) ? -1.0 : 1.0;
    return sign * (fabs(dms[0]) + dms[1] / 60.0 + dms[2] / 3600.0);
}

void sunmoonpos_eci(epochtime_t tut, double *rsun, double *rmoon)
{
    static const double ep2000[6] = { 2000, 1, 1, 12, 0, 0 };
    const double au = 149597870691.0, re = 6378137.0;
    double t = etimediff(tut, caltoetime(ep2000)) / 86400.0 / 36525.0;
    double f[5];
    fundargs(t, f);
    double eps = (23.439291 - 0.0130042 * t) * VZ_D2R;
    double sine = sin(eps), cose = cos(eps);
    if (rsun) {
        double ms = (357.5277233 + 35999.05034 * t) * VZ_D2R;
        double ls =
            (280.460 + 36000.770 * t + 1.914666471 * sin(ms) + 0.019994643 * sin(2.0 * ms)) *
            VZ_D2R;
        double rs = au * (1.000140612 - 0.016708617 * cos(ms) - 0.000139589 * cos(2.0 * ms));
        rsun[0] = rs * cos(ls);
        rsun[1] = rs * cose * sin(ls);
        rsun[2] = rs * sine * sin(ls);
    }
    if (rmoon) {
        double l = f[0], lp = f[1], ff = f[2], d = f[3];
        double lm =
            (218.32 + 481267.883 * t + 6.29 * sin(l) - 1.27 * sin(l - 2.0 * d) +
             0.66 * sin(2.0 * d) + 0.21 * sin(2.0 * l) - 0.19 * sin(lp) - 0.11 * sin(2.0 * ff)) *
            VZ_D2R;
        double pm =
            (5.13 * sin(ff) + 0.28 * sin(l + ff) - 0.28 * sin(ff - l) - 0.17 * sin(ff - 2.0 * d)) *
            VZ_D2R;
        double rm = re / sin((0.9508 + 0.0518 * cos(l) + 0.0095 * cos(l - 2.0 * d) +
                              0.0078 * cos(2.0 * d) + 0.0028 * cos(2.0 * l)) *
                             VZ_D2R);
        rmoon[0] = rm * cos(pm) * cos(lm);
        rmoon[1] = rm * (cose * cos(pm) * sin(lm) - sine * sin(pm));
        rmoon[2] = rm * (sine * cos(pm) * sin(lm) + cose * sin(pm));
    }
}

void sunmoonpos(epochtime_t tutc, const double *erpv, double *rsun, double *rmoon, double *gmst)
{
    /* no earth-rotation parameters: all zero */
    const double zero[5] = { 0.0, 0.0, 0.0, 0.0, 0.0 };
    if (!erpv) erpv = zero;
    epochtime_t tut = etimeadd(tutc, erpv[2]);
    double rs[3], rm[3], U[9], P[9], UP[9], gmst_;
    sunmoonpos_eci(tut, rsun ? rs : NULL, rmoon ? rm : NULL);
    eci2ecef(tutc, erpv, U, &gmst_);
    /* The series give the mean equator and equinox of date, while U turns
     * J2000 vectors and so holds the precession since J2000: take it out
     * once (counted twice it moved the sun by 0.12 degrees in 2009). */
    precession1976(ttcenturies(tutc), P);
    mtxmul("NT", 3, 3, 3, 1.0, U, P, 0.0, UP);
    mtxcopy(U, UP, 3, 3);
    if (rsun) mtxmul("NN", 3, 1, 3, 1.0, U, rs, 0.0, rsun);
    if (rmoon) mtxmul("NN", 3, 1, 3, 1.0, U, rm, 0.0, rmoon);
    if (gmst) *gmst = gmst_;
}
