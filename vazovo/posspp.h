/*
 * Single-point positioning: the code measurement model and Doppler velocity
 * (posspp.cpp) and the estimator with satellite selection and fault
 * exclusion (posraim.cpp). The entry callers use, pntpos, is declared in
 * rtkpos.h.
 */
#include "vazovo/vazovo.h"

#include "vazovo/rtkpos.h"

#ifndef VAZOVO_POSSPP_H
#define VAZOVO_POSSPP_H

#define SPP_MAXOBS  64 /* observations of one epoch looked at */
#define SPP_NX      8  /* position and five receiver clocks */
#define SPP_MAXROWS (SPP_MAXOBS + 8)
#define SPP_NCAND   286 /* candidate records of the subset search */

/* Chi-square upper 0.1 % points for 1 to 100 degrees of freedom, as tabulated. */
extern const double chisqr001[100];

/* L1 ionospheric delay (m) and its variance by model: 1 when corrected (0
 * only from the SBAS and LEX models). */
int ionocorr(epochtime_t time, const navdata_t *nav, int sat, const double *pos, const double *azel,
             int model, double *delay, double *var);
/* Tropospheric delay (m) and its variance by model; returns 1. */
int tropcorr(epochtime_t time, const navdata_t *nav, const double *pos, const double *azel,
             int model, double *delay, double *var);
/* Group-delay corrected pseudorange (m), 0 when the observation is not usable. */
double corrpseudorange(const satobs_t *obs, const navdata_t *nav, const double *azel, int iter,
                       const procopts_t *opt, double *var);
/* Code measurement variance (m^2). */
double codevariance(const procopts_t *opt, double el, double cn0, int sys);
/* Group delays of the first Keplerian ephemeris of a satellite (m). */
double satgroupdelay(int sat, const navdata_t *nav);
double bdsgroupdelay(int sat, const navdata_t *nav, int code);
/* Code residuals with design rows (8 per row) and variances at state x:
 * returns the number of rows (satellite rows, then clock pseudo-rows). */
int rescode(int iter, const satobs_t *obs, int n, const double *rs, const double *dts,
            const double *vare, const int *svh, const navdata_t *nav, const double *x,
            const procopts_t *opt, double *v, double *H, double *var, double *azel, int *used,
            double *resid, int *ns, satstatus_t *ssat, int screenflag);
/* Robust outlier screen: ok[i] 1 accepted, 0 rejected; mode 0 code, 1 Doppler. */
void rejectoutliers(const double *y, int n, const int *sats, double thres, satstatus_t *ssat,
                    int *ok, const procopts_t *opt, int mode);
/* Doppler residuals (4 columns per row); returns the number of rows. */
int resdop(const satobs_t *obs, int n, const double *rs, const double *dts, const navdata_t *nav,
           const double *rr, const double *x, const double *azel, const int *used, double *v,
           double *H);
/* Receiver velocity and clock drift of the solution from Doppler. */
void estvel(const satobs_t *obs, int n, const double *rs, const double *dts, const navdata_t *nav,
            const procopts_t *opt, sol_t *sol, const double *azel, const int *used,
            satstatus_t *ssat, double dt);

/* The estimator's pieces (posraim.cpp). */
int pntpos_cs(const satobs_t *obs, int n, const navdata_t *nav, const procopts_t *opt, sol_t *sol,
              sppwork_t *work, satstatus_t *ssat, char *msg);
int estposlsq(const satobs_t *obs, int n, const navdata_t *nav, const procopts_t *opt, double *x,
              const double *rs, const double *dts, const double *vare, const int *svh, double *azel,
              int *used, double *resid, double *Q);
int heightconstraint(const double *x, double height, double *v, double *H, int nx, int row);
int constfixedpos(const procopts_t *opt, const double *x, double *v, double *H, double *var, int nx,
                  int row);
int valsol_raim(const double *azel, const int *used, int n, const procopts_t *opt, const double *v,
                int nv, int nx, char *msg);
int valsol(const double *azel, const int *used, int n, const procopts_t *opt, const double *v,
           int nv, int nx, char *msg);
/* Chase's TWIDDLE (CACM Algorithm 382): M of N with one in and one out per
 * step; p holds N + 2 entries; combnext returns 1 when all are done. */
void combinit(int M, int N, int *p);
int combnext(int *x, int *y, int *z, int *p);
/* Lets in (0) the satellites of list entries chosen by p. */
void combapply(const int *list, int N, const int *p, uint8 *satexclude);
/* Candidate score of residual rows and the number of good rows. */
double candscore(const double *v, const double *var, int nv, int *count);
int cmpobssat(const void *a, const void *b);
int cmpobssnr(const void *a, const void *b);
/* Satellite arrays of the workspace slot the selector names. */
void sppworkarrays(sppwork_t *work, double **rs, double **dts, double **azel, int **svh,
                   double **var, double **resp, int **ephint);

#endif /* VAZOVO_POSSPP_H */
