/*
 * Precise point positioning (posppp.cpp): an extended Kalman filter of one
 * receiver's undifferenced carrier phases and codes with precise orbits and
 * clocks, and its measurement model (antenna phase centres, phase wind-up
 * with the nominal yaw attitude, troposphere and ionosphere choices,
 * outlier rejection). The engine's entry pppos is declared in rtkpos.h and
 * its status lines pppoutstat in posstat.h.
 */
#include "vazovo/rtkpos.h"
#include "vazovo/vazovo.h"

#ifndef VAZOVO_POSPPP_H
#define VAZOVO_POSPPP_H

#define PPP_MAXOBS    64         /* observations of one epoch looked at */
#define PPP_MAXITER   8          /* measurement updates of one epoch */
#define PPP_NCONSTR   201        /* room for constraint rows */
#define PPP_JUMPTHRES 149896.229 /* 0.5 ms of light travel (m) */

/* ---- state layout (index of each block for the options) ---------------- */
int ppp_np(const procopts_t *opt);                 /* position (+ velocity, acceleration) */
int ppp_nf(const procopts_t *opt);                 /* phase-bias frequencies */
int ppp_ic(const procopts_t *opt, int slot);       /* receiver clock slot 0..5 */
int ppp_it(const procopts_t *opt);                 /* zenith troposphere (then gradients) */
int ppp_ii(const procopts_t *opt, int sat);        /* ionosphere of a satellite */
int ppp_id(const procopts_t *opt);                 /* third-frequency receiver code bias */
int ppp_ib(const procopts_t *opt, int sat, int f); /* phase bias of sat, frequency f */

/* Standard deviation of state i (fixed covariance when the status is fixed);
 * 0 when the variance is not positive. */
double statestd_ppp(const rtkstate_t *rtk, int i);
/* x[i] = value with row and column i of the covariance cleared, P[i,i] = var. */
void initstate_ppp(rtkstate_t *rtk, double value, double var, int i);

/* ---- time update -------------------------------------------------------- */
void udstate_ppp(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav);
void udpos_ppp(rtkstate_t *rtk);
void udclk_ppp(rtkstate_t *rtk);
void udtrop_ppp(rtkstate_t *rtk);
void udiono_ppp(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav);
void uddcb_ppp(rtkstate_t *rtk);
void udbias_ppp(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav);
/* Slip detectors: loss-of-lock indicator, geometry-free and Melbourne-
 * Wuebbena jumps; they set bit 0 of the satellites' slip flags. */
void detslp_ll_ppp(rtkstate_t *rtk, const satobs_t *obs, int n);
void detslp_gf(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav);
void detslp_mw(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav);
/* Geometry-free phase (m) and Melbourne-Wuebbena combination (m) of the
 * first and second (Galileo, SBAS: third) slot; 0 when not formed. */
double gfcomb(const satobs_t *obs, const navdata_t *nav);
double mwcomb(const satobs_t *obs, const navdata_t *nav);
/* Zeroes the positions of Block IIA satellites in the earth's shadow. */
void testeclipse(const satobs_t *obs, int n, const navdata_t *nav, double *rs);
void updatestat_ppp(rtkstate_t *rtk, const satobs_t *obs, int n, int stat);
int holdtest_ppp(rtkstate_t *rtk, const satobs_t *obs, int n);
/* Ambiguity resolution of the engine: none here, always 0 (no fix). */
int fixamb_ppp(rtkstate_t *rtk, const satobs_t *obs, int n, const int *exc, const navdata_t *nav,
               const double *azel, double *x, double *P);
/* Status lines into a buffer of size characters (whole lines only); the
 * number of characters written, 0 when the status is none. */
int pppoutstatn(const rtkstate_t *rtk, char *buff, int size);

/* ---- measurement model -------------------------------------------------- */
/* Residuals v, design rows H (nstates per row, row after row), diagonal
 * covariance R (nv x nv) and azel of the first PPP_MAXOBS observations at
 * the working state x. mode 0 (pre-fit): the number of rows; mode 1..9
 * (post-fit): 1 when nothing was rejected, 0 when the worst outlier was
 * excluded (exc[i] = 1). */
int residuals_ppp(int mode, const satobs_t *obs, int n, const double *rs, const double *dts,
                  const double *vare, const int *svh, const double *dr, int *exc,
                  const navdata_t *nav, const double *x, rtkstate_t *rtk, double *v, double *H,
                  double *R, double *azel);
/* Corrected phase L and code P (m) of the three slots and the ionosphere-
 * free combinations Lc, Pc (0 when not formed). */
void correctobs_ppp(const satobs_t *obs, const navdata_t *nav, const double *azel,
                    const procopts_t *opt, const double *dantr, const double *dants, double windup,
                    double *L, double *P, double *Lc, double *Pc);
/* Variance (m^2) of a phase (kind 0) or code (kind 1) row. */
double measvar_ppp(int sat, int sys, double el, int freq, int kind, const procopts_t *opt);
/* Slant troposphere delay with partials dtdx (zenith, north and east
 * gradient) and its variance: 1, or 0 when the model gives none. */
int tropdelay_ppp(epochtime_t time, const double *pos, const double *azel, const procopts_t *opt,
                  const double *x, double *dtdx, const navdata_t *nav, double *delay, double *var);
/* Slant delay from zenith total delay trp[0] and gradients trp[1..2]. */
double tropest_ppp(epochtime_t time, const double *pos, const double *azel, const double *trp,
                   double *dtdx, double *var);
/* Slant first-frequency ionosphere delay and variance: 1, or 0 when none. */
int ionodelay_ppp(epochtime_t time, const double *pos, const double *azel, const procopts_t *opt,
                  int sat, const double *x, const navdata_t *nav, double *delay, double *var);
/* Forgets the external ionosphere kept by ionodelay_ppp (model 8). */
void ionodelay_ppp_reset(void);
/* Satellite antenna phase-centre variation per slot at the nadir angle of
 * the receiver. */
void satpcv_ppp(const double *rs, const double *rr, const antpcv_t *pcv, double *dants);
/* Phase wind-up (cycles, kept continuous with the previous value): 1, or 0
 * when the attitude or a direction cannot be formed. rs: position and
 * velocity. */
int windup_ppp(epochtime_t time, int sat, const char *type, int opt, const double *rs,
               const double *rr, double *windup);
/* Wind-up of a line of sight ek between satellite axes exs/eys and receiver
 * axes exr/eyr (Wu et al. 1993), continuous with *windup: 1, or 0. */
int windupangle(const double *ek, const double *exs, const double *eys, const double *exr,
                const double *eyr, double *windup);
/* Satellite body x and y axes (ECEF unit vectors) of the nominal yaw
 * attitude: 1, or 0 when the geometry is degenerate. */
int satattitude(epochtime_t time, int sat, const char *type, int opt, const double *rs, double *exs,
                double *eys);
int satyawangle(int sat, const char *type, int opt, double beta, double mu, double *yaw);
double nominalyaw(double beta, double mu);
/* Constraint rows from the external corrections; the number added. */
int constraints_ppp(const satobs_t *obs, int n, const int *exc, const navdata_t *nav,
                    const double *x, const double *pos, const double *azel, rtkstate_t *rtk,
                    double *v, double *H, double *var);

/* ---- external correction source (none is read here) --------------------- */
int corrsrc_read(corrsrc_t *corr, const char *file);
void corrsrc_free(corrsrc_t *corr);
int corrsrc_trop(const corrsrc_t *corr, epochtime_t time, const double *pos, double *values,
                 double *stds);
int corrsrc_iono(const corrsrc_t *corr, epochtime_t time, const double *pos, double *values,
                 double *stds);

#endif /* VAZOVO_POSPPP_H */
