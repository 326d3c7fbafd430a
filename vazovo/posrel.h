/*
 * Relative positioning: the RTK filter on double differences (posrel.cpp)
 * and its integer ambiguity resolution (posamb.cpp).
 */
#include "vazovo/rtkpos.h"
#include "vazovo/vazovo.h"

#ifndef VAZOVO_POSREL_H
#define VAZOVO_POSREL_H

#define REL_MAXBASE 64 /* base records kept for interpolation */

/* State indices of the relative filter's layout. */
int rel_np(const procopts_t *opt);
int rel_ii(const procopts_t *opt, int sat);
int rel_it(const procopts_t *opt, int rcv);
int rel_il(const procopts_t *opt, int f);
int rel_ib(const procopts_t *opt, int sat, int f);
int rel_nf(const procopts_t *opt);
/* System group of double differences: 0 GPS/QZSS/SBAS, 1 GLONASS, 2 Galileo,
 * 3 BeiDou, 4 NavIC, -1 none. */
int sysgroupmatch(int sat);

void udstate(rtkstate_t *rtk, const satobs_t *obs, const int *sat, const int *iu, const int *ir,
             int ns, const navdata_t *nav);
void udpos(rtkstate_t *rtk, double tt);
/* Moves position, velocity and acceleration on by tt (x = F x, P = F P F'
 * over the states in use) and adds the acceleration noise; nothing when
 * fewer than nine states are in use. */
void udposdynamics(rtkstate_t *rtk, double tt);
void udion(rtkstate_t *rtk, double tt, double bl, const int *sat, int ns);
void udtrop(rtkstate_t *rtk, double tt, double bl);
void udrcvbias(rtkstate_t *rtk, double tt);
void udbias(rtkstate_t *rtk, double tt, const satobs_t *obs, const int *sat, const int *iu,
            const int *ir, int ns, const navdata_t *nav);
void detslp_ll(rtkstate_t *rtk, const satobs_t *obs, int i, int rcv);
void detslp_gf_L1L2(rtkstate_t *rtk, const satobs_t *obs, int iu, int ir, const navdata_t *nav);
void detslp_gf_L1L5(rtkstate_t *rtk, const satobs_t *obs, int iu, int ir, const navdata_t *nav);
void dopslipcheck(rtkstate_t *rtk, const satobs_t *obs, int i, int rcv);
/* Keeps the time and value of every non-zero phase of the first NF slots
 * per satellite and receiver (rover 0, base 1). */
void keepphases(rtkstate_t *rtk, const satobs_t *obs, int n, int NF);
int zdres(int base, const satobs_t *obs, int n, const double *rs, const double *dts, const int *svh,
          const navdata_t *nav, const double *rr, const procopts_t *opt, int index, double *y,
          double *e, double *azel);
int selsat(const satobs_t *obs, const double *azel, int nu, int nr, const procopts_t *opt, int *sat,
           int *iu, int *ir);
double intpres(epochtime_t time, satobs_t *obs, int n, const navdata_t *nav, rtkstate_t *rtk,
               double *y);
/* Forgets the base epoch kept by intpres. */
void intpres_reset(void);
int ddres(rtkstate_t *rtk, const navdata_t *nav, double dt, const double *x, const double *P,
          const int *sat, double *y, const double *e, const double *azel, const int *iu,
          const int *ir, int ns, double *v, double *H, double *R, int *vflg);
double dderrvar(int sat, int sys, double el, double bl, double dt, int f, const procopts_t *opt);
double glochancorr(int sat1, int sat2, const procopts_t *opt, double lam1, double lam2, int f);
double baselinelen(const double *ru, const double *rb, double *dr);
void initstate(rtkstate_t *rtk, double value, double var, int i);
int valpos(rtkstate_t *rtk, const double *v, const double *R, const int *vflg, int nv,
           double thres);
int resamb_alt4(rtkstate_t *rtk, const satobs_t *obs, const int *sat, const int *iu, const int *ir,
                int ns, const navdata_t *nav, const double *azel);
int resamb_alt5(rtkstate_t *rtk, const satobs_t *obs, const int *sat, const int *iu, const int *ir,
                int ns, const navdata_t *nav, const double *azel);

/* Integer ambiguity resolution of the relative filter (posamb.cpp). */
int resamb_LAMBDA(rtkstate_t *rtk, double *bias, double *xa);
int ddmat(rtkstate_t *rtk, double *D);
int restamb(rtkstate_t *rtk, const double *bias, int nb, double *xa);
void holdamb(rtkstate_t *rtk, const double *xa);

#endif /* VAZOVO_POSREL_H */
