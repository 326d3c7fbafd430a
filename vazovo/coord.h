/*
 * Coordinates and transforms (coord.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_COORD_H
#define VAZOVO_COORD_H

/* Positions are ECEF metres or geodetic {latitude, longitude (rad), height
 * (m)} on WGS 84; 3 x 3 matrices are column-major. Outputs must not alias
 * inputs. */

/* ECEF position to geodetic position (WGS 84, and the Krassovsky 1940 or a
 * given ellipsoid with semi-major axis a (m) and flattening f). */
void xyztogeo(const double *r, double *pos);
void xyztogeo_krass(const double *r, double *pos);
void xyztogeo_ellip(double a, double f, const double *r, double *pos);
/* Geodetic position to ECEF position (WGS 84). */
void geotoxyz(const double *pos, double *r);
/* E: rows are the east, north and up unit vectors at pos, so e = E r. */
void enurotation(const double *pos, double *E);
/* ECEF vector to local east/north/up and back. */
void enufromxyz(const double *pos, const double *r, double *e);
void enutoxyz(const double *pos, const double *e, double *r);
/* ECEF covariance P to ENU covariance Q = E P E' and back P = E' Q E. */
void enucov(const double *pos, const double *P, double *Q);
void enucovtoxyz(const double *pos, const double *Q, double *P);
/* Rotation U from ECI to ECEF (r_ecef = U r_eci) at UTC time tutc: IAU 1976
 * precession, IAU 1980 nutation, apparent sidereal time and polar motion.
 * erpv: pole x, pole y (rad), UT1-UTC (s), excess length of day (s/day).
 * gmst (may be null) gets the Greenwich mean sidereal time (rad). A call
 * within 0.01 s of the last computed one returns that result. */
void eci2ecef(epochtime_t tutc, const double *erpv, double *U, double *gmst);
/* Delaunay arguments l, l', F, D, Omega (rad) at T Julian centuries since
 * J2000 (IERS Conventions 1996). */
void fundargs(double T, double *f);
/* Earth-fixed positions of the sun and the moon (m; either may be null)
 * and the Greenwich mean sidereal time (rad; may be null) at a UTC time
 * from low-precision series; erpv: earth-rotation parameters as for
 * eci2ecef, null for none. */
void sunmoonpos(epochtime_t tutc, const double *erpv, double *rsun, double *rmoon, double *gmst);
/* The same in the inertial frame of the mean equator and equinox of date
 * (not J2000) at a UT1 time. */
void sunmoonpos_eci(epochtime_t tut, double *rsun, double *rmoon);
/* Degrees to {degrees, minutes, seconds} with ndec decimals of seconds; the
 * sign rides on the degrees, also as -0.0 for angles above -1 degree. */
void angletodms(double deg, double *dms, int ndec);
/* {degrees, minutes, seconds} to degrees; a degrees value of -0.0 gives a
 * negative angle. */
double dmstoangle(const double *dms);

/* 3 x 3 covariance <-> the pos_var (vel_var) floats xx yy zz xy yz zx of a
 * solution record (these need sol_t, so they follow it). Storing reads the
 * lower triangle; the matrix comes back symmetric. */
void solcovmatrix(const sol_t *sol, double *P);
void solcovstore(const double *P, sol_t *sol);
void solvelcovmatrix(const sol_t *sol, double *Q);
void solvelcovstore(const double *Q, sol_t *sol);

#endif /* VAZOVO_COORD_H */
