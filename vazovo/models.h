/*
 * Signal geometry and propagation models (models.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_MODELS_H
#define VAZOVO_MODELS_H

#define VZ_OMGE     7.2921151467e-5 /* earth rotation rate (rad/s) */
#define VZ_RE_WGS84 6378137.0       /* earth radius for the Sagnac test and the shell (m) */
#define VZ_HION     350000.0        /* ionosphere shell height (m) */

/* Carrier wavelength (m) of a satellite's frequency slot; 0 when unknown. */
double satwavelen(int sat, int frq, int code, const navdata_t *nav);
/* Elevation (rad) of a line of sight; azel (may be null) gets azimuth and elevation. */
double sightazel(const double *pos, const double *e, double *azel);
/* Range with the earth-rotation term (m); -1 when the satellite is below the surface radius. */
double sagnacrange(const double *rs, const double *rr, double *e);
/* GDOP, PDOP, HDOP, VDOP of n azimuth/elevation pairs above the mask. */
void dopcompute(int n, const double *azel, double elmin, double *dop);
/* Klobuchar L1 ionospheric delay (m). */
double klobucharion(epochtime_t t, const double *ion, const double *pos, const double *azel);
/* Single-layer ionospheric mapping factor. */
double ionslantfactor(const double *pos, const double *azel);
/* Pierce point (latitude, longitude rad) and slant factor. */
double ionpiercepoint(const double *pos, const double *azel, double re, double hion, double *posp);
/* Saastamoinen tropospheric delay (m) with the standard atmosphere. */
double tropsaast(epochtime_t t, const double *pos, const double *azel, double humi);
/* Hydrostatic mapping value; mapfw (may be null) gets the wet one. */
double tropmapf(epochtime_t t, const double *pos, const double *azel, double *mapfw);
double niellmapf(epochtime_t t, const double *pos, const double *azel, double *mapfw);

#endif /* VAZOVO_MODELS_H */
