/*
 * NORAD two-line element sets and the SGP4 near-Earth orbit model of
 * Spacetrack Report No. 3 (Hoots and Roehrich, 1980) (tle.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_TLE_H
#define VAZOVO_TLE_H

/* One element set. */
typedef struct {
    char name[32];     /* satellite name (at most 31 characters) */
    char alias[32];    /* alternative name (kept empty) */
    char satno[16];    /* catalogue number, 5 characters */
    char satclass;     /* classification */
    char desig[16];    /* international designator, 8 characters */
    epochtime_t epoch; /* element epoch (UTC) */
    double ndot;       /* first derivative of mean motion / 2 (rev/day^2) */
    double nddot;      /* second derivative of mean motion / 6 (rev/day^3) */
    double bstar;      /* B* drag term (1/earth radii) */
    int etype;         /* ephemeris type */
    int eleno;         /* element set number */
    double inc;        /* inclination (deg) */
    double raan;       /* right ascension of the ascending node (deg) */
    double ecc;        /* eccentricity */
    double argp;       /* argument of perigee (deg) */
    double m;          /* mean anomaly (deg) */
    double n;          /* mean motion (rev/day) */
    int revno;         /* revolution number at epoch */
} tleelem_t;

/* Element sets, sorted by name after every load; zero-initialised by its
 * owner, freed with tlefree. */
typedef struct {
    int n, nmax;
    tleelem_t *data;
} tledata_t;

/* Appends the element sets of a TLE file and sorts by name: 1, or 0 when the
 * file cannot be opened or memory runs out (the array is then emptied). */
int tleloadfile(const char *file, tledata_t *tle);
/* Renames entries from a satellite name file ("name satno desig" lines)
 * and sorts by name: 1, or 0 when the file cannot be opened. */
int tleloadnames(const char *file, tledata_t *tle);
/* ECEF position (m) and velocity (m/s) at GPS time of the satellite found
 * by name, else by catalogue number or designator (any may be empty); erp
 * may be null. 1, or 0 when no entry matches. */
int tlesatpos(epochtime_t time, const char *name, const char *satno, const char *desig,
              const tledata_t *tle, const earthrot_t *erp, double *rs);
/* SGP4 state in the TEME frame (m, m/s) tsince minutes after the epoch. */
void tlepropagate(double tsince, const tleelem_t *elem, double *rv);
/* Frees the array and zeroes the counts. */
void tlefree(tledata_t *tle);

/* Line helpers: trailing blanks, CR and LF removed; 1 when the line has 69
 * characters or more and a right checksum digit; one line decoded into
 * elem (1 when good); one record appended (0 on memory failure); name
 * order. */
void tletrimright(char *text);
int tlelinechecksum(const char *line);
int tleline1(const char *line, tleelem_t *elem);
int tleline2(const char *line, tleelem_t *elem);
int tleappend(tledata_t *tle, const tleelem_t *elem);
int tlenamecmp(const void *a, const void *b);

#endif /* VAZOVO_TLE_H */
