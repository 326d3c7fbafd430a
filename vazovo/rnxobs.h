/*
 * RINEX observation bodies (2.xx and 3.xx): epoch lines, satellite data
 * lines and header records inside the body, into satobs_t records with three
 * frequency slots.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RNXOBS_H
#define VAZOVO_RNXOBS_H

#include "vazovo/rnxhead.h"

/* Records of one epoch: one per satellite index. */
#define RNX_MAXOBSEPOCH MAXSAT
#define RNX_MAXRCV      3      /* receiver numbers accepted by readrnxobs */
#define RNX_OBSINITCAP  262144 /* first capacity of a growing observation array */

/* Slot table of one system's type list, rebuilt for every epoch. */
typedef struct {
    int n;                     /* types in the list */
    int frq[RNX_MAXTYPE];      /* frequency index (BeiDou: remapped to 1..3) */
    int slot[RNX_MAXTYPE];     /* frequency slot 0..2, -1 none */
    uint8 pri[RNX_MAXTYPE];    /* code priority */
    uint8 kind[RNX_MAXTYPE];   /* 0 C, 1 L, 2 D, 3 S */
    uint8 code[RNX_MAXTYPE];   /* observation-code number */
    double shift[RNX_MAXTYPE]; /* phase shift (cycles) */
} typeslots_t;

/* Reads every epoch of an observation body into obs, keeping epochs in
 * [ts, te) (zero time: no bound) on the interval grid (0: all) with receiver
 * number rcv. 1 when records were appended, 0 when none were (or no obs, or
 * rcv above 3), -1 after an allocation failure. *tsys may change through
 * header records in the body; sta (may be null) takes their station data. */
int readrnxobs(FILE *fp, epochtime_t ts, epochtime_t te, double tint, const char *opt, int rcv,
               double ver, int *tsys, rnxtypelist_t *tobs, obs_t *obs, station_t *sta);
/* One epoch into data (RNX_MAXOBSEPOCH records), its flag into *flag: the
 * number of records, -1 at the end of the file. */
int readrnxobsepoch(FILE *fp, const char *opt, double ver, int *tsys, rnxtypelist_t *tobs,
                    int *flag, satobs_t *data, station_t *sta);
/* Epoch line: the satellite count (0 when the line is not one), time, flag,
 * and for 2.xx the satellite list (RNX_MAXOBSEPOCH entries). */
int decode_obsepoch(FILE *fp, char *line, double ver, epochtime_t *time, int *flag, int *sats);
/* Data line(s) of one satellite: 1 when the record was filled, 0 when the
 * satellite is not kept (its lines are read all the same). */
int decode_obsdata(FILE *fp, char *line, double ver, int mask, const typeslots_t *slots,
                   satobs_t *obs);
void setsigindex(double ver, int sys, const char *opt, const rnxtypelist_t types,
                 typeslots_t *slots);
/* Appends a copy: 1, or -1 when the array cannot grow (it is freed). */
int addobsdata(obs_t *obs, const satobs_t *data);
/* Loss-of-lock memory of dropped epochs, by satellite index and slot. */
void savelli(uint8 slips[][3], const satobs_t *data);
void restorelli(uint8 slips[][3], satobs_t *data);

#endif
