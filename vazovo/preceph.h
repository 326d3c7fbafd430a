/*
 * Precise ephemerides and clocks, satellite antenna offsets, code-bias and
 * fractional-cycle-bias files (preceph.cpp): SP3-a/b/c/d orbits, ANTEX
 * satellite antennas, CODE DCB files.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_PRECEPH_H
#define VAZOVO_PRECEPH_H

/* Reads every SP3 file the pattern names (extension holding "sp3", "SP3",
 * "eph" or "EPH") into nav's precise-orbit epochs, then merges epochs of
 * one time. opt: 1 skip predicted values, 2 keep only predicted values,
 * 4 do not merge. */
void readpephs(const char *path, navdata_t *nav, int opt);
/* SP3 header up to the first epoch line (the file is left there): the
 * number of satellites; the start time, the type ('P' or 'V'), the
 * satellite list (at most MAXSAT), the base numbers of position/velocity and
 * clock/rate and the time system ("GPS", "UTC", ...). */
int readsp3h(FILE *fp, epochtime_t *time, char *type, int *sats, double *bfact, char *tsys);
/* SP3 epochs to the end of the file or its "EOF" line, appended to nav. */
void readsp3b(FILE *fp, char type, const int *sats, int ns, const double *bfact, const char *tsys,
              int index, int opt, navdata_t *nav);
/* Sorts the precise-orbit epochs and merges those of one time (unless opt
 * has 4). */
void combpeph(navdata_t *nav, int opt);

/* Position (m), velocity, clock (s) and drift of a satellite from the
 * precise orbits (and precise clocks when there are any), with the
 * satellite antenna offset when opt is set: 1, or 0 when there is none. */
int peph2pos(epochtime_t time, int sat, const navdata_t *nav, int opt, double *rs, double *dts,
             double *var);
/* 11-point interpolation of the orbit and linear interpolation of the SP3
 * clock: 1, or 0. vare/varc (may be null) get the variances (m^2). */
int pephpos(epochtime_t time, int sat, const navdata_t *nav, double *rs, double *dts, double *vare,
            double *varc);
/* Clock from the precise-clock epochs: 1 (clock left as it was when there
 * are too few epochs or the time lies outside them), 0 for an outage. */
int pephclk(epochtime_t time, int sat, const navdata_t *nav, double *dts, double *varc);
/* Satellite antenna phase-centre offset (m, earth-fixed) of the
 * ionosphere-free combination, to add to a centre-of-mass position. */
void satantoff(epochtime_t time, const double *rs, int sat, const navdata_t *nav, double *dant);

/* Satellite antenna parameters valid at time from an antenna file: 1, or 0
 * when the file cannot be read. */
int readsap(const char *file, epochtime_t time, navdata_t *nav);
/* Differential code biases (P1-P2, P1-C1, P2-C2) of satellites and of up to
 * three stations (GPS/GLONASS rows) named in sta (may be null). 1. */
int readdcb(const char *path, navdata_t *nav, const station_t *sta);
/* Fractional-cycle biases per satellite and frequency, epochs sorted by
 * start time: 1, or 0 when memory runs out. */
int readfcb(const char *path, navdata_t *nav);

#endif /* VAZOVO_PRECEPH_H */
