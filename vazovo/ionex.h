/*
 * IONEX global ionosphere maps (ionex.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_IONEX_H
#define VAZOVO_IONEX_H

/* Reads the IONEX files a path expands to into nav's TEC maps (replacing
 * them when append is 0) and the satellites' P1-P2 biases (m). */
void readtec(const char *path, navdata_t *nav, int append);
/* L1 slant delay (m) and variance (m^2) at geodetic pos along azel at time;
 * opt bit 0 rotates the pierce point with the earth, bit 1 uses the modified
 * single-layer mapping. 1, or 0 when no map covers the time or place. */
int iontec(epochtime_t time, const navdata_t *nav, const double *pos, const double *azel, int opt,
           double *delay, double *var);
int iondelay(epochtime_t time, const tecmap_t *map, const double *pos, const double *azel, int opt,
             double *delay, double *var);
int interptec(const tecmap_t *map, int k, const double *posp, double *tec, double *rms);
/* Grid helpers: index of a value on an axis {first, last, step} (-1 outside),
 * the number of points of an axis and the data index of (i, j, k). */
int tecgridindex(double value, const double *axis);
int tecgridcount(const double *axis);
int tecdataindex(int i, int j, int k, const int *ndata);
/* Releases every map. */
void freetec(navdata_t *nav);

#endif /* VAZOVO_IONEX_H */
