/*
 * Tidal displacement of a ground site (tides.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_TIDES_H
#define VAZOVO_TIDES_H

/* Model flags of tidedisp. */
#define TIDE_SOLID     1 /* solid earth tide */
#define TIDE_OCEAN     2 /* ocean tide loading */
#define TIDE_POLE      4 /* pole tide */
#define TIDE_PERMANENT 8 /* remove the permanent part of the solid tide */

/* Displacement dr (ECEF m) of site at UTC time tutc; erp and odisp (66
 * ocean-loading values, 11 constituents x up/west/south amplitudes (m) and
 * phases (deg)) may be null. */
void tidedisp(epochtime_t tutc, const double *site, int flags, const earthrot_t *erp,
              const double *odisp, double *dr);
/* Solid tide of the sun and moon (ECEF positions) at geocentric pos with E
 * the local rotation and gmst the sidereal time (rad). */
void tide_solid(const double *sun, const double *moon, const double *pos, const double *E,
                double gmst, int flags, double *dr);
void tide_pl(const double *up, const double *body, double gm, const double *pos, double *dr);
void tide_oload(epochtime_t tut, const double *odisp, double *denu);
void tide_pole(epochtime_t tut, const double *pos, const double *erpv, double *denu);
void meanpole(epochtime_t tut, double *xbar, double *ybar);

#endif /* VAZOVO_TIDES_H */
