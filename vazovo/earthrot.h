/*
 * Earth rotation parameter and ocean-tide-loading files (earthrot.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_EARTHROT_H
#define VAZOVO_EARTHROT_H

/* Reads an IERS/IGS ERP text file (version 2 columns) and appends its rows:
 * 1 when read to its end, 0 when it cannot be opened or memory ran out (the
 * table is then emptied). */
int readerp(const char *path, earthrot_t *erp);
/* Frees the rows and zeroes the counts. */
void freeerp(earthrot_t *erp);
/* Parameters at GPS time t: pole x, pole y (rad), UT1-UTC (s), excess length
 * of day (s/day), interpolated between rows and extrapolated with the end
 * row's rates outside; 1, or 0 with erpv untouched on an empty table. */
int geterp(const earthrot_t *erp, epochtime_t t, double *erpv);
/* Ocean-loading coefficients of a station from a BLQ file: 66 values, a
 * 6 x 11 column-major matrix (rows: three amplitude then three phase lines;
 * columns: the eleven constituents), stored as written. 1 when found with
 * six complete rows, else 0. Only the first word of name is compared, without
 * regard to case. */
int otlfromblq(const char *path, const char *name, double *odisp);
/* The six coefficient rows of a station block from fp: 1 after six rows, 0 at
 * the end of the file. */
int otlblqrows(FILE *fp, double *odisp);

#endif /* VAZOVO_EARTHROT_H */
