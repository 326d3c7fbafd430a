/*
 * Receiver bias tables and the adjustment of decoded observations before
 * positioning (posbias.cpp): whole milliseconds of ranges the receiver
 * reports modulo 1 ms, per-system and per-signal code biases, GLONASS
 * frequency-channel code and phase biases, and the brand table.
 */
#include "vazovo/rcvraw.h"
#include "vazovo/rtkpos.h"
#include "vazovo/vazovo.h"

#ifndef VAZOVO_POSBIAS_H
#define VAZOVO_POSBIAS_H

/* Adjusts the rover (raw[0]) and base (raw[1]) observations of a decoder
 * pair after a complete rover epoch; sol is the latest solution (its clock
 * term may be moved by a whole millisecond). Returns 0. */
int adjrawobs(rawdecoder_t *raw, obsbiasset_t *biasset, sol_t *sol, const navdata_t *nav);
/* Restores the whole milliseconds of rover ranges known modulo 1 ms from a
 * full range of the same satellite or from a range predicted with the
 * solution; mode -1 forbids the prediction, 1 first moves the solution clock
 * by one millisecond. Returns the number of ranges changed (a range that
 * cannot be restored becomes 0 and is not counted). */
int fixmsrange(epochtime_t time, obs_t *obs, const navdata_t *nav, sol_t *sol, int mode);
/* The same for base ranges, taking a full range from the base record or the
 * rover's record of the satellite (less offset); offset 0 does nothing. */
int fixbaserange(epochtime_t time, const obs_t *rover, obs_t *base, double offset);
/* Removes the per-system and per-signal code biases of bias variant 0 or 1
 * (other variants: nothing). */
void addsysbias(obs_t *obs, const obsbiasset_t *biasset, int variant);
/* Removes the loaded GLONASS channel code and phase biases; returns the
 * observation count. */
int addgloifb(obs_t *obs, const obsbiasset_t *biasset);
/* Loads the channel-bias set of variant 0 or 1 unless the same code-phase
 * biases (taken as zero unless flag is 0) are loaded already: 1 when loaded,
 * else 0. */
int setglocpbias(glochanbias_t *chanbias, const double *biases, int flag, int variant);
/* Clears the brand table and, for variant 0 or 1, fills its eight rows:
 * returns the entry count. */
int initgloifbtbl(gloifbtable_t *table, int variant);
/* Loads the rows of the first table entry whose name starts the brand text,
 * unless a code-phase set is loaded or the brand is already the stored one. */
void setgloifb(glochanbias_t *chanbias, const gloifbtable_t *table, const char *brand);
/* The 6 x 15 rows of the first entry whose name is a prefix of text (case
 * sensitive), or null. */
const double *gloifblookup(const gloifbtable_t *table, const char *text);
/* Delay (s) of receiver B against A from the largest cluster of first-slot
 * range differences (spread below 30 m, plus twice margin when positive);
 * 0 when no cluster holds 5 or more values and most or 11 of them. */
double delay_num(const obs_t *a, const obs_t *b, double margin);
/* Fills the built-in extended error model, code terms of group 3 scaled by
 * factor, and enables its code and phase tables. */
void exterrdefault(exterrmodel_t *model, double factor);
/* Empty hooks. */
void rcvtypehook(procopts_t *opt, const char *rcvtype);
void opthook(procopts_t *opt, double value);
void biashook2(void *a, void *b);
void biashook3(void *a, void *b);

#endif /* VAZOVO_POSBIAS_H */
