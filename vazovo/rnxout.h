/*
 * RINEX output options and the observation writers (RINEX 2.11 and 3.xx):
 * header, epochs, quality lines, and the small formatters the navigation
 * writers share.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RNXOUT_H
#define VAZOVO_RNXOUT_H

#include "vazovo/rnxhead.h"

#define RNX_MAXCOMMENT 10 /* comment lines of the options */

/* RINEX output options. The owner zeroes the record and fills it by name.
 * Per-system arrays run in the order of RNX_SYSLETTERS. */
typedef struct {
    epochtime_t start;           /* start of the data to convert; zero: no bound */
    epochtime_t end;             /* end of the data to convert; zero: no bound */
    double interval;             /* observation interval (s); "INTERVAL" when above 0 */
    double tolerance;            /* time tolerance of the converter's screening (s) */
    double sessionlen;           /* length of one conversion session (s), 0: one session */
    double version;              /* RINEX version to write (2.10, 2.11, 3.02, ...) */
    int systems;                 /* system mask of the data to write */
    int obskinds;                /* types to write: bit 0 C, 1 L, 2 D, 3 S */
    int freqs;                   /* frequencies to write: bit k = frequency index k + 1 */
    char codemask[RNX_NSYS][64]; /* by code number - 1: '0' excludes the code */
    char stationid[32];          /* station id for output file names */
    char program[32];            /* "PGM / RUN BY / DATE" program */
    char runby[32];              /* ... run by */
    char markername[64];         /* "MARKER NAME" */
    char markernumber[32];       /* "MARKER NUMBER" */
    char markertype[32];         /* "MARKER TYPE" (3.xx) */
    char observer[32];           /* "OBSERVER / AGENCY" */
    char agency[32];
    char receiver[3][32];                    /* receiver number, type, version */
    char antenna[3][32];                     /* antenna number, type, a third text */
    double approxpos[3];                     /* approximate position x, y, z (m) */
    double antdelta[3];                      /* antenna delta height, east, north (m) */
    char comments[RNX_MAXCOMMENT][64];       /* comment lines, empty ones skipped */
    char rcvopts[256];                       /* receiver options handed to the decoders */
    uint8 excluded[MAXSAT];                  /* by satellite index: non-zero excludes */
    int scantypes;                           /* non-zero: scan the input for its types */
    int writeiono;                           /* ionosphere parameters in the navigation header */
    int writetimecorr;                       /* time-system corrections in the navigation header */
    int writeleaps;                          /* "LEAP SECONDS" in the navigation header */
    int keeppos;                             /* non-zero: keep the given position and delta */
    int halfcycle;                           /* non-zero: correct half-cycle phase offsets */
    int splitnav;                            /* non-zero: one navigation file per system */
    epochtime_t firstobs;                    /* "TIME OF FIRST OBS" */
    epochtime_t lastobs;                     /* "TIME OF LAST OBS" */
    epochtime_t rtcmstart;                   /* approximate start time of an RTCM input */
    char obstypes[RNX_NSYS][RNX_MAXTYPE][4]; /* types to write per system (2.xx: list 0) */
    int obstypecount[RNX_NSYS];              /* types in each list */
    int antennaflag;                         /* antenna flag given to both decoder channels */
} rnxopts_t;

/* Observation header: 1, or 0 when its last line cannot be written. nav (may
 * be null) supplies the GLONASS channel table. */
int outrnxobsh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav);
/* One epoch of n records with epoch flag flag: 1, or 0 when a line end
 * cannot be written. Records of an unknown system, an excluded satellite or a
 * system without types are left out; at most MAXSAT are written. */
int outrnxobsb(FILE *fp, const rnxopts_t *opt, const satobs_t *data, int n, int flag);
void outobstype_ver2(FILE *fp, const rnxopts_t *opt);
void outobstype_ver3(FILE *fp, const rnxopts_t *opt);
/* One 16-column field: F14.3 (blank for 0 or |value| >= 1e9), loss-of-lock
 * digit (blank when negative or its two low bits are 0), SSI digit (blank
 * when negative). */
void outobsfield(FILE *fp, double value, int lli, int ssi);
/* Slot 0..2 whose code matches a type, -1 when none. mask is the system's
 * code mask (may be null). */
int findobsslot(double ver, int sys, const uint8 *codes, const char *type, const char *mask);
/* Signal-strength indicator 0..9 of a quality byte. */
int qualtossi(int quality);
/* "$PLD" quality lines of every slot with a quality byte; always 1. */
int outobsPLD(FILE *fp, const satobs_t *data, int n, int *counter);
/* RINEX satellite id ("G 5", "J 1", "S20"): 1, or 0 for no known system. */
int rnxsatid(int sat, char *text);
/* Current UTC as "yyyymmdd hhmmss UTC" (text holds 20 bytes). */
void rnxdatestr(char *text);

#endif
