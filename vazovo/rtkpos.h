/*
 * Positioning state and epoch driver (rtkpos.cpp) and the engines it hands
 * epochs to.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RTKPOS_H
#define VAZOVO_RTKPOS_H

#define ERRTEXTLEN 4096 /* room of a positioning state's error text */
#define NPPPHIST   20   /* solution history of the PPP modes */

/* Ambiguity control of the PPP engine per satellite. */
typedef struct {
    uint8 pairflags[MAXSAT]; /* pairs with each other satellite */
    int32 fixcount;          /* consecutive fixes of the satellite */
} ambctl_t;

/* One positioning process. */
typedef struct {
    sol_t sol;           /* solution of the current epoch */
    sol_t *pppsolhist;   /* NPPPHIST records, PPP modes only (owned) */
    double basestate[6]; /* base position and velocity (ECEF) */
    int32 nstates;       /* float states */
    int32 nfixstates;    /* fixed-solution states */
    double epochgap;     /* time since the previous solution (s) */
    double *state;       /* nstates */
    double *cov;         /* nstates x nstates, column-major */
    double *fixstate;    /* nfixstates */
    double *fixcov;      /* nfixstates x nfixstates */
    int32 fixcount;      /* consecutive validated fixes */
    satstatus_t satstat[MAXSAT];
    int32 errlen; /* characters in errtext */
    char errtext[ERRTEXTLEN];
    procopts_t opts; /* processing options */
    ambctl_t ambctl[MAXSAT];
} rtkstate_t;

/* Workspace of the single-point estimator (two slots of satellite arrays). */
typedef struct {
    int32 selector;
    double rs[2][64 * 6];
    double dts[2][64 * 2];
    double azel[2][64 * 2];
    double spare1[2][64 * 2];
    double spare2[2][64 * 2];
    int32 svh[2][64];
    double var[2][64];
    double resp[2][64];
    int32 ephint[2][64];
} sppwork_t;

/* GLONASS inter-frequency bias table by receiver brand. */
typedef struct {
    int32 count;
    struct {
        char name[64];
        double rows[6][15];
    } entries[20];
} gloifbtable_t;

/* GLONASS channel-bias set. */
typedef struct {
    double rows[6][15]; /* L1 code, L2 code, spare, L1 phase, L2 phase, spare (m) */
    uint8 chflags[15];  /* bit 0 L1 phase bias, bit 1 L2 phase bias */
    char brand[64];     /* upper-case brand name */
    double cpbias[4];   /* code-phase biases (m) */
    uint8 set;          /* 1 once a bias set is loaded */
} glochanbias_t;

/* Observation adjustment context of one decoding call. */
typedef struct {
    int32 nfreq;            /* frequency slots adjusted */
    glochanbias_t chanbias; /* current GLONASS channel-bias set */
    int8 last_rcv_state;    /* rover receiver-state word of the previous epoch */
    gloifbtable_t table;    /* brand table */
} obsbiasset_t;

/* Sets a positioning state up for the options' mode; rtkfree releases it. */
void rtkinit(rtkstate_t *rtk, const procopts_t *opt);
void rtkfree(rtkstate_t *rtk);

/* Number of float states the PPP engine indexes for the options. */
int statecount_ppp(const procopts_t *opt);

/* Appends one time-tagged message line to the state's error text. */
void errtextadd(rtkstate_t *rtk, const char *format, ...);

/* Phase-bias state index of satellite sat, frequency f (0-based). */
int biasindex(int sat, int f, const procopts_t *opt);

/* One positioning epoch of rover (receiver 1) then base (receiver 2)
 * records: 1 processed, 0 when the single-point or moving-base step failed. */
int rtkpos(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav);
/* One epoch of the double-difference residuals at known positions (mode 13). */
int ddpos(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav);
/* Single-point position: 1 when found; ssat may be null. */
int pntpos(const satobs_t *obs, int n, const navdata_t *nav, const procopts_t *opt, sol_t *sol,
           sppwork_t *work, satstatus_t *ssat, char *msg);
/* Relative and PPP engines the epoch driver hands an epoch to. */
int relpos(rtkstate_t *rtk, const satobs_t *obs, int nu, int nr, const navdata_t *nav);
void pppos(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav);
/* Solution and solution-status outputs of the engines. */
void outsol_rtk(rtkstate_t *rtk);
void outsolstat(rtkstate_t *rtk);
void rtkclosesol(void);
void rtkclosestat(void);
int fmtrtkstat(const rtkstate_t *rtk, char *buff);
/* The observation adjustment before positioning (adjrawobs and its tables)
 * is declared in posbias.h. */

#endif /* VAZOVO_RTKPOS_H */
