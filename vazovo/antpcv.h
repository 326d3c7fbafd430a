/*
 * Antenna phase-centre models (antpcv.cpp): ANTEX 1.4 and NGS calibration
 * files, the record of a satellite or receiver antenna, and the offset and
 * variation along a line of sight.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_ANTPCV_H
#define VAZOVO_ANTPCV_H

/* A set of calibrations; the caller zero-initialises it and frees records. */
typedef struct {
    int count;         /* records in use */
    int capacity;      /* records allocated */
    antpcv_t *records; /* the records */
} antpcvset_t;

/* Reads an ANTEX (".atx"/".ATX") or NGS antenna file into the set: 1 when
 * read, 0 when the file cannot be opened. */
int readpcv(const char *path, antpcvset_t *set);
int readantex(const char *path, antpcvset_t *set);
int readngspcv(const char *path, antpcvset_t *set);
/* Appends a copy; when memory runs out the set is emptied. */
void addpcv(const antpcv_t *pcv, antpcvset_t *set);
/* Sets values[0..n-1] to 0, then converts the first n blank-separated words
 * of text (modified) from millimetres to metres; the number converted. */
int mmfields(char *text, int n, double *values);
/* The record of a satellite valid at time (sat > 0), or of a receiver
 * antenna type (sat 0, "TYPE RADOME" matched word by word, then by the
 * type alone); null when none. */
const antpcv_t *searchpcv(int sat, const char *type, epochtime_t time, const antpcvset_t *set);
/* Receiver antenna correction (m) per frequency slot along azel (rad) with
 * the antenna delta east/north/up (m); the variation when opt is set. */
void antmodel(const antpcv_t *pcv, const double *del, const double *azel, int opt, double *dant);
/* Satellite antenna variation (m) per frequency slot at a nadir angle (rad). */
void antmodel_s(const antpcv_t *pcv, double nadir, double *dant);
/* Linear interpolation of a row of 19 values over 5-unit steps. */
double pcvinterp(double ang, const double *var);

#endif /* VAZOVO_ANTPCV_H */
