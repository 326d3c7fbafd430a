/*
 * Broadcast ephemerides, satellite positions and clocks (ephemeris.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_EPHEMERIS_H
#define VAZOVO_EPHEMERIS_H

/* Broadcast ephemerides, satellite positions and clocks. Positions are
 * earth-fixed (m), clock biases in s, variances in m^2; rs holds position and
 * velocity (6 per satellite), dts bias and drift (2 per satellite). */
double eph2dts(epochtime_t time, const keplereph_t *eph);
double gloeph2dts(epochtime_t time, const gloeph_t *geph);
double sbaseph2dts(epochtime_t time, const sbaseph_t *seph);
void eph2pos(epochtime_t time, const keplereph_t *eph, double *rs, double *dts, double *var);
void gloeph2pos(epochtime_t time, const gloeph_t *geph, double *rs, double *dts, double *var);
void sbaseph2pos(epochtime_t time, const sbaseph_t *seph, double *rs, double *dts, double *var);
void alm2pos(epochtime_t time, const almanac_t *alm, double *rs, double *dts);
int svunhealthy(int sys, uint16 health);
const keplereph_t *pickkepleph(epochtime_t time, int sat, int iode, const navdata_t *nav);
const gloeph_t *pickgloeph(epochtime_t time, int sat, int iode, const navdata_t *nav);
const sbaseph_t *picksbaseph(epochtime_t time, int sat, const navdata_t *nav);
int bcastclk(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav, double *dts);
int bcastpos(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav, int iode,
             double *rs, double *dts, double *var, int *svh, uint32 *reftime);
int bcastpos_sbas(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav, double *rs,
                  double *dts, double *var, int *svh, uint32 *reftime);
int satpos_ssr(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav, int com,
               double *rs, double *dts, double *var, int *svh);
/* opt: 0 broadcast, 1 precise, 2 broadcast + SBAS, 3 broadcast + SSR
 * (antenna phase centre), 4 broadcast + SSR (centre of mass), 5 QZSS LEX.
 * Returns 1 when a position was computed, else 0 with zero outputs. */
int satposopt(epochtime_t time, epochtime_t teph, int sat, int opt, const navdata_t *nav,
              double *rs, double *dts, double *var, int *svh, uint32 *reftime);
void satposs(epochtime_t teph, const satobs_t *obs, int n, const navdata_t *nav, int opt,
             double *rs, double *dts, double *var, int *svh, uint32 *reftime);
double uravar(int sva);
double sisavar(int sisa);
double ssruravar(int ura);
void gloorbitrate(const double *x, double *xdot, const double *acc);
void gloorbitstep(double t, double *x, const double *acc);

/* Precise orbits (preceph.h), SBAS (sbas.h) and QZSS LEX (lex.h) corrections
 * have headers of their own. */

#endif /* VAZOVO_EPHEMERIS_H */
