/*
 * RINEX stream reader: an observation or navigation file taken one epoch or
 * one ephemeris at a time.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RNXSTR_H
#define VAZOVO_RNXSTR_H

#include "vazovo/rnxhead.h"

#define RNX_NSBSSLOT 23 /* SBAS slots of the reader: PRN 120..142 */

/* State of one RINEX stream. */
typedef struct {
    epochtime_t time;             /* last unit: epoch time or ephemeris time */
    double ver;                   /* RINEX version of the header */
    char type;                    /* file type ('O', 'N', 'G', 'L', 'J', 'H', 'C') */
    int sys;                      /* system of the header (0 mixed) */
    int tsys;                     /* time system of the header */
    rnxtypelist_t tobs[RNX_NSYS]; /* observation types per system */
    obs_t obs;                    /* records of the last epoch (RNX_MAXOBSEPOCH) */
    navdata_t nav;                /* one ephemeris per satellite, slot and PRN */
    station_t sta;                /* station data of the header and body */
    int ephsat;                   /* satellite of the last ephemeris, 0 none */
    char opt[256];                /* receiver option text (owner fills it) */
} rnxreader_t;

/* 1, or 0 when an array cannot be allocated (nothing stays held). */
int init_rnxctr(rnxreader_t *rnx);
void free_rnxctr(rnxreader_t *rnx);
/* Reads the header of an open file: 1 when its type is one of "ONGLJHC". */
int open_rnxctr(rnxreader_t *rnx, FILE *fp);
/* 1 an epoch was read, 2 an ephemeris, 0 nothing usable this time, -2 the
 * end of the file (at once for a clock file, which yields no units). */
int input_rnxctr(rnxreader_t *rnx, FILE *fp);

#endif
